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
#include "repair/repair_report.h"
#include "repair/repair_workflow.h"
#include "support/byte_patch.h"
#include "support/dbf_image.h"
#include "support/host_tools.h"
#include "support/ledger_edit.h"
#include "support/reference_ledger.h"
#include "support/run_python.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kFixtures = std::string(PAMIRO_TESTDATA) + "/fixtures/";

using testing::RunPython;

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

// Rows of a one-field table (a 20-byte name), as many bytes as `n`.
std::string OneFieldTableRows(size_t n) {
  std::string rows;
  for (int r = 0; rows.size() < n; ++r) {
    std::string name = "shop " + std::to_string(r) + " 가나다";
    name.resize(20, ' ');
    rows += " " + name;
  }
  rows.resize(n);
  return rows;
}

using pamiro::testing::PutLE16;
using pamiro::testing::PutLE32;

uint32_t LE32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
  return v;
}
uint16_t LE16At(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// An engine that counts a shared table's records from the file's size sees
// the header's count: past the counted records there is the end marker and
// at most a partial record.
void ExpectReadersAgreeOnTheCount(const std::string& repaired) {
  ASSERT_GE(repaired.size(), 32u);
  const uint64_t hl = LE16At(repaired, 8), rl = LE16At(repaired, 10);
  ASSERT_GT(rl, 0u);
  ASSERT_GE(repaired.size(), hl);
  EXPECT_EQ((repaired.size() - hl) / rl, LE32At(repaired, 4));
}

// The undamaged plain ledger whose records the fixture holds.
std::string PlainRecordsOf(const std::string& ledger) {
  return ReadFile(kFixtures + (ledger.rfind("crypt/", 0) == 0
                                   ? "crypt/ledger-plain.dbf"
                                   : ledger));
}

// Every record the damage left whole is in the repaired ledger at its own
// number, byte for byte (decrypted, for an encrypted ledger): live if it was.
void ExpectIntactRecordsKept(const std::string& ledger,
                             const std::string& damaged,
                             const std::string& repaired) {
  const std::string original = ReadFile(kFixtures + ledger);
  const std::string plain = PlainRecordsOf(ledger);
  int kept = 0;
  for (uint32_t r = 0; r < testing::kLedgerRecords; ++r) {
    const size_t at = testing::kLedgerHeaderLen + r * testing::kLedgerRecordLen;
    // A record moved by a byte lost or doubled before it is intact too.
    bool intact = false;
    for (int moved : {0, -1, 1}) {
      const size_t from = size_t(int64_t(at) + moved);
      intact =
          intact || (from + testing::kLedgerRecordLen <= damaged.size() &&
                     damaged.compare(from, testing::kLedgerRecordLen, original,
                                     at, testing::kLedgerRecordLen) == 0);
    }
    if (!intact) continue;
    SCOPED_TRACE("record " + std::to_string(r + 1));
    ASSERT_LE(at + testing::kLedgerRecordLen, repaired.size());
    EXPECT_EQ(repaired.substr(at, testing::kLedgerRecordLen),
              plain.substr(at, testing::kLedgerRecordLen));
    ++kept;
  }
  EXPECT_GT(kept, 0);
}

// A live record holds something besides blanks and the neutral values.
void ExpectNoLiveRecordOfNothing(const std::string& repaired) {
  static const size_t kWidths[] = {8, 30, 30, 40, 30, 30, 15, 15};
  static const char kTypes[] = "DCCCCCNN";
  const uint64_t hl = LE16At(repaired, 8);
  const uint32_t count = LE32At(repaired, 4);
  for (uint32_t r = 0; r < count; ++r) {
    const size_t at = hl + size_t(r) * testing::kLedgerRecordLen;
    if (at + testing::kLedgerRecordLen > repaired.size() || repaired[at] != ' ')
      continue;
    bool something = false, blank = true;
    size_t pos = at + 1;
    for (size_t f = 0; f < 8; ++f) {
      const std::string field = repaired.substr(pos, kWidths[f]);
      pos += kWidths[f];
      const std::string neutral = kTypes[f] == 'N' ? std::string(13, ' ') + "-1"
                                  : kTypes[f] == 'C'
                                      ? "???" + std::string(kWidths[f] - 3, ' ')
                                      : std::string(8, ' ');
      if (field.find_first_not_of(' ') != std::string::npos) blank = false;
      if (field != neutral && field != std::string(kWidths[f], ' '))
        something = true;
    }
    EXPECT_TRUE(something || blank) << "record " << r + 1 << " is live and "
                                    << "holds only neutral values";
  }
}

// A sector of another file's bytes: a letter's prose, over and over.
void OverwriteWithProse(std::string* bytes, size_t from, size_t n) {
  const std::string prose =
      "Dear Mr. Park, thank you for your letter. The parcel arrived on Monday "
      "and the invoice is enclosed with this reply. We would be glad to hear "
      "from you again about the spring order. With kind regards, ";
  for (size_t i = 0; i < n; ++i) (*bytes)[from + i] = prose[i % prose.size()];
}

constexpr size_t kSector = 4096;
const char* const kEmptiedLine =
    "읽을 내용이 없는 레코드를 삭제 표시하였습니다:";
const char* const kRebuiltLine =
    "손상된 헤더를 장부의 필드 목록에 따라 새로 만들었습니다 (찾은 레코드 "
    "300개).";

struct DamageCase {
  const char* label;
  const char* ledger;    // fixture
  const char* password;  // typed in the dialog; null for a plain ledger
  std::function<void(std::string* dbf, std::string* cdx)> damage;
  uint32_t records_after;  // the header's count after the repair
  const char*
      mend_line;  // a line the closing scan message must hold; null for none
  // python3-dbf reads the ledger: it takes a character width from byte 16
  // alone, so a wider field is beyond it.
  bool dbf_reads_it = true;
  // The ledger's own layout, 199-byte records from byte 290: the checks of
  // intact and emptied records read them there.
  bool ledger_layout = true;
};

const DamageCase kCases[] = {
    {"count too high", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       PutLE32(dbf, 4, testing::kLedgerRecords + 7);
     },
     testing::kLedgerRecords, "레코드 수: 307 → 300"},
    {"count too low", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       PutLE32(dbf, 4, testing::kLedgerRecords - 5);
     },
     testing::kLedgerRecords, "레코드 수: 295 → 300"},
    {"cut mid-record", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->resize(testing::kLedgerHeaderLen + 250 * testing::kLedgerRecordLen +
                   100);
     },
     250, "레코드 수: 300 → 250"},
    {"zero fill after a power cut", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->resize(testing::kLedgerHeaderLen +
                   testing::kLedgerRecords * testing::kLedgerRecordLen);
       dbf->append(12 * testing::kLedgerRecordLen, '\0');
       PutLE32(dbf, 4, testing::kLedgerRecords + 12);
     },
     testing::kLedgerRecords, "레코드 수: 312 → 300"},
    {"junk after the end marker", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::mt19937 rng(5);
       for (int i = 0; i < 3 * int(testing::kLedgerRecordLen); ++i)
         dbf->push_back(char(rng()));
       PutLE32(dbf, 4, testing::kLedgerRecords - 2);
     },
     testing::kLedgerRecords, "레코드 수: 298 → 300"},
    {"bad version byte", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[0] = 0x07; },
     testing::kLedgerRecords, "버전 바이트: 0x07 → 0x03"},
    {"bad type byte of a known field", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[32 + 32 * 3 + 11] = 'O'; },
     testing::kLedgerRecords, "필드 CONT의 형식: 'O' → 'C'"},
    {"damaged name of a known field", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       (*dbf)[32 + 32 * 6 + 1] = char(0xFF);
     },
     testing::kLedgerRecords, "필드 7번의 이름을 MIN(으)로 되살렸습니다."},
    {"missing terminator", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[32 + 32 * 8] = ' '; },
     testing::kLedgerRecords, "필드 설명 끝 표시(0x0D)를 넣었습니다."},
    {"header length past the descriptors", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 0x1122); },
     testing::kLedgerRecords, "헤더 길이: 4386 → 290"},
    {"header length inside the descriptors", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 100); },
     testing::kLedgerRecords, "헤더 길이: 100 → 290"},
    {"zeroed sector in the middle", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin() + 5 * kSector, dbf->begin() + 6 * kSector, '\0');
     },
     testing::kLedgerRecords, kEmptiedLine},
    {"another file's bytes in a sector", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       OverwriteWithProse(dbf, 3 * kSector, kSector);
     },
     testing::kLedgerRecords, kEmptiedLine},
    {"zeroed sector at the end", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin() + 14 * kSector, dbf->end(), '\0');
     },
     287, "레코드 수: 300 → 287"},
    {"last counted records zeroed", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin() + testing::kLedgerHeaderLen +
                     295 * testing::kLedgerRecordLen,
                 dbf->begin() + testing::kLedgerHeaderLen +
                     300 * testing::kLedgerRecordLen,
                 '\0');
     },
     295, "레코드 수: 300 → 295"},
    {"zero fill after the end marker", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->append(3 * testing::kLedgerRecordLen, '\0');
     },
     testing::kLedgerRecords,
     "레코드 뒤의 597 바이트 (레코드 3 개 길이)를 파일 끝에서"},
    {"zeroed sector at the start", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin(), dbf->begin() + kSector, '\0');
     },
     testing::kLedgerRecords, kRebuiltLine},
    {"header and descriptors zeroed", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin(), dbf->begin() + testing::kLedgerHeaderLen, '\0');
     },
     testing::kLedgerRecords, kRebuiltLine},
    {"every descriptor gone", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin() + 32, dbf->begin() + 289, '\xFF');
     },
     testing::kLedgerRecords, kRebuiltLine},
    {"one byte lost in the middle", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->erase(
           testing::kLedgerHeaderLen + 150 * testing::kLedgerRecordLen + 100,
           1);
     },
     testing::kLedgerRecords,
     "레코드 152번부터 1 바이트 밀려 있던 레코드를 제자리로"},
    {"one byte lost near the start", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->erase(
           testing::kLedgerHeaderLen + 19 * testing::kLedgerRecordLen + 150, 1);
     },
     testing::kLedgerRecords, "바이트 밀려 있던 레코드를 제자리로"},
    {"one byte doubled in the middle", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       const size_t at =
           testing::kLedgerHeaderLen + 150 * testing::kLedgerRecordLen + 30;
       dbf->insert(at, 1, (*dbf)[at]);
     },
     testing::kLedgerRecords,
     "레코드 152번부터 1 바이트 밀려 있던 레코드를 제자리로"},
    {"index scribbled", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) {
       std::mt19937 rng(11);
       for (size_t i = 1024; i < cdx->size(); i += 3) (*cdx)[i] = char(rng());
     },
     testing::kLedgerRecords, nullptr},
    {"index cut in half", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) { cdx->resize(cdx->size() / 2); },
     testing::kLedgerRecords, nullptr},
    {"index zeroed", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) { cdx->assign(cdx->size(), '\0'); },
     testing::kLedgerRecords, nullptr},
    {"index of another table", "xbase/ledger-small.dbf", nullptr,
     [](std::string*, std::string* cdx) {
       *cdx = ReadFile(kFixtures + "xbase/keys.cdx");
     },
     testing::kLedgerRecords, nullptr},
    // A stated header length one byte short, a record and 57 bytes long, one
    // record long, and past every record: the records say where they start.
    {"header length one short", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 289); },
     testing::kLedgerRecords, "헤더 길이: 289 → 290"},
    {"header length 546", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 546); },
     testing::kLedgerRecords, "헤더 길이: 546 → 290"},
    {"header length a record too long", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 489); },
     testing::kLedgerRecords, "헤더 길이: 489 → 290"},
    {"header length past every record", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { PutLE16(dbf, 8, 59938); },
     testing::kLedgerRecords, "헤더 길이: 59938 → 290"},
    // 0x0D where a descriptor's name starts: the widths before it do not
    // fill the record, so it is no terminator.
    {"terminator byte in CONT's name", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[32 + 32 * 3] = 0x0D; },
     testing::kLedgerRecords, "필드 4번의 이름을 CONT(으)로 되살렸습니다."},
    {"terminator byte in MOUT's name", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) { (*dbf)[32 + 32 * 7] = 0x0D; },
     testing::kLedgerRecords, "필드 8번의 이름을 MOUT(으)로 되살렸습니다."},
    // Five widths seem to fill the record once GDATE reads 38 bytes wide:
    // the ledger's list says 8, and MIN is found by its place.
    {"GDATE 38 wide and MIN renamed", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       (*dbf)[32 + 16] = 38;
       (*dbf)[32 + 32 * 6] = 'c';
     },
     testing::kLedgerRecords, "필드 GDATE의 길이: 38 → 8"},
    // GDATE 9 wide and a record length that fits it: the ledger's own list
    // says a date is 8 wide, and the records confirm the list.
    {"GDATE 9 wide with a record length to match", "xbase/ledger-small.dbf",
     nullptr,
     [](std::string* dbf, std::string*) {
       (*dbf)[32 + 16] = 9;
       PutLE16(dbf, 10, testing::kLedgerRecordLen + 1);
     },
     testing::kLedgerRecords, "레코드 길이: 200 → 199"},
    {"blanks past the count, end marker lost", "xbase/ledger-small.dbf",
     nullptr,
     [](std::string* dbf, std::string*) {
       dbf->pop_back();
       dbf->append(3 * testing::kLedgerRecordLen, ' ');
     },
     testing::kLedgerRecords, nullptr},
    {"another table's rows past the count", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       dbf->pop_back();
       *dbf += OneFieldTableRows(4 * testing::kLedgerRecordLen) + '\x1A';
     },
     testing::kLedgerRecords, nullptr},
    // Not damage: a ledger with a 300-byte character field before MIN and
    // MOUT, its width's high byte in byte 17 as the engine reads it.
    {"character field wider than 255", "xbase/ledger-small.dbf", nullptr,
     [](std::string* dbf, std::string*) {
       *dbf = testing::WithField(*dbf, 6, "MEMO", 'C', 300, [](size_t r) {
         return "note " + std::to_string(r) + std::string(260, 'x') + "end";
       });
     },
     testing::kLedgerRecords, nullptr, false, false},
    {"encrypted, count past the end", "crypt/ledger-ascii.dbf", "gagyebu7",
     [](std::string* dbf, std::string*) {
       PutLE32(dbf, 4, testing::kLedgerRecords + 40);
     },
     testing::kLedgerRecords, "레코드 수: 340 → 300"},
    {"encrypted, records past the count", "crypt/ledger-ascii.dbf", "gagyebu7",
     [](std::string* dbf, std::string*) {
       PutLE32(dbf, 4, testing::kLedgerRecords - 3);
     },
     testing::kLedgerRecords, "레코드 수: 297 → 300"},
    {"encrypted, zeroed sector in the middle", "crypt/ledger-ascii.dbf",
     "gagyebu7",
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin() + 7 * kSector, dbf->begin() + 8 * kSector, '\0');
     },
     testing::kLedgerRecords, kEmptiedLine},
    {"encrypted, one byte lost in the middle", "crypt/ledger-ascii.dbf",
     "gagyebu7",
     [](std::string* dbf, std::string*) {
       dbf->erase(
           testing::kLedgerHeaderLen + 200 * testing::kLedgerRecordLen + 120,
           1);
     },
     testing::kLedgerRecords,
     "레코드 202번부터 1 바이트 밀려 있던 레코드를 제자리로"},
    {"encrypted, zeroed sector at the start", "crypt/ledger-ascii.dbf",
     "gagyebu7",
     [](std::string* dbf, std::string*) {
       std::fill(dbf->begin(), dbf->begin() + kSector, '\0');
     },
     testing::kLedgerRecords, kRebuiltLine},
};

