// The repair button end to end on a generated ledger with Korean values,
// deleted records and damaged fields: the messages in order, the progress bar,
// each lookup table against an independent computation of the distinct values,
// the tables and indexes read by independent readers, and a second repair in
// the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engine/cdx/index_file.h"
#include "form_harness.h"
#include "platform/forwarding_file_system.h"
#include "platform/path.h"
#include "repair/repair_workflow.h"
#include "support/host_tools.h"
#include "support/run_python.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::LedgerRow;
using testing::ReadRows;
using testing::TempDir;
using testing::WriteLedger;

const std::vector<std::string> kGeorae = {
    "\xBD\xBA\xC5\xB8\xB9\xF7\xBD\xBA", "GS25", "KT", "Netflix", "netflix",
    "\xC0\xCC\xB8\xB6\xC6\xAE"};
const std::vector<std::string> kTypes = {"\xBD\xC4\xBA\xF1", "\xB1\xDE\xBF\xA9",
                                         "Food", "a\"b'c[d]"};
const std::vector<std::string> kConts = {"\xC4\xBF\xC7\xC7", "\xC1\xA1\xBD\xC9",
                                         "bus", ""};
const std::vector<std::string> kStates = {"\xC4\xAB\xB5\xE5",
                                          "\xC7\xF6\xB1\xDD", ""};
const std::vector<std::string> kWho = {"\xBE\xC6\xBA\xFC", "Kim", "lee", ""};

std::vector<LedgerRow> GenerateLedger(int n) {
  std::mt19937 rng(2026);
  auto pick = [&rng](const std::vector<std::string>& v) {
    return v[rng() % v.size()];
  };
  std::vector<LedgerRow> rows;
  for (int i = 0; i < n; ++i) {
    char date[9];
    std::snprintf(date, sizeof date, "2024%02d%02d", 1 + int(rng() % 12),
                  1 + int(rng() % 28));
    LedgerRow r{date,
                pick(kGeorae),
                pick(kTypes),
                pick(kConts),
                pick(kStates),
                pick(kWho),
                std::to_string(rng() % 3 == 0 ? 50000 : 0),
                std::to_string(rng() % 70000)};
    if (rng() % 9 == 0) r.min = "";  // a blank amount
    r.deleted = rng() % 13 == 0;
    rows.push_back(r);
  }
  return rows;
}

// The lookup rows a repair must leave, computed from the rows themselves: the
// visible records in date order (equal dates by record number), each value once
// in the order first met; the type's inout from its first record.
struct Expected {
  std::vector<std::string> georae, who, state, type;
};

Expected ComputeLookups(const std::vector<LedgerRow>& rows) {
  std::vector<size_t> order;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].deleted) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&rows](size_t a, size_t b) {
    return rows[a].gdate < rows[b].gdate;
  });
  Expected e;
  std::set<std::string> seen_g, seen_w, seen_s, seen_t;
  for (size_t i : order) {
    const LedgerRow& r = rows[i];
    if (!r.georae.empty() && seen_g.insert(r.georae).second)
      e.georae.push_back(r.georae);
    if (!r.who.empty() && seen_w.insert(r.who).second) e.who.push_back(r.who);
    if (!r.state.empty() && seen_s.insert(r.state).second)
      e.state.push_back(r.state);
    if (!r.type.empty() && seen_t.insert(r.type).second) {
      const bool income = !r.min.empty() && !r.mout.empty() &&
                          std::stod(r.min) - std::stod(r.mout) >= 0;
      e.type.push_back(r.type + "|" + (income ? "I" : "O"));
    }
  }
  return e;
}

// Damages the file's bytes after the rows were written: record `i`'s georae
// gets a carriage return, its min a comma.
void Damage(const std::string& path, size_t i) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char head[12];
  f.read(reinterpret_cast<char*>(head), 12);
  const size_t header_len = head[8] | (head[9] << 8),
               record_len = head[10] | (head[11] << 8);
  f.seekp(std::streamoff(header_len + i * record_len + 1 + 8 + 2));
  f.put('\r');
  f.seekp(std::streamoff(header_len + i * record_len + 1 + 8 + 30 + 30 + 40 +
                         30 + 30 + 5));
  f.write("1,000", 5);
}

