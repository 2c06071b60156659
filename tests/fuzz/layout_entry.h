// The layout of a damaged ledger and the rewrite by it, as the fuzz target
// and the sound-ledger test run them: a ledger file of the application's
// layout (the eight fields, records of 199 bytes) made of record bytes, laid
// out (repair/record_layout.h), put in place (repair/layout_rewrite.h) when a
// layout is found, and checked against what the repair relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "repair/record_layout.h"

namespace pamiro::fuzz {

struct LayoutLedger {
  // A header of 289 bytes (ending at its terminator), else of 290.
  bool short_header = false;
  // An encrypted ledger (version byte 0x06): its records are read as the
  // body holds them, flags 'E' and 'D' and bodies encrypted.
  bool encrypted = false;
  // The layout reads encrypted records with the key of LayoutKeyPassword().
  bool key_known = true;
  // The header's count.
  uint32_t stated_count = 0;
  // Every byte after the header.
  std::string body;
};

// The password the encrypted ledgers of the target are encrypted with.
const char* LayoutKeyPassword();

// The ledger's file: the header, then the body.
std::string LedgerFileOf(const LayoutLedger& ledger);

// `count` records as the application writes them (dates, texts in code page
// 949, right-aligned amounts, every seventh deleted), encrypted with the key
// of LayoutKeyPassword() when `encrypted`. No end marker.
std::string SoundRecords(uint32_t count, bool encrypted);

struct LayoutOutcome {
  // "" when every property held, else a sentence naming the broken one.
  std::string fault;
  std::optional<repair::LedgerLayout> layout;
  std::string before;  // the ledger's bytes before the repair
  std::string after;   // and after it
};

// Writes the ledger as main.dbf into the empty directory `dir`, lays it out
// and, when a layout is found, puts its records in place. The layout must
// describe the file: runs in order, inside the file, of records that fit,
// and together with the damaged stretches covering every record once; edits
// in order, inside the records, deleting the file's own bytes; and each run,
// once the edits before it are undone, at its record's place. The file
// afterwards must be the file with the edits applied up to the last record,
// then the end marker when the tail is cut or the rest as it was; the header
// unchanged and no other file left beside it.
LayoutOutcome LayOutAndPlace(const std::string& dir,
                             const LayoutLedger& ledger);

}  // namespace pamiro::fuzz
