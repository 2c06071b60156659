// Decoding and encoding of the DBF header and field descriptors. Every length
// read from the file is checked before it is used; a damaged header becomes a
// Corruption status that names what is wrong.
#include "engine/dbf/dbf_header.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "common/coding.h"

namespace pamiro::engine {
namespace {

// DbfFile::Open puts the path in front, giving "<path>: damaged table header: no fields".
Status Corrupt(const std::string& what) {
  return Status::Corruption("damaged table header: " + what);
}

}  // namespace

// ParseFixedPart refuses every other value, so a further kind of table has to be listed here
// before it can be opened.
bool IsKnownDbfVersion(uint8_t v) {
  switch (v) {
    case 0x03:  // plain table
    case 0x83:  // with .dbt memo
    case 0xF5:  // with .fpt memo
    case 0x06:  // encrypted plain table
    case 0x86:
    case 0xE6:
    case 0xF6:  // encrypted variants with memo
      return true;
    default:
      return false;
  }
}

// Upper case only. PrepareNewFields raises the letter first, while a lower-case type found in a
// file is refused.
bool IsKnownFieldType(char t) {
  return t == 'C' || t == 'N' || t == 'D' || t == 'L' || t == 'M' || t == 'F';
}

bool IsFieldNameByte(char c) { return IsAsciiAlnum(c) || c == '_'; }

bool IsValidFieldName(std::string_view name) {
  // Ten bytes at most, because the descriptor's 11-byte name slot needs a zero after the name.
  return !name.empty() && name.size() <= 10 &&
         std::all_of(name.begin(), name.end(), IsFieldNameByte);
}

// Ignores ASCII case and returns the position from 0, or -1 for no match. Reading a header does
// not refuse repeated names; the first one wins here.
int DbfLayout::FindField(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].name;
    if (f.size() != name.size()) continue;
    bool same = true;
    for (size_t j = 0; j < f.size() && same; ++j)
      same = AsciiUpper(f[j]) == AsciiUpper(name[j]);
    if (same) return int(i);
  }
  return -1;
}