// The two numbers of "N 개 레코드의 M 개 부분" in a text, or {0, 0}.
std::pair<long, long> RecordsAndParts(const std::string& text) {
  const std::string records = " 개 레코드의 ";
  const size_t at = text.find(records);
  if (at == std::string::npos) return {0, 0};
  size_t start = at;
  while (start > 0 && std::isdigit(uint8_t(text[start - 1]))) --start;
  size_t parts = at + records.size();
  while (parts < text.size() && !std::isdigit(uint8_t(text[parts]))) ++parts;
  return {std::strtol(text.c_str() + start, nullptr, 10),
          std::strtol(text.c_str() + parts, nullptr, 10)};
}

// The number after `label` in a text, or -1.
long CountAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// The scan's box, the closing message and the report count alike: the
// records and parts mended, the entries left to correct, the records emptied;
// and a repair that mended no record says no "0 개".
void ExpectBoxAndReportAgree(const std::vector<std::string>& messages) {
  const std::string& scan = messages[0];
  const std::string& done = messages[2];
  const std::string said = "보고서에 적었습니다:\r";
  const size_t at = done.find(said);
  if (at == std::string::npos) {
    EXPECT_EQ(RecordsAndParts(scan).first, 0) << "mends without a report";
    return;
  }
  const std::string html = ReadFile(done.substr(at + said.size()));
  const auto [records, parts] = RecordsAndParts(scan);
  EXPECT_EQ(RecordsAndParts(html), std::make_pair(records, parts));
  EXPECT_EQ(html.find(" 0 개"), std::string::npos);
  // Entries holding a neutral value: the report's rows that mark one.
  long marked = 0;
  const size_t entries =
      html.find(std::string("<h2>") + repair::kEntriesTitle + " (");
  const size_t entries_end = html.find("</table>", entries);
  for (size_t tr = html.find("<tr><td", entries);
       entries != std::string::npos && tr < entries_end;
       tr = html.find("<tr><td", tr + 1)) {
    const std::string row = html.substr(tr, html.find("</tr>", tr) - tr);
    if (row.find("<mark>") != std::string::npos) ++marked;
  }
  const long to_correct = CountAfter(done, "빈 날짜가 들어간 거래 ");
  EXPECT_EQ(std::max(to_correct, 0L), marked) << done;
  EXPECT_EQ(CountAfter(html, "그중 거래 "), to_correct);
  // Records emptied: the box's line and the report's sentence.
  const long emptied =
      CountAfter(scan, "읽을 내용이 없는 레코드를 삭제 표시하였습니다:\r");
  EXPECT_EQ(CountAfter(html, "내용이 남아 있지 않은 레코드 "), emptied);
  // Every index the report lists has its tags.
  EXPECT_EQ(html.find("<td data-label=\"태그\"></td>"), std::string::npos);
}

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
  ExpectBoxAndReportAgree(h.ui.messages);
  if (c.password)
    EXPECT_NE(h.ui.messages[2].find(repair::kStoredWithoutPassword),
              std::string::npos);

  // The ledger's count, and readers of our own and of others' agree on it.
  const std::string repaired = ReadFile(dir.File("main.dbf"));
  ASSERT_GE(repaired.size(), 8u);
  const uint32_t count = uint8_t(repaired[4]) | uint8_t(repaired[5]) << 8 |
                         uint8_t(repaired[6]) << 16 |
                         uint32_t(uint8_t(repaired[7])) << 24;
  EXPECT_EQ(count, c.records_after);
  ExpectReadersAgreeOnTheCount(repaired);
  if (c.ledger_layout) {
    ExpectIntactRecordsKept(c.ledger, dbf, repaired);
    ExpectNoLiveRecordOfNothing(repaired);
  } else {
    // A table of another layout, sound past its header: the repair keeps
    // all its record bytes, wherever the damaged header said they were.
    const size_t start = uint8_t(repaired[8]) | uint8_t(repaired[9]) << 8;
    EXPECT_TRUE(repaired.compare(start, std::string::npos, dbf, start,
                                 std::string::npos) == 0)
        << "record bytes changed";
  }
  if (testing::kHostToolsRun && c.dbf_reads_it) {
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
      {"header and descriptors zeroed, a field the ledger does not have",
       [](std::string* d) {
         std::vector<testing::ImageField> fields = {
             {"GDATE", 'D', 8}, {"GEORAE", 'C', 30}, {"TYPE", 'C', 30},
             {"CONT", 'C', 40}, {"STATE", 'C', 30},  {"WHO", 'C', 30},
             {"MIN", 'N', 15},  {"MOUT", 'N', 15},   {"MEMO2", 'C', 10}};
         std::vector<std::string> records;
         for (uint32_t r = 0; r < 40; ++r) {
           records.push_back(d->substr(testing::kLedgerHeaderLen +
                                           r * testing::kLedgerRecordLen,
                                       testing::kLedgerRecordLen) +
                             "note      ");
         }
         *d = testing::DbfImage(fields, records);
         std::fill(d->begin(), d->begin() + 32 + 32 * 9 + 2, '\0');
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
      // Under the header's layout two records in three would be rewritten:
      // that is a wrong layout, not a ledger to repair.
      {"most records fail under the header's layout",
       [](std::string* d) {
         for (size_t r = 0; r < testing::kLedgerRecords; ++r)
           if (r % 3 != 0)
             (*d)[testing::kLedgerHeaderLen + r * testing::kLedgerRecordLen +
                  169] = 'x';
       },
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
    EXPECT_NE(h.ui.messages[0].find("파일은 바꾸지 않았습니다.\r백업 파일이 "
                                    "있으면 [백업 파일 재생]으로 그 파일을 "
                                    "재생할 수 있습니다."),
              std::string::npos)
        << h.ui.messages[0];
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
  PutLE32(&dbf, 4, testing::kLedgerRecords + 7);
  dbf[290 + 5 * testing::kLedgerRecordLen] =
      '\0';  // a bad flag the scan would mend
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
