// Reads every reference index written by another xBase engine: tag directory,
// tag order of every tag, stored key bytes, seeks, the page-level rules; then
// rebuilds each tag in bulk from the keys read and compares the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/cdx/cdx_test_util.h"
#include "engine/cdx/key_codec.h"
#include "platform/file_system.h"
#ifndef _WIN32
#include "support/run_python.h"
#endif

namespace pamiro::cdx::testing {
namespace {

using pamiro::testing::JsonValue;

struct FixtureCase {
  const char* table;  // relative to the fixtures folder
  const char* index;
  bool
      bulk_built;  // written by INDEX ON, so a rebuild must give the same bytes
};

const FixtureCase kFixtures[] = {
    {"xbase/ledger-small.dbf", "xbase/ledger-small.cdx", true},
    {"xbase/ledger-large.dbf", "xbase/ledger-large.cdx", true},
    {"xbase/ledger-inc.dbf", "xbase/ledger-inc.cdx", false},
    {"xbase/georae.dbf", "xbase/georae.cdx", true},
    {"xbase/tong.dbf", "xbase/tong.cdx", true},
    {"xbase/keys.dbf", "xbase/keys.cdx", true},
    {"xbase/wide.dbf", "xbase/wide.cdx", true},
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {
 protected:
  const JsonValue& table() const { return Facts()["tables"][GetParam().table]; }

  // Opens the fixture and tells every tag its key type.
  std::unique_ptr<IndexFile> OpenFixture() {
    auto index = IndexFile::Open(platform::FileSystem::Default(),
                                 FixturePath(GetParam().index));
    EXPECT_TRUE(index.ok()) << index.status().ToString();
    if (!index.ok()) return nullptr;
    for (const auto& [name, tag] : table()["tags"].members) {
      int n = (*index)->FindTag(name);
      EXPECT_EQ(n, tag["position"].as_int()) << name;
      if (n) {
        EXPECT_TRUE((*index)
                        ->SetKeyType(n, KeyTypeFromLetter(tag["key_type"].text))
                        .ok())
            << name;
      }
    }
    return std::move(*index);
  }

  std::map<std::string, uint8_t> Pads() const {
    std::map<std::string, uint8_t> pads;
    for (const auto& [name, tag] : table()["tags"].members) {
      pads[name] = PadByteFor(KeyTypeFromLetter(tag["key_type"].text));
    }
    return pads;
  }
};

TEST_P(FixtureTest, TagsAndHeadersMatch) {
  auto index = OpenFixture();
  ASSERT_TRUE(index);
  const JsonValue& tags = table()["tags"];
  ASSERT_EQ(index->tag_count(), int(tags.size()));
  for (const auto& [name, tag] : tags.members) {
    const TagInfo& info = index->tag(tag["position"].as_int());
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.key_expr, tag["expr"].text);
    EXPECT_EQ(info.for_expr, tag["for"].text);
    EXPECT_EQ(info.key_len, tag["key_size"].as_int());
    EXPECT_EQ(info.unique, tag["unique"].boolean);
    EXPECT_EQ(info.descending, tag["descending"].boolean);
  }
  EXPECT_EQ(index->FindTag("nonexistent"), 0);
  EXPECT_EQ(index->FindTag(index->tag(1).name + "_longer_than_ten"),
            index->tag(1).name.size() == 10 ? 1 : 0);
}

TEST_P(FixtureTest, EveryTagWalksInTheReferenceOrder) {
  auto index = OpenFixture();
  ASSERT_TRUE(index);
  for (const auto& [name, tag] : table()["tags"].members) {
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadTag(*index, index->FindTag(name), &entries).ok()) << name;
    std::vector<int> order;
    for (const auto& e : entries) order.push_back(int(e.second));
    // A descending tag stores the ascending order and is walked backwards.
    if (tag["descending"].boolean) std::reverse(order.begin(), order.end());
    std::vector<int> expected;
    for (const auto& r : tag["order"].items) expected.push_back(r.as_int());
    EXPECT_EQ(order, expected) << name;

    // Backwards from the last entry gives the same entries reversed.
    auto cursor = index->NewCursor(index->FindTag(name));
    std::vector<Entry> backwards;
    Status s;
    for (s = cursor->Last(); s.ok() && cursor->valid(); s = cursor->Prev()) {
      backwards.emplace_back(std::string(cursor->key()), cursor->recno());
    }
    ASSERT_TRUE(s.ok());
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, entries) << name;

    const JsonValue& cdx = table()["cdx"]["tags"][name];
    EXPECT_EQ(entries.size(), size_t(cdx["stored_keys"].as_int())) << name;
    const JsonValue& stored = cdx.has("stored_keys_hex")
                                  ? cdx["stored_keys_hex"]
                                  : cdx["stored_keys_first3_hex"];
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(ToHex(entries[i].first), stored[i][0].text)
          << name << " key " << i;
      EXPECT_EQ(entries[i].second, uint32_t(stored[i][1].as_int()))
          << name << " key " << i;
    }
  }
}

TEST_P(FixtureTest, PagesObeyTheTreeRules) {
  std::string image = pamiro::testing::ReadFile(FixturePath(GetParam().index));
  std::map<std::string, std::vector<Entry>> entries;
  EXPECT_EQ(CheckIndexImage(image, Pads(), &entries), "");
  EXPECT_EQ(entries.size(), table()["tags"].size());
}

