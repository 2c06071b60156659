// The entry points the fuzz targets and the corpus replay share. Each takes
// one input as libFuzzer hands it over, runs one parser of outside input on
// it (through scratch files where the parser reads files) and checks what
// must hold for any input. It returns "" when everything held, otherwise a
// sentence naming the broken property. Faults the sanitizers see (overflows,
// undefined behaviour, leaks) abort the process on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pamiro::fuzz {

using Entry = std::string (*)(const uint8_t* data, size_t size);

// The ledger's header plan, its mends and the raw scan, on main.dbf made of
// the input. No write may land below the planned header length except the
// mends, the scan (laid out by the plan, or as the engine reads a header the
// plan refuses) may not write below the header length the file then states,
// and the file never grows. Then, on a clean built-in ledger whose header the
// input's first six bytes damage (two offsets and values): the repair keeps
// every record byte and gives the header back, or refuses and changes nothing.
std::string LedgerScan(const uint8_t* data, size_t size);

// A table with its structural index: input = table length (4 bytes, little
// endian), table bytes, index bytes. Opens the pair, walks and seeks every
// tag, appends, and opens the pair again: an index that walked cleanly before
// the appends must walk cleanly after them.
std::string Table(const uint8_t* data, size_t size);

// A ZIP archive: the directory reader, then the unzip library extracting
// every entry into a scratch directory. Nothing may appear outside it.
std::string Zip(const uint8_t* data, size_t size);

// An expression text, compiled against a table layout with a field of every
// type and evaluated on a blank and a filled record.
std::string Expr(const uint8_t* data, size_t size);

// The table cipher's file decryption, on a table made of the input. A refused
// table stays as it was, byte for byte, and no temporary file is left.
std::string Cipher(const uint8_t* data, size_t size);

// The safety-copy writer on data files cut out of the input (a byte for the
// deflate level and for how the ledger's part is grown past 1 MiB, then per
// file a 2-byte little-endian length and its bytes). The archive must hold
// every file byte for byte, and the ledger grown into noise must be stored,
// a short pattern grown by repetition deflated.
std::string SafetyCopy(const uint8_t* data, size_t size);

// The layout of a damaged ledger and the rewrite by it (layout_entry.h), on a
// ledger of the application's layout: input = a byte of options (bit 0 a
// 289-byte header, bit 1 encrypted, bit 2 the key not known), the header's
// count (4 bytes, little endian), then every byte after the header. The
// layout must describe the file and put every run at its record's place, and
// the rewrite must write what the layout says, below the header nothing.
std::string Layout(const uint8_t* data, size_t size);

struct NamedEntry {
  const char* name;  // the corpus directory under tests/fuzz/corpus/
  Entry entry;
};
inline constexpr NamedEntry kEntries[] = {
    {"ledger_scan", LedgerScan},
    {"table", Table},
    {"zip", Zip},
    {"expr", Expr},
    {"cipher", Cipher},
    {"safety_copy", SafetyCopy},
    {"layout", Layout},
};

}  // namespace pamiro::fuzz