namespace {

// A descriptor as found, before the widths are read one way or the other.
struct RawDescriptor {
  std::string name;  // upper case
  char type;
  // Kept raw, because the meaning of the second byte for C fields is settled only in LayOutFields,
  // once all widths can be added up.
  uint8_t b16, b17;
};

// The fixed 32 bytes: version, counts and lengths, each checked against the
// file and against what was read.
Status ParseFixedPart(const uint8_t* bytes, size_t n, uint64_t file_size,
                      DbfLayout* layout) {
  // Both sizes are tested: the file must be long enough, and so must the buffer, whose fixed bytes
  // are read below without further checks.
  if (file_size < kDbfHeaderSize || n < kDbfHeaderSize)
    return Corrupt("file shorter than a header");
  layout->version = bytes[0];
  if (!IsKnownDbfVersion(layout->version))
    return Corrupt("unknown version byte " + std::to_string(bytes[0]));
  layout->record_count = DecodeLE32(bytes + kDbfCountOffset);
  layout->header_len = DecodeLE16(bytes + kDbfHeaderLenOffset);
  layout->record_len = DecodeLE16(bytes + kDbfRecordLenOffset);
  layout->table_flags = bytes[kDbfTableFlagsOffset];
  // The smallest header holds one descriptor and the terminator.
  if (layout->header_len < kDbfHeaderSize + kDbfDescriptorSize + 1)
    return Corrupt("header length " + std::to_string(layout->header_len) +
                   " too small");
  if (layout->header_len > file_size)
    return Corrupt("header length beyond the end of the file");
  // The file may be long enough while the caller passed too little of it. After this test
  // ReadDescriptors may index any byte below header_len.
  if (layout->header_len > n) return Corrupt("header not read whole");
  // The least is the flag byte and one byte of field data.
  if (layout->record_len < 2)
    return Corrupt("record length " + std::to_string(layout->record_len));
  return Status::OK();
}

// Descriptors until the terminator, never past the header length.
Result<std::vector<RawDescriptor>> ReadDescriptors(const uint8_t* bytes,
                                                   uint32_t header_len) {
  std::vector<RawDescriptor> raw;
  size_t pos = kDbfHeaderSize;
  bool terminated = false;
  while (pos < header_len) {
    // What lies between the terminator and the header's end is ignored.
    if (bytes[pos] == kDbfTerminator) {
      terminated = true;
      break;
    }
    // Too little room for a whole descriptor ends the loop unterminated, which is reported below.
    if (pos + kDbfDescriptorSize > header_len) break;
    const uint8_t* d = bytes + pos;
    // The name ends at the first zero. One that fills all 11 bytes comes out too long and fails
    // IsValidFieldName.
    size_t len = 0;
    while (len < 11 && d[len] != 0) ++len;
    RawDescriptor r{std::string(reinterpret_cast<const char*>(d), len),
                    char(d[kDbfFieldTypeOffset]), d[kDbfFieldWidthOffset],
                    d[kDbfFieldDecimalsOffset]};
    if (!IsValidFieldName(r.name))
      return Corrupt("field " + std::to_string(raw.size() + 1) +
                     " has no valid name");
    for (char& c : r.name) c = AsciiUpper(c);
    if (!IsKnownFieldType(r.type))
      return Corrupt("field " + r.name + " has an unknown type");
    raw.push_back(std::move(r));
    // Tested after the push, so exactly kDbfMaxFields fields still pass.
    if (raw.size() > kDbfMaxFields) return Corrupt("too many fields");
    pos += kDbfDescriptorSize;
  }
  if (!terminated) return Corrupt("no terminator after the field descriptors");
  if (raw.empty()) return Corrupt("no fields");
  return raw;
}

// The fields with their offsets. C widths: the reference reading takes byte 17
// as the high byte of the width. Files whose byte 17 holds a decimal count
// instead are told apart by the sum.
Status LayOutFields(const std::vector<RawDescriptor>& raw, DbfLayout* layout) {
  for (int wide = 1; wide >= 0; --wide) {
    layout->fields.clear();
    uint32_t offset = 1;
    bool ok = true;
    for (const RawDescriptor& r : raw) {
      FieldDef f;
      f.name = r.name;
      f.type = r.type;
      f.offset = offset;
      f.width = uint16_t(DbfFieldWidth(r.type, r.b16, r.b17, wide != 0));
      if (r.type != 'C') f.decimals = r.b17;
      if (f.width == 0) ok = false;
      offset += f.width;
      layout->fields.push_back(std::move(f));
    }
    if (ok && offset == layout->record_len) return Status::OK();
  }
  return Corrupt("field widths do not add up to the record length");
}

}  // namespace

// The order matters: the fixed part proves the lengths that the descriptor loop relies on, and the
// field layout needs the descriptors and record_len.
Result<DbfLayout> ParseDbfHeader(const uint8_t* bytes, size_t n,
                                 uint64_t file_size) {
  DbfLayout layout;
  Status s = ParseFixedPart(bytes, n, file_size, &layout);
  if (!s.ok()) return s;
  auto raw = ReadDescriptors(bytes, layout.header_len);
  if (!raw.ok()) return raw.status();
  s = LayOutFields(*raw, &layout);
  if (!s.ok()) return s;
  // The records the header counts must lie inside the file.
  uint64_t need = uint64_t(layout.header_len) +
                  uint64_t(layout.record_count) * layout.record_len;
  // More bytes than needed are accepted, and so is a file that ends right after its last record,
  // without an end-of-file marker.
  if (need > file_size)
    return Corrupt("the header counts " + std::to_string(layout.record_count) +
                   " records but the file ends before them");
  return layout;
}