using testing::RunPython;

TEST(RepairButton, WholeRepairOnAGeneratedLedger) {
  TempDir dir;
  std::vector<LedgerRow> rows = GenerateLedger(400);
  WriteLedger(dir.path(), rows);
  Damage(dir.File("main.dbf"), 7);
  rows[7].georae = "???";  // what the scan writes over the damaged fields
  rows[7].min = "-1";
  testing::WriteFile(dir.File("cont.dbf"), "old");
  testing::WriteFile(dir.File("tong.dbf"), "old");
  testing::WriteFile(dir.File("sp_ord.cdx"), "old");

  FormHarness h(dir.path());
  h.form.SpeedButton1Click();

  ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  ASSERT_EQ(h.ui.messages.size(), 3u);
  EXPECT_EQ(h.ui.messages[0].rfind("1 개 레코드의 \r2 개 부분을", 0), 0u)
      << h.ui.messages[0];
  EXPECT_EQ(h.ui.messages[1], repair::kRegeneratingAux);
  // The closing message, then the safety copy it names.
  EXPECT_EQ(h.ui.messages[2].rfind(repair::kRepairDone, 0), 0u);
  EXPECT_NE(h.ui.messages[2].find(platform::JoinPath(
                platform::JoinPath(dir.path(), "backup"), "repair-")),
            std::string::npos);
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));
  EXPECT_FALSE(std::filesystem::exists(dir.File("sp_ord.cdx")));

  // The walk counts the visible records, then the bar is set full.
  const auto& g = h.ui.recording_gauge();
  const int64_t visible = std::count_if(rows.begin(), rows.end(),
                                        [](auto& r) { return !r.deleted; });
  EXPECT_EQ(g.MaxValue(), 400);
  EXPECT_EQ(g.history.back(), 400);
  EXPECT_EQ(g.history[g.history.size() - 2], visible);

  Expected e = ComputeLookups(rows);
  EXPECT_EQ(ReadRows(dir.path(), "georae.dbf", {"georae"}), e.georae);
  EXPECT_EQ(ReadRows(dir.path(), "who.dbf", {"who"}), e.who);
  EXPECT_EQ(ReadRows(dir.path(), "state.dbf", {"state"}), e.state);
  EXPECT_EQ(ReadRows(dir.path(), "type.dbf", {"type", "inout"}), e.type);
  EXPECT_TRUE(ReadRows(dir.path(), "tong.dbf", {"code"}).empty());
  auto tong_index = cdx::IndexFile::Open(platform::FileSystem::Default(),
                                         dir.File("tong.cdx"));
  ASSERT_TRUE(tong_index.ok());
  ASSERT_EQ(tong_index.value()->tag_count(), 1);
  EXPECT_EQ(tong_index.value()->tag(1).name, "CODE");
  auto main_index = cdx::IndexFile::Open(platform::FileSystem::Default(),
                                         dir.File("main.cdx"));
  ASSERT_TRUE(main_index.ok());
  ASSERT_EQ(main_index.value()->tag_count(), 5);
  const char* ledger_tags[] = {"GDATE", "GEORAE", "TYPE", "STATE", "WHO"};
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(main_index.value()->tag(n).name, ledger_tags[n - 1]);

  // Other readers accept every table and index the repair wrote.
  for (const char* stem :
       {"main", "georae", "type", "cont", "state", "who", "tong"}) {
    SCOPED_TRACE(stem);
    const std::string table = dir.File(std::string(stem) + ".dbf");
    if (!testing::kHostToolsRun) continue;
    EXPECT_EQ(RunPython(std::string(PAMIRO_TOOLS) + "/cdx_check.py " + table +
                        " " + dir.File(std::string(stem) + ".cdx")),
              0);
    EXPECT_EQ(
        RunPython(std::string(PAMIRO_TOOLS) + "/read_with_dbf.py " + table), 0);
  }
}

