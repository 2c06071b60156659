// The repair button on ledgers damaged the way real files get damaged: a
// header that lies about its records, its version, a field's type or its own
// length; a copy cut short; zero fill after a power cut; an index file
// scribbled over, cut, zeroed or belonging to another table; an encrypted
// ledger whose count runs past the end. Each repair must run to its closing
// message, leave a ledger and indexes that independent readers accept whole,
// and leave a safety copy that the restore button turns back into the exact
// damaged bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "form_harness.h"
#include "platform/path.h"
#include "repair/repair_workflow.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kFixtures = std::string(PAMIRO_TESTDATA) + "/fixtures/";
// The reference ledger: 300 records of 199 bytes after a 290-byte header,
// then the end marker; its index holds the five ledger tags.
constexpr size_t kHeaderLen = 290;
constexpr size_t kRecordLen = 199;
constexpr uint32_t kRecords = 300;

int RunPython(const std::string& args, std::string* out = nullptr) {
  const std::string command = std::string(PAMIRO_PYTHON) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = text;
  return rc;
}

// The number of records python3-dbf reads from a table, or -1.
long RecordsReadByDbf(const std::string& table) {
  std::string out;
  if (RunPython(std::string(PAMIRO_TOOLS) + "/read_with_dbf.py " + table,
                &out) != 0) {
    ADD_FAILURE() << out;
    return -1;
  }
  return std::strtol(out.c_str() + 3, nullptr, 10);  // "OK <n> records"
}

void PutLE32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = char(v >> (8 * i));
}
void PutLE16(std::string* bytes, size_t at, uint16_t v) {
  (*bytes)[at] = char(v);
  (*bytes)[at + 1] = char(v >> 8);
}

struct DamageCase {
  const char* label;
  const char* ledger;    // fixture
  const char* password;  // typed in the dialog; null for a plain ledger
  std::function<void(std::string* dbf, std::string* cdx)> damage;
  uint32_t records_after;  // the header's count after the repair
  const char*
      mend_line;  // a line the closing scan message must hold; null for none
};

const DamageCase kCases[] = {
    {"count too high", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE32(dbf, 4, kRecords + 7); },
     kRecords, "레코드 수: 307 → 300"},
    {"count too low", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE32(dbf, 4, kRecords - 5); },
     kRecords, "레코드 수: 295 → 300"},
    {"cut mid-record", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->resize(kHeaderLen + 250 * kRecordLen + 100);
     },
     250, "레코드 수: 300 → 250"},
    {"zero fill after a power cut", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->resize(kHeaderLen + kRecords * kRecordLen);
       dbf->append(12 * kRecordLen, '\0');
       PutLE32(dbf, 4, kRecords + 12);
     },
     kRecords, "레코드 수: 312 → 300"},
    {"junk after the end marker", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::mt19937 rng(5);
       for (int i = 0; i < 3 * int(kRecordLen); ++i)
         dbf->push_back(char(rng()));
       PutLE32(dbf, 4, kRecords - 2);
     },
     kRecords, "레코드 수: 298 → 300"},
    {"bad version byte", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[0] = 0x07; }, kRecords,
     "버전 바이트: 0x07 → 0x03"},
    {"bad type byte of a known field", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[32 + 32 * 3 + 11] = 'O'; },
     kRecords, "필드 CONT의 형식: 'O' → 'C'"},
    {"damaged name of a known field", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       (*dbf)[32 + 32 * 6 + 1] = char(0xFF);
     },
     kRecords, "필드 7번의 이름을 MIN(으)로 되살렸습니다."},
    {"missing terminator", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[32 + 32 * 8] = ' '; },
     kRecords, "필드 설명 끝 표시(0x0D)를 넣었습니다."},
    {"header length past the descriptors", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 0x1122); }, kRecords,
     "헤더 길이: 4386 → 290"},
    {"header length inside the descriptors", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 100); }, kRecords,
     "헤더 길이: 100 → 290"},
    {"index scribbled", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) {
       std::mt19937 rng(11);
       for (size_t i = 1024; i < cdx->size(); i += 3) (*cdx)[i] = char(rng());
     },
     kRecords, nullptr},
    {"index cut in half", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) { cdx->resize(cdx->size() / 2); },
     kRecords, nullptr},
    {"index zeroed", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) { cdx->assign(cdx->size(), '\0'); },
     kRecords, nullptr},
    {"index of another table", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) {
       *cdx = ReadFile(kFixtures + "xbase/keys.cdx");
     },
     kRecords, nullptr},
    {"encrypted, count past the end", "crypt/ledger-ascii.dbf", "gagyebu7",
     [](std::string* dbf, std::string*) { PutLE32(dbf, 4, kRecords + 40); },
     kRecords, "레코드 수: 340 → 300"},
    {"encrypted, records past the count", "crypt/ledger-ascii.dbf", "gagyebu7",
     [](std::string* dbf, std::string*) { PutLE32(dbf, 4, kRecords - 3); },
     kRecords, "레코드 수: 297 → 300"},
};

class LedgerDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(LedgerDamage, RepairRunsToTheEndAndTheSafetyCopyUndoesIt) {
  const DamageCase& c = GetParam();
  TempDir dir;
  std::string dbf = ReadFile(kFixtures + c.ledger);
  std::string cdx = ReadFile(kFixtures + "xbase/ledger-small.cdx");
  c.damage(&dbf, &cdx);
  WriteFile(dir.File("main.dbf"), dbf);
  if (!c.password)
    WriteFile(dir.File("main.cdx"),
              cdx);  // the fixture index is the plain ledger's
  WriteFile(dir.File("cont.dbf"), "old cont");
  WriteFile(dir.File("tong.dbf"), "old tong");

  FormHarness h(dir.path());
  if (c.password) h.ui.password_attempts.push_back(c.password);
  h.form.SpeedButton1Click();

  ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  ASSERT_EQ(h.ui.messages.size(), 3u) << h.ui.messages[0];
  if (c.mend_line) {
    EXPECT_NE(h.ui.messages[0].find(c.mend_line), std::string::npos)
        << h.ui.messages[0];
  }
  EXPECT_EQ(h.ui.messages[1], repair::kRegeneratingAux);
  EXPECT_EQ(h.ui.messages[2].rfind(repair::kRepairDone, 0), 0u);
  EXPECT_EQ(h.ui.password_dialogs, c.password ? 1 : 0);

  // The ledger's count, and readers of our own and of others' agree on it.
  const std::string repaired = ReadFile(dir.File("main.dbf"));
  ASSERT_GE(repaired.size(), 8u);
  const uint32_t count = uint8_t(repaired[4]) | uint8_t(repaired[5]) << 8 |
                         uint8_t(repaired[6]) << 16 |
                         uint32_t(uint8_t(repaired[7])) << 24;
  EXPECT_EQ(count, c.records_after);
  EXPECT_EQ(repaired.size(), dbf.size());  // nothing cut, nothing added
  if (testing::kHostToolsRun) {
    EXPECT_EQ(RecordsReadByDbf(dir.File("main.dbf")), long(c.records_after));
  }
  for (const char* stem :
       {"main", "georae", "type", "cont", "state", "who", "tong"}) {
    if (!testing::kHostToolsRun) break;
    SCOPED_TRACE(stem);
    std::string out;
    EXPECT_EQ(RunPython(std::string(PAMIRO_TOOLS) + "/cdx_check.py " +
                            dir.File(std::string(stem) + ".dbf") + " " +
                            dir.File(std::string(stem) + ".cdx"),
                        &out),
              0)
        << out;
  }

  // The safety copy the closing message names puts the damaged bytes back.
  const std::string& done = h.ui.messages[2];
  const size_t at = done.find(platform::JoinPath(dir.path(), "backup") +
                              platform::kPathSeparator);
  ASSERT_NE(at, std::string::npos) << done;
  const std::string copy = done.substr(at, done.find('\r', at) - at);
  ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
  h.ui.chosen_files.push_back(copy);
  h.form.SpeedButton2Click();
  EXPECT_TRUE(ReadFile(dir.File("main.dbf")) == dbf);
  EXPECT_EQ(ReadFile(dir.File("cont.dbf")), "old cont");
  EXPECT_EQ(ReadFile(dir.File("tong.dbf")), "old tong");
  EXPECT_FALSE(std::filesystem::exists(
      dir.File("main.cdx")));  // the restore drops stale indexes
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgerDamage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p)
                             name += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return name;
                         });

