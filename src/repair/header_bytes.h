// The header bytes our engine passes over but other engines read. Once the
// header plan has settled the version, the lengths and every descriptor's
// name, type and width, the rest of the header is mended to what the
// application writes, so that every xBase engine reads the ledger alike:
//  - the version byte's memo bit, when no field is a memo field (an engine
//    then looks for a memo file that does not exist and refuses the table);
//  - the reserved header bytes 12-27 and 30-31 and the table flags of byte 28
//    other than the structural index bit: zero, as the application writes
//    them (the index bit is set again by the new index);
//  - the code page mark (byte 29): zero, as the application writes it, or the
//    Korean mark 0x79, the one mark that says truly how the texts are coded;
//  - each ledger field's name bytes, each descriptor's displacement (bytes
//    12-15: zero, or the field's offset in the record where the descriptors
//    hold their offsets), byte 17 (a character field's width high byte, or
//    the decimals) and its flags (byte 18, a nullable or binary mark no table
//    of this version has);
//  - the byte after the terminator, where the header has the application's
//    length (32 + 32 n + 2).
// For the ledger's own fields (ledger_fields.h) every byte of the descriptor
// is decided by the list. A field the list does not know keeps what may be
// intended: its name bytes (the padding after the name included, where some
// writers leave bytes), its decimals, and its reserved bytes 19-31, which no
// engine reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pamiro::repair {

// A descriptor as the header plan settled it.
struct SettledDescriptor {
  size_t offset = 0;      // of its 32 bytes in the header
  int known = -1;         // its place in kLedgerFields, or -1
  uint32_t field_at = 0;  // where its field starts in the record
  bool wide = false;      // byte 17 of a character field is its width's high
                          // byte (the wide widths add up to the record length)
};

// Mends `header` (the header's first `header_len` bytes, as mended so far)
// in place, each mend a line added to `mends`. `terminator` is the offset of
// the descriptors' terminator.
void MendHeaderBytes(uint8_t* header, size_t header_len, size_t terminator,
                     const std::vector<SettledDescriptor>& descriptors,
                     bool encrypted, std::vector<std::string>* mends);

}  // namespace pamiro::repair