TEST(RepairButton, SecondRepairStartsUnderTheFirstOnesTypeFilter) {
  TempDir dir;
  WriteLedger(dir.path(), {{"20240101", "", "", "k", "", "", "", ""},
                           {"20240102", "", "", "k", "", "", "", ""},
                           {"20240103", "", "X", "m", "", "", "", ""},
                           {"20240104", "", "X", "m", "", "", "", ""}});
  testing::WriteFile(dir.File("cont.dbf"), "old");
  testing::WriteFile(dir.File("tong.dbf"), "old");
  FormHarness h(dir.path());
  h.form.SpeedButton1Click();
  EXPECT_EQ(ReadRows(dir.path(), "cont.dbf", {"cont", "type"}),
            (std::vector<std::string>{"k|", "m|X"}));
  h.form.SpeedButton1Click();
  ASSERT_TRUE(h.ui.errors.empty());
  EXPECT_EQ(h.ui.messages.size(), 6u);
  // The filter on type X, left by the first pass, hides the second pass's own
  // "k" row from the second record's seek.
  EXPECT_EQ(ReadRows(dir.path(), "cont.dbf", {"cont", "type"}),
            (std::vector<std::string>{"k|", "k|", "m|X"}));
}

TEST(RepairButton, MissingLedgerTouchesNoAuxiliaryFile) {
  TempDir dir;
  WriteLedger(dir.path(), {});
  testing::WriteFile(dir.File("cont.dbf"), "old");
  testing::WriteFile(dir.File("tong.dbf"), "old");
  testing::WriteFile(dir.File("georae.cdx"), "old");
  FormHarness h(dir.path());
  std::filesystem::remove(dir.File("main.dbf"));
  h.form.SpeedButton1Click();
  EXPECT_EQ(h.ui.messages, std::vector<std::string>{repair::kRepairNotRun});
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));
  EXPECT_EQ(testing::ReadFile(dir.File("cont.dbf")), "old");
  EXPECT_EQ(testing::ReadFile(dir.File("georae.cdx")), "old");
}

TEST(RepairButton, EmptyLedgerRunsToTheEnd) {
  TempDir dir;
  WriteLedger(dir.path(), {});
  testing::WriteFile(dir.File("cont.dbf"), "old");
  testing::WriteFile(dir.File("tong.dbf"), "old");
  FormHarness h(dir.path());
  h.form.SpeedButton1Click();
  ASSERT_EQ(h.ui.messages.size(), 3u);
  EXPECT_EQ(h.ui.messages[0], dir.File("main.dbf") + " 파일은 이상없습니다. ");
  EXPECT_EQ(h.ui.recording_gauge().Progress(),
            h.ui.recording_gauge().MaxValue());
  for (int i = 0; i < 7; ++i)
    EXPECT_FALSE(h.module.TablesInCloseOrder(i)->Active());
}

// A file system on which the ledger's bytes cannot be read.
class UnreadableLedger : public platform::ForwardingFileSystem {
  class File : public platform::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    Status ReadAt(uint64_t, void*, size_t, size_t*) override {
      return Status::IOError(path() + ": a bad sector");
    }
  };

 public:
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    auto file = ForwardingFileSystem::Open(path, access, share);
    if (!file.ok() || path.find("main.dbf") == std::string::npos) return file;
    return std::unique_ptr<platform::File>(new File(std::move(*file)));
  }
};

// An error before the safety copy (failures after it are put back, see
// repair_rollback_test.cpp) ends the repair in the error box; nothing was
// written, and the button stays disabled.
TEST(RepairButton, AnErrorBeforeTheCopyEndsTheRepairInTheErrorBox) {
  TempDir dir;
  WriteLedger(dir.path(), {{"20240101", "a", "b", "c", "d", "e", "1", "2"}});
  testing::WriteFile(dir.File("cont.dbf"), "old");
  testing::WriteFile(dir.File("tong.dbf"), "old");
  UnreadableLedger unreadable;
  FormHarness h(dir.path(), unreadable);
  h.form.SpeedButton1Click();
  ASSERT_EQ(h.ui.errors.size(), 1u);
  EXPECT_NE(h.ui.errors[0].find("a bad sector"), std::string::npos)
      << h.ui.errors[0];
  EXPECT_FALSE(h.ui.IsButtonEnabled(Button::kRepair));
  EXPECT_TRUE(h.ui.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("backup")));
  EXPECT_EQ(testing::ReadFile(dir.File("cont.dbf")), "old");
}

}  // namespace
}  // namespace pamiro::app
