// The DBF header (32 bytes), the field descriptors (32 bytes each) and the
// terminator, decoded as if every count in them were lying: each length is
// checked against the others and against the real file size before use.
//
//   [header 32][descriptor 32] x n [0x0D][0x00][record 1]...[record N][0x1A]
//
// Header, little-endian: 0 version, 1-3 date of last update (year - 1900,
// month, day), 4-7 record count, 8-9 header length, 10-11 record length, 28
// table flags. Descriptor: 0-10 name (NUL padded), 11 type, 12-15 offset in the
// record, 16 width, 17 decimals (for C fields the high byte of the width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"
#include "engine/dbf/field_def.h"

namespace pamiro::engine {

inline constexpr size_t kDbfHeaderSize = 32;
inline constexpr size_t kDbfDescriptorSize = 32;
inline constexpr uint8_t kDbfTerminator = 0x0D;
inline constexpr uint8_t kDbfEofMarker = 0x1A;
inline constexpr size_t kDbfMaxFields = 255;
// Offsets inside the header.
inline constexpr size_t kDbfDateOffset = 1;         // 3 bytes
inline constexpr size_t kDbfCountOffset = 4;        // uint32
inline constexpr size_t kDbfHeaderLenOffset = 8;    // uint16
inline constexpr size_t kDbfRecordLenOffset = 10;   // uint16
inline constexpr size_t kDbfTableFlagsOffset = 28;  // byte
// Offsets inside a field descriptor.
inline constexpr size_t kDbfFieldTypeOffset = 11;      // byte
inline constexpr size_t kDbfFieldWidthOffset = 16;     // byte
inline constexpr size_t kDbfFieldDecimalsOffset = 17;  // byte

// A field's width from its descriptor's bytes 16 and 17. In the wide reading,
// which a file takes when its widths so read add up to its record length, a
// character field's byte 17 is the width's high byte; otherwise, and for
// every other type, byte 17 is the decimal count and the width is byte 16.
inline uint32_t DbfFieldWidth(uint8_t type, uint8_t byte16, uint8_t byte17,
                              bool wide) {
  return byte16 + ((wide && type == 'C') ? 256u * byte17 : 0u);
}

// Where record `recno` (1-based) starts in the file.
inline uint64_t DbfRecordOffset(uint32_t header_len, uint32_t record_len,
                                uint64_t recno) {
  return header_len + (recno - 1) * uint64_t(record_len);
}

// The version bytes this engine opens (plain and encrypted, with or without
// memo), the field types it knows, and the bytes a field name may hold
// (ASCII letters, digits and '_', in any process locale).
bool IsKnownDbfVersion(uint8_t version);
bool IsKnownFieldType(char type);
bool IsFieldNameByte(char c);
// A field name: 1 to 10 bytes, each a field name byte.
bool IsValidFieldName(std::string_view name);

// Decodes the header and descriptors in `bytes` (the first `n` bytes of the
// file, at least the whole header when the file has one) of a file of
// `file_size` bytes. Corruption, naming the fault, when the file is too short,
// the version byte is unknown, the descriptors do not fit the header length,
// a field is nonsense, the widths do not add up to the record length, or the
// records the header counts do not fit in the file.
Result<DbfLayout> ParseDbfHeader(const uint8_t* bytes, size_t n,
                                 uint64_t file_size);

// Checks field definitions for a new table and fills in their offsets.
// InvalidArgument naming the first bad field.
Status PrepareNewFields(std::vector<FieldDef>* fields);

// The header, descriptors and terminator of `layout` as written by this engine:
// header length 32 + 32n + 2, real field offsets, `year`/`month`/`day` as the
// date of last update.
std::string EncodeDbfHeader(const DbfLayout& layout, int year, int month,
                            int day);

// Bytes 1-7 of the header: the date of last update and the record count.
void EncodeDateAndCount(uint8_t* out7, int year, int month, int day,
                        uint32_t count);

}  // namespace pamiro::engine
