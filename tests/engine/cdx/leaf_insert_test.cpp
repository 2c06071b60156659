// Inserting into an encoded leaf page in place must give, byte for byte, the
// page that decoding, inserting and encoding again gives; and it must leave
// the page untouched whenever it declines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "common/coding.h"
#include "engine/cdx/node.h"

namespace pamiro::cdx {
namespace {

using Entry = std::pair<std::string, uint32_t>;

constexpr uint64_t kFileSize =
    64 * kPageSize;  // the leaves' links point inside it

struct Shape {
  const char* name;
  int key_len;
  uint8_t pad;
  int alphabet;  // distinct byte values in keys: small means long shared
                 // prefixes
  int max_text;  // key bytes before the padding, at most
  uint32_t max_recno;
};

const Shape kShapes[] = {
    {"ShortKeys", 4, ' ', 3, 4, 300},
    {"DateLike", 8, 0, 4, 8, 5000},
    {"NameAndDate", 38, ' ', 3, 38, 70000},
    {"LongMostlyPad", 78, ' ', 2, 12, 1000000},
    {"ZeroPad", 30, 0, 3, 20, 100},
    {"WidestKey", 240, ' ', 2, 30, 20000000},
};

std::string RandomKey(const Shape& s, std::mt19937& rng) {
  std::string key(size_t(1 + rng() % s.max_text), '\0');
  for (char& c : key) c = char('A' + rng() % s.alphabet);
  // Some keys end in bytes equal to the pad, or hold it inside.
  if (rng() % 5 == 0) key.back() = char(s.pad);
  if (rng() % 7 == 0) key[key.size() / 2] = char(s.pad);
  key.resize(size_t(s.key_len), char(s.pad));
  return key;
}

Node LeafOf(const Shape& s, const std::set<Entry>& entries,
            uint32_t max_recno) {
  Node n;
  n.attr = kAttrLeaf;
  n.key_len = s.key_len;
  n.left = 0x600;
  n.right = kNoPage;
  n.widths = LeafWidthsFor(s.key_len, max_recno);
  for (const Entry& e : entries) n.InsertEntry(n.count(), e.first, e.second, 0);
  return n;
}

TEST(LeafInsert, SameBytesAsDecodeInsertEncode) {
  int inserted = 0, present = 0, declined = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
      // A leaf filled to a random degree.
      std::set<Entry> entries;
      uint8_t page[kPageSize];
      const size_t want = 1 + rng() % 60;
      while (entries.size() < want) {
        std::set<Entry> more = entries;
        more.insert({RandomKey(s, rng), 1 + rng() % s.max_recno});
        if (!EncodeNode(LeafOf(s, more, s.max_recno), s.pad, page)) break;
        entries = std::move(more);
      }
      ASSERT_TRUE(EncodeNode(LeafOf(s, entries, s.max_recno), s.pad, page));
      for (int k = 0; k < 20; ++k) {
        // New keys, keys already there with other record numbers, and
        // entries already present.
        Entry e{RandomKey(s, rng), 1 + rng() % s.max_recno};
        const int pick = int(rng() % 4);
        if (pick == 0) {
          auto it = entries.begin();
          std::advance(it, rng() % entries.size());
          e = *it;
        } else if (pick == 1) {
          auto it = entries.begin();
          std::advance(it, rng() % entries.size());
          e.first = it->first;
        }
        uint8_t before[kPageSize];
        std::memcpy(before, page, kPageSize);
        const LeafInsertResult r = InsertIntoLeafPage(
            page, s.key_len, s.pad, kFileSize, e.first, e.second);
        std::set<Entry> with = entries;
        const bool is_new = with.insert(e).second;
        const size_t pos = size_t(std::distance(with.begin(), with.find(e)));
        uint8_t expected[kPageSize];
        const bool fits =
            EncodeNode(LeafOf(s, with, s.max_recno), s.pad, expected);
        if (!is_new) {
          EXPECT_EQ(r.outcome, LeafInsert::kPresent);
          EXPECT_EQ(r.pos, pos);
          EXPECT_EQ(0, std::memcmp(page, before, kPageSize));
          ++present;
        } else if (!fits) {
          EXPECT_EQ(r.outcome, LeafInsert::kFull);
          EXPECT_EQ(0, std::memcmp(page, before, kPageSize));
          ++declined;
        } else {
          ASSERT_EQ(r.outcome, LeafInsert::kInserted);
          EXPECT_EQ(r.pos, pos);
          EXPECT_EQ(r.count, with.size());
          ASSERT_EQ(0, std::memcmp(page, expected, kPageSize))
              << "round " << round << " insert " << k;
          entries = std::move(with);
          ++inserted;
        }
      }
    }
  }
  // Every outcome was exercised, often.
  EXPECT_GT(inserted, 1000);
  EXPECT_GT(present, 500);
  EXPECT_GT(declined, 100);
}

// Pages the in-place path must leave to the general one, untouched: record
// numbers beyond the entries' width, widths this engine does not write, an
// empty leaf, an interior page, and damaged counts.
TEST(LeafInsert, DeclinesWhatItCannotDoInPlace) {
  const Shape s = kShapes[2];
  std::set<Entry> entries = {{std::string(38, 'a'), 5},
                             {std::string(38, 'b'), 6}};
  uint8_t good[kPageSize];
  ASSERT_TRUE(EncodeNode(LeafOf(s, entries, 1000), s.pad, good));
  const std::string key(38, 'c');
  struct Case {
    const char* what;
    void (*damage)(uint8_t* page);
    uint32_t recno;
  } cases[] = {
      {"record number too wide", [](uint8_t*) {}, 0x1000000},
      {"unusual bit widths",
       [](uint8_t* p) {
         p[21] = 5;
         p[20] = uint8_t(24 - 5 - p[22]);
       },
       7},
      {"empty leaf", [](uint8_t* p) { p[2] = 0; }, 7},
      {"interior page", [](uint8_t* p) { p[0] = 0; }, 7},
      {"count past the page",
       [](uint8_t* p) {
         p[2] = 0xFF;
         p[3] = 0;
       },
       7},
      {"counts exceed the key", [](uint8_t* p) { p[24 + 3 + 2] = 0xFF; }, 7},
      {"right link not on a page", [](uint8_t* p) { EncodeLE32(p + 8, 0x610); },
       7},
      {"left link past the file",
       [](uint8_t* p) { EncodeLE32(p + 4, 64 * kPageSize); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t page[kPageSize];
    std::memcpy(page, good, kPageSize);
    c.damage(page);
    uint8_t before[kPageSize];
    std::memcpy(before, page, kPageSize);
    EXPECT_EQ(
        InsertIntoLeafPage(page, 38, ' ', kFileSize, key, c.recno).outcome,
        LeafInsert::kNotHere);
    EXPECT_EQ(0, std::memcmp(page, before, kPageSize));
  }
}

}  // namespace
}  // namespace pamiro::cdx
