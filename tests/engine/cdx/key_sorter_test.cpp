// KeySorter against a plain sort of the same entries: inputs already in
// order, in order but for one late entry, and shuffled, both in one batch and
// spilled to several runs.
#include "engine/cdx/key_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pamiro::cdx::testing {
namespace {

using Entry = std::pair<std::string, uint32_t>;

// Keys of 12 bytes: a blank-padded group name, then a rising counter, like
// field+dtos(date) keys of a table appended in date order.
std::vector<Entry> Entries(size_t n, int groups) {
  std::vector<Entry> out;
  for (size_t i = 0; i < n; ++i) {
    std::string key = "g" + std::to_string(i % groups);
    key.resize(4, ' ');
    std::string count = std::to_string(100000000 + i / 3);
    key += count.substr(1);
    out.emplace_back(key, uint32_t(i + 1));
  }
  return out;
}

std::vector<Entry> SortThrough(const std::vector<Entry>& in, size_t budget) {
  KeySorter sorter(12, budget, "");
  sorter.Reserve(in.size());
  for (const auto& [key, recno] : in) EXPECT_TRUE(sorter.Add(key, recno).ok());
  EXPECT_TRUE(sorter.Finish().ok());
  std::vector<Entry> out;
  for (;;) {
    const uint8_t* key;
    uint32_t recno;
    auto more = sorter.Next(&key, &recno);
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
    out.emplace_back(std::string(reinterpret_cast<const char*>(key), 12),
                     recno);
  }
  return out;
}

void ExpectSortedLikeStd(std::vector<Entry> in) {
  std::vector<Entry> want = in;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(SortThrough(in, 64u << 20), want);
  EXPECT_EQ(SortThrough(in, 16 * 1024), want);  // several runs
}

TEST(KeySorterTest, SortsInputThatIsAlreadyInOrder) {
  std::vector<Entry> in = Entries(5000, 1);
  ExpectSortedLikeStd(in);
}

TEST(KeySorterTest, SortsInputInOrderButForOneLateEntry) {
  std::vector<Entry> in = Entries(5000, 1);
  in.push_back({"g0  00000000", 9999});
  ExpectSortedLikeStd(in);
}

TEST(KeySorterTest, SortsGroupsWhoseEntriesArriveInOrder) {
  ExpectSortedLikeStd(Entries(20000, 7));
}

TEST(KeySorterTest, SortsShuffledInput) {
  std::vector<Entry> in = Entries(20000, 13);
  std::mt19937 rng(3);
  std::shuffle(in.begin(), in.end(), rng);
  ExpectSortedLikeStd(in);
}

// Entries gather by distinct key while they can, then by a shorter beginning
// of their keys, then in the sorter's batch; the order must not show which
// way they went.
TEST(KeySorterTest, EntriesByDistinctKeySortAsAPlainSort) {
  auto key = [](size_t k) {
    std::string s = "k" + std::to_string(k);
    s.resize(12, ' ');
    return s;
  };
  struct Shape {
    const char* name;
    size_t n;
    std::vector<Entry> (*make)(size_t n, const decltype(key)& key);
  } shapes[] = {
      {"five keys, record numbers with gaps", 200000,
       [](size_t n, const decltype(key)& key) {
         std::vector<Entry> in;
         std::mt19937 rng(1);
         for (size_t i = 0; i < n; ++i)
           in.emplace_back(key(rng() % 5), uint32_t(3 * i + 1 + rng() % 3));
         return in;
       }},
      {"more distinct keys than a dictionary holds", 90000,
       [](size_t n, const decltype(key)& key) {
         std::vector<Entry> in;
         for (size_t i = 0; i < n; ++i)
           in.emplace_back(key((i * 7919) % n), uint32_t(i + 1));
         return in;
       }},
      {"a beginning of few values, then a date", 200000,
       [](size_t n, const decltype(key)& key) {
         std::vector<Entry> in;
         std::mt19937 rng(2);
         for (size_t i = 0; i < n; ++i) {
           std::string k = key(rng() % 300).substr(0, 4);
           k += std::to_string(19000000 + rng() % 90000);
           in.emplace_back(k, uint32_t(i + 1));
         }
         return in;
       }},
      {"random keys", 100000,
       [](size_t n, const decltype(key)&) {
         std::vector<Entry> in;
         std::mt19937 rng(4);
         for (size_t i = 0; i < n; ++i) {
           std::string k(12, ' ');
           for (char& c : k) c = char('a' + rng() % 26);
           in.emplace_back(k, uint32_t(n - i));
         }
         return in;
       }},
      {"a record number repeats late", 100000,
       [](size_t n, const decltype(key)& key) {
         std::vector<Entry> in;
         for (size_t i = 0; i < n; ++i)
           in.emplace_back(key(i % 40), uint32_t(i + 1));
         in.emplace_back(key(3), uint32_t(n / 2));
         in.emplace_back(key(41), uint32_t(n + 5));
         return in;
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    ExpectSortedLikeStd(shape.make(shape.n, key));
  }
}

// Batches large enough to be sorted on two threads, in shapes that decide how
// the work splits: one byte value in most keys, every key equal, keys that
// differ only in their last byte, input already in order and reversed.
constexpr size_t kLen = 10;
constexpr size_t kN = 300000;

// v over the kLen bytes of r, most significant first.
void BigEndian(uint64_t v, uint8_t* r) {
  for (size_t k = 0; k < kLen; ++k)
    r[kLen - 1 - k] = k < 8 ? uint8_t(v >> (8 * k)) : 0;
}

TEST(SortEntriesTest, LargeBatchesOfEveryShapeSortAsAPlainSort) {
  struct Shape {
    const char* name;
    void (*fill)(std::mt19937& rng, size_t i, uint8_t* rec);
  } shapes[] = {
      {"mostly one byte",
       [](std::mt19937& rng, size_t, uint8_t* r) {
         for (size_t k = 0; k < kLen; ++k)
           r[k] = rng() % 10 ? 'a' : uint8_t('a' + rng() % 5);
       }},
      {"all equal",
       [](std::mt19937&, size_t, uint8_t* r) { std::fill(r, r + kLen, 'x'); }},
      {"last byte only",
       [](std::mt19937& rng, size_t, uint8_t* r) {
         std::fill(r, r + kLen, ' ');
         r[kLen - 1] = uint8_t(rng());
       }},
      {"in order",
       [](std::mt19937&, size_t i, uint8_t* r) { BigEndian(i, r); }},
      {"reversed",
       [](std::mt19937&, size_t i, uint8_t* r) { BigEndian(kN - i, r); }},
      {"random",
       [](std::mt19937& rng, size_t, uint8_t* r) {
         for (size_t k = 0; k < kLen; ++k) r[k] = uint8_t(rng());
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::mt19937 rng(5);
    std::vector<uint8_t> records(kN * kLen);
    for (size_t i = 0; i < kN; ++i) shape.fill(rng, i, &records[i * kLen]);
    std::vector<std::string> expected;
    for (size_t i = 0; i < kN; ++i)
      expected.emplace_back(reinterpret_cast<const char*>(&records[i * kLen]),
                            kLen);
    std::sort(expected.begin(), expected.end());
    SortEntries(records.data(), kN, kLen);
    for (size_t i = 0; i < kN; ++i) {
      ASSERT_EQ(
          std::string(reinterpret_cast<const char*>(&records[i * kLen]), kLen),
          expected[i])
          << "at " << i;
    }
  }
}

}  // namespace
}  // namespace pamiro::cdx::testing