// Headers too broken to find the records: a clear message naming the part,
// the generic refusal, and not one byte changed anywhere.
TEST(LedgerDamage, HeaderTooBrokenChangesNothing) {
  struct Broken {
    const char* label;
    std::function<void(std::string*)> damage;
    const char* part;
  };
  const Broken cases[] = {
      {"file shorter than a header", [](std::string* d) { d->resize(40); },
       "파일 길이"},
      {"every descriptor gone",
       [](std::string* d) {
         std::fill(d->begin() + 32, d->begin() + 289, '\xFF');
       },
       "필드 설명"},
      {"an unknown field's descriptor damaged",
       [](std::string* d) {
         std::memcpy(d->data() + 32 + 32 * 2, "XTRA\0\0\0\0\0\0\0\x01",
                     12);  // not a ledger field
       },
       "필드 설명 3번"},
      {"records that look like nothing",
       [](std::string* d) { std::fill(d->begin() + 290, d->end(), '\0'); },
       "레코드 부분"},
  };
  for (const Broken& b : cases) {
    SCOPED_TRACE(b.label);
    TempDir dir;
    std::string dbf = ReadFile(kFixtures + "xbase/ledger-small.dbf");
    b.damage(&dbf);
    WriteFile(dir.File("main.dbf"), dbf);
    WriteFile(dir.File("cont.dbf"), "old cont");
    WriteFile(dir.File("tong.dbf"), "old tong");
    WriteFile(dir.File("main.cdx"), "old index");
    FormHarness h(dir.path());
    h.form.SpeedButton1Click();
    ASSERT_EQ(h.ui.messages.size(), 2u);
    EXPECT_NE(h.ui.messages[0].find("손상된 부분: " + std::string(b.part)),
              std::string::npos)
        << h.ui.messages[0];
    EXPECT_NE(h.ui.messages[0].find("[백업 파일 재생]"), std::string::npos);
    EXPECT_EQ(h.ui.messages[1], repair::kRepairNotRun);
    EXPECT_TRUE(ReadFile(dir.File("main.dbf")) == dbf);
    EXPECT_EQ(ReadFile(dir.File("main.cdx")), "old index");
    EXPECT_EQ(ReadFile(dir.File("cont.dbf")), "old cont");
    // Only the refusal's report, named in the message, is written.
    std::vector<std::string> written;
    for (const auto& e :
         std::filesystem::directory_iterator(dir.File("backup")))
      written.push_back(e.path().filename().string());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("repair-") &&
                written[0].ends_with(".html"))
        << written[0];
    const std::string report_path = platform::JoinPath(
        platform::JoinPath(dir.path(), "backup"), written[0]);
    EXPECT_NE(h.ui.messages[0].find("보고서에 적었습니다:\r" + report_path),
              std::string::npos)
        << h.ui.messages[0];
    const std::string report = ReadFile(report_path);
    EXPECT_NE(report.find("손상된 부분: " + std::string(b.part)),
              std::string::npos);
  }
}

// A safety copy that cannot be written stops the repair before its first
// write: the damaged ledger, its index and the auxiliary tables stay as they
// were, and the message says why.
TEST(LedgerDamage, FailedSafetyCopyChangesNothing) {
  TempDir dir;
  std::string dbf = ReadFile(kFixtures + "xbase/ledger-small.dbf");
  PutLE32(&dbf, 4, kRecords + 7);
  dbf[290 + 5 * kRecordLen] = '\0';  // a bad flag the scan would mend
  WriteFile(dir.File("main.dbf"), dbf);
  WriteFile(dir.File("main.cdx"), "old index");
  WriteFile(dir.File("cont.dbf"), "old cont");
  WriteFile(dir.File("tong.dbf"), "old tong");
  WriteFile(dir.File("backup"), "a file where the backup folder belongs");
  FormHarness h(dir.path());
  h.form.SpeedButton1Click();
  ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  ASSERT_EQ(h.ui.messages.size(), 2u);
  EXPECT_EQ(
      h.ui.messages[0].rfind(
          "치료 전에 안전 사본을 만들지 못하여 아무 파일도 바꾸지 않았습니다.",
          0),
      0u)
      << h.ui.messages[0];
  EXPECT_EQ(h.ui.messages[1], repair::kRepairNotRun);
  EXPECT_TRUE(ReadFile(dir.File("main.dbf")) == dbf);
  EXPECT_EQ(ReadFile(dir.File("main.cdx")), "old index");
  EXPECT_EQ(ReadFile(dir.File("cont.dbf")), "old cont");
  EXPECT_EQ(ReadFile(dir.File("tong.dbf")), "old tong");
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));
}

}  // namespace
}  // namespace pamiro::app