// Normalises the definitions in place while checking them, so after an error the list may be
// partly changed.
Status PrepareNewFields(std::vector<FieldDef>* fields) {
  if (fields->empty())
    return Status::InvalidArgument("a table needs at least one field");
  if (fields->size() > kDbfMaxFields)
    return Status::InvalidArgument("too many fields");
  uint32_t offset = 1;
  for (FieldDef& f : *fields) {
    if (!IsValidFieldName(f.name))
      return Status::InvalidArgument("bad field name '" + f.name + "'");
    for (char& c : f.name) c = AsciiUpper(c);
    f.type = AsciiUpper(f.type);
    // A memo field can be read from an existing table but not put into a new one.
    if (!IsKnownFieldType(f.type) || f.type == 'M')
      return Status::InvalidArgument("bad type of field " + f.name);
    // Dates and logicals have one possible width, so the caller's value is replaced, not refused.
    if (f.type == 'D') f.width = 8;
    if (f.type == 'L') f.width = 1;
    if (f.type == 'C' && (f.width < 1 || f.width > 255))
      return Status::InvalidArgument("bad width of field " + f.name);
    if ((f.type == 'N' || f.type == 'F') && (f.width < 1 || f.width > 20))
      return Status::InvalidArgument("bad width of field " + f.name);
    if (f.type == 'C' || f.type == 'D' || f.type == 'L') f.decimals = 0;
    // The point and one digit before it need room too: a width of 5 allows 3 decimals, as in
    // 9.999.
    if (f.decimals > 0 && f.decimals + 2 > f.width)
      return Status::InvalidArgument("bad decimals of field " + f.name);
    f.offset = offset;
    offset += f.width;
    // After each field the offset equals the record length so far, which must fit the header's
    // 16-bit field.
    if (offset > 65535) return Status::InvalidArgument("record too long");
  }
  // Runs after the names were put in upper case, so "Name" and "NAME" count as the same field.
  for (size_t i = 0; i < fields->size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if ((*fields)[i].name == (*fields)[j].name)
        return Status::InvalidArgument("field " + (*fields)[i].name + " twice");
  return Status::OK();
}

void EncodeDateAndCount(uint8_t* out7, int year, int month, int day,
                        uint32_t count) {
  // One byte holds the years since 1900: 2024 is stored as 124.
  out7[0] = uint8_t(year - 1900);
  out7[1] = uint8_t(month);
  out7[2] = uint8_t(day);
  EncodeLE32(out7 + 3, count);
}

std::string EncodeDbfHeader(const DbfLayout& layout, int year, int month,
                            int day) {
  const size_t n = layout.fields.size();
  // The two extra bytes are the terminator and a zero after it, both counted in the header length.
  // Whatever is not set below stays zero.
  std::string out(kDbfHeaderSize + kDbfDescriptorSize * n + 2, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  p[0] = layout.version;
  EncodeDateAndCount(p + kDbfDateOffset, year, month, day, layout.record_count);
  EncodeLE16(p + kDbfHeaderLenOffset, uint16_t(out.size()));
  EncodeLE16(p + kDbfRecordLenOffset, layout.record_len);
  p[kDbfTableFlagsOffset] = layout.table_flags;
  for (size_t i = 0; i < n; ++i) {
    const FieldDef& f = layout.fields[i];
    uint8_t* d = p + kDbfHeaderSize + kDbfDescriptorSize * i;
    // At most ten bytes are copied, so the eleventh stays zero and ends the name for
    // ReadDescriptors.
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[kDbfFieldTypeOffset] = uint8_t(f.type);
    EncodeLE32(d + 12, f.offset);
    d[kDbfFieldWidthOffset] = uint8_t(f.width & 0xFF);
    // Matches the first reading LayOutFields tries: a C width of 300 is stored as 44 and 1, and 44
    // + 256 gives 300 again.
    d[17] = f.type == 'C' ? uint8_t(f.width >> 8) : f.decimals;
  }
  p[kDbfHeaderSize + kDbfDescriptorSize * n] = kDbfTerminator;
  return out;
}

}  // namespace pamiro::engine