// The raw cursor answers a seek as the reference engine does with deleted
// records visible: found, the record found (or the soft-seek position), and
// with the find-last flag the last record of the matching run.
TEST_P(FixtureTest, SeeksMatchTheReference) {
  auto index = OpenFixture();
  ASSERT_TRUE(index);
  if (!table().has("seeks")) GTEST_SKIP() << "no seeks for this table";
  for (const JsonValue& seek : table()["seeks"].items) {
    const std::string& tag_name = seek["tag"].text;
    const JsonValue& tag = table()["tags"][tag_name];
    if (tag["descending"].boolean)
      continue;  // navigation order differs; covered by the walk
    std::string key;
    const std::string& type = tag["key_type"].text;
    const std::string& text = seek["key"].text;
    if (type == "C") {
      key = FromHex(text);
    } else if (type == "N") {
      key = EncodeNumericKey(std::stod(text));
    } else {
      int64_t jd = 0;
      if (text.find_first_not_of(' ') != std::string::npos) {
        int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(4, 2)),
            d = std::stoi(text.substr(6, 2));
        int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
        jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 -
             32045;
      }
      key = EncodeDateKey(jd);
    }
    std::string context = tag_name + " seek " + text;
    auto cursor = index->NewCursor(index->FindTag(tag_name));
    ASSERT_TRUE(cursor->Seek(key).ok()) << context;
    bool found = cursor->valid() && cursor->key().substr(0, key.size()) == key;
    EXPECT_EQ(found, seek["found"].boolean) << context;
    if (found || seek["softseek"].boolean) {
      EXPECT_EQ(cursor->valid() ? int(cursor->recno()) : 0,
                seek["recno"].as_int())
          << context;
    }
    if (found) {
      uint32_t last = cursor->recno();
      while (cursor->valid() && cursor->key().substr(0, key.size()) == key) {
        last = cursor->recno();
        ASSERT_TRUE(cursor->Next().ok());
      }
      EXPECT_EQ(int(last), seek["last_recno"].as_int()) << context;
      // SeekExact finds an entry that exists and refuses one that does not.
      auto exact = index->NewCursor(index->FindTag(tag_name));
      ASSERT_TRUE(exact->Seek(key).ok());
      std::string full(exact->key());
      uint32_t rec = exact->recno();
      EXPECT_TRUE(exact->SeekExact(full, rec).ok()) << context;
      EXPECT_EQ(exact->recno(), rec);
      EXPECT_TRUE(exact->SeekExact(full, 0xFFFFFF).IsCorruption()) << context;
    }
  }
}

// Builds every tag again from the keys read out of the fixture, in tag-number
// order, into a new file. An index built by INDEX ON must come out byte for
// byte; the incrementally grown one must at least hold the same entries.
TEST_P(FixtureTest, BulkRebuildReproducesTheFile) {
  auto index = OpenFixture();
  ASSERT_TRUE(index);
  pamiro::testing::TempDir dir;
  std::string path = dir.File("rebuilt.cdx");
  IndexOptions options;
  options.sort_memory = 4096;  // forces several sort runs even for small tags
  auto built =
      IndexFile::Create(platform::FileSystem::Default(), path, options);
  ASSERT_TRUE(built.ok()) << built.status().ToString();
  const uint32_t records = DbfRecordCount(FixturePath(GetParam().table));
  std::map<std::string, std::vector<Entry>> original;
  for (int n = 1; n <= index->tag_count(); ++n) {
    const TagInfo& info = index->tag(n);
    KeyType type =
        KeyTypeFromLetter(table()["tags"][info.name]["key_type"].text);
    ASSERT_TRUE(ReadTag(*index, n, &original[info.name]).ok());
    auto builder = (*built)->StartTag(info, type, records);
    ASSERT_TRUE(builder.ok()) << builder.status().ToString();
    // Fed in reverse so the sort has work to do.
    const auto& keys = original[info.name];
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      ASSERT_TRUE((*builder)->Add(it->first, it->second).ok());
    }
    auto number = (*builder)->Finish();
    ASSERT_TRUE(number.ok()) << number.status().ToString();
    EXPECT_EQ(*number, n);
  }
  ASSERT_TRUE((*built)->Flush().ok());
  built->reset();
  std::string image = pamiro::testing::ReadFile(path);
  std::map<std::string, std::vector<Entry>> rebuilt;
  EXPECT_EQ(CheckIndexImage(image, Pads(), &rebuilt), "");
  EXPECT_EQ(rebuilt, original);
#ifndef _WIN32
  // The independent checker agrees that the table's records are all indexed.
  const std::string command =
      "'" + std::string(PAMIRO_TOOLS) + "/cdx_check.py' '" +
      FixturePath(GetParam().table) + "' '" + path + "'";
  EXPECT_EQ(pamiro::testing::RunPython(command), 0) << command;
#endif
  if (GetParam().bulk_built) {
    std::string fixture =
        pamiro::testing::ReadFile(FixturePath(GetParam().index));
    ASSERT_EQ(image.size(), fixture.size());
    for (size_t page = 0; page < image.size(); page += kPageSize) {
      ASSERT_EQ(ToHex(image.substr(page, kPageSize)),
                ToHex(fixture.substr(page, kPageSize)))
          << "page at " << page;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           std::string name = info.param.index;
                           name = name.substr(name.find('/') + 1);
                           name = name.substr(0, name.find('.'));
                           name.erase(
                               std::remove(name.begin(), name.end(), '-'),
                               name.end());
                           return name;
                         });

}  // namespace
}  // namespace pamiro::cdx::testing
