// Kill tests of the three buttons that change the data directory: the repair,
// the backup restore and the index reset each run in a helper process
// (kill_helper.cpp) that is ended with SIGKILL at moments spread over its
// phases. After every kill nothing may be lost, and pressing the button again
// must finish the work:
//  - the repair: the ledger keeps its length and every byte is either as it
//    was or as a whole repair leaves it; the safety copy in backup/, when one
//    was completed, holds the ledger as it was; a second repair reaches
//    exactly the state one uninterrupted repair reaches (the same bytes in
//    every table, the same entries in every tag of every index);
//  - the restore: each file of the restore set is wholly old or wholly new,
//    and a second restore completes and leaves no temporary file;
//  - the index reset: each index file is there unchanged or gone, nothing
//    else is touched, and a second reset ends with its success message.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/kill_process.h"
#include "data/restore_backup.h"
#include "engine/cdx/index_file.h"
#include "engine/dbf/dbf_header.h"
#include "engine/table/tag_key.h"
#include "form_harness.h"
#include "maintenance/index_reset.h"
#include "repair/repair_workflow.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using testing::FormHarness;
using testing::HelperRun;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

#ifdef PAMIRO_KILL_SMALL
constexpr int kRecords = 12000;
#else
constexpr int kRecords = 100000;
#endif
constexpr int kMissingFromCount = 3;  // records the header's count leaves out
constexpr size_t kHeaderLen = 32 + 32 * 8 + 2;
constexpr size_t kRecordLen = 199;

using Files = std::map<std::string, std::string>;  // name -> bytes or digest

// ---------------------------------------------------------------------------
// Files and folders.

Files ReadFolder(const std::string& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file())
      files[e.path().filename().string()] = ReadFile(e.path().string());
  }
  return files;
}

void WriteFolder(const std::string& dir, const Files& files) {
  for (const auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
}

// The names where two folders differ, for the failure message.
std::string Differences(const Files& got, const Files& want) {
  std::string out;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end())
      out += " missing:" + name;
    else if (it->second != bytes)
      out += " differs:" + name;
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) out += " extra:" + name;
  }
  return out;
}

std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

uint32_t CountOf(const std::string& dbf) {
  return uint8_t(dbf[4]) | uint8_t(dbf[5]) << 8 | uint8_t(dbf[6]) << 16 |
         uint32_t(uint8_t(dbf[7])) << 24;
}

void PutCount(std::string* dbf, uint32_t n) {
  for (int i = 0; i < 4; ++i) (*dbf)[4 + i] = char(n >> (8 * i));
}

// A household ledger: dates rising day by day, a few hundred shops, a few
// dozen types with their contents, a dozen states, a few people.
std::string LedgerBytes(int records) {
  const int widths[] = {8, 30, 30, 40, 30, 30, 15, 15};
  const char* names[] = {"GDATE", "GEORAE", "TYPE", "CONT",
                         "STATE", "WHO",    "MIN",  "MOUT"};
  const char types[] = {'D', 'C', 'C', 'C', 'C', 'C', 'N', 'N'};
  std::string out(kHeaderLen, '\0');
  out[0] = 3;
  PutCount(&out, uint32_t(records));
  out[8] = char(kHeaderLen & 0xFF);
  out[9] = char(kHeaderLen >> 8);
  out[10] = char(kRecordLen);
  size_t offset = 1;
  for (int f = 0; f < 8; ++f) {
    std::snprintf(&out[32 + 32 * f], 11, "%s", names[f]);
    out[32 + 32 * f + 11] = types[f];
    out[32 + 32 * f + 12] = char(offset);
    out[32 + 32 * f + 16] = char(widths[f]);
    offset += size_t(widths[f]);
  }
  out[32 + 32 * 8] = 0x0D;
  out.reserve(kHeaderLen + size_t(records) * kRecordLen + 1);
  std::mt19937 rng(7);
  for (int r = 0; r < records; ++r) {
    const int day = r / 40;
    char date[9];
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + day / 336,
                  1 + (day / 28) % 12, 1 + day % 28);
    const int type = int(rng() % 40);
    out += ' ';
    out += date;
    out += Padded("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
    out += Padded("\xC1\xBE\xB7\xF9" + std::to_string(type), 30);
    out += Padded(
        "\xB3\xBB\xBF\xEB" + std::to_string(type * 100 + int(rng() % 80)), 40);
    out += Padded("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
    out += Padded("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
    char amounts[31];
    std::snprintf(amounts, sizeof amounts, "%15d%15d",
                  type < 5 ? int(rng() % 900000) : 0,
                  type < 5 ? 0 : int(rng() % 90000));
    out += amounts;
  }
  out += '\x1A';
  return out;
}

// Damage spread over the ledger, so that a scan killed halfway has repaired
// some of it and not the rest: a bad amount, a bad date, a bad deletion flag,
// a control byte in a text, letters in an amount.
void DamageRecords(std::string* dbf) {
  struct Hit {
    int percent;
    size_t offset;  // in the record
    std::string bytes;
  } hits[] = {
      {10, 169, "      12x45    "}, {33, 1, "19991340"}, {50, 0, "X"},
      {67, 9, "\x01\x02"},          {90, 184, "abc"},
  };
  for (const Hit& h : hits) {
    const size_t rec = size_t(kRecords) * size_t(h.percent) / 100;
    dbf->replace(kHeaderLen + rec * kRecordLen + h.offset, h.bytes.size(),
                 h.bytes);
  }
}

// Each tag of an index file: its definition and a digest of its entries in
// order, so that two files with different page layouts but the same order
// compare equal. The key types come from the table beside the index, as the
// table layer finds them.
std::string IndexDigest(const std::string& cdx_path) {
  const std::string dbf_path = cdx_path.substr(0, cdx_path.size() - 4) + ".dbf";
  const std::string table = ReadFile(dbf_path);
  auto layout =
      engine::ParseDbfHeader(reinterpret_cast<const uint8_t*>(table.data()),
                             table.size(), table.size());
  if (!layout.ok()) return "table unreadable: " + layout.status().message();
  const std::string blank(layout->record_len, ' ');
  auto index = cdx::IndexFile::Open(platform::FileSystem::Default(), cdx_path);
  if (!index.ok()) return "unreadable: " + index.status().message();
  std::string out;
  for (int n = 1; n <= (*index)->tag_count(); ++n) {
    const cdx::TagInfo& info = (*index)->tag(n);
    out += info.name + " " + info.key_expr + " for:" + info.for_expr +
           (info.unique ? " unique" : "") +
           (info.descending ? " descending" : "");
    auto compiled = engine::CompileTagKey(info, *layout, blank);
    if (!compiled.ok()) {
      out += " does not compile: " + compiled.status().message() + "\n";
      continue;
    }
    if (Status typed = (*index)->SetKeyType(n, compiled->type); !typed.ok()) {
      out += " key type not set: " + typed.message() + "\n";
      continue;
    }
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* p, size_t len) {
      for (size_t i = 0; i < len; ++i) {
        hash ^= static_cast<const uint8_t*>(p)[i];
        hash *= 1099511628211ull;
      }
    };
    size_t entries = 0;
    auto cursor = (*index)->NewCursor(n);
    Status s = cursor->First();
    while (s.ok() && cursor->valid()) {
      const std::string_view key = cursor->key();
      const uint32_t recno = cursor->recno();
      mix(key.data(), key.size());
      mix(&recno, sizeof recno);
      ++entries;
      s = cursor->Next();
    }
    if (!s.ok()) {
      out += " unreadable: " + s.message() + "\n";
      continue;
    }
    char line[64];
    std::snprintf(line, sizeof line, " %zu entries %016llx\n", entries,
                  static_cast<unsigned long long>(hash));
    out += line;
  }
  return out;
}

// The data directory as the repair leaves it, backup/ aside: the bytes of
// every file but the indexes, and each index's tags and their orders.
Files RepairState(const std::string& dir) {
  Files files = ReadFolder(dir);
  for (auto& [name, bytes] : files) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".cdx")
      bytes = IndexDigest(dir + "/" + name);
  }
  return files;
}

// The completed safety copies in backup/ (the temporary names end in .tmp).
std::vector<std::string> SafetyCopies(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir + "/backup")) return out;
  for (const auto& e : fs::directory_iterator(dir + "/backup")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("repair-", 0) == 0 && e.path().extension() == ".zip")
      out.push_back(e.path().string());
  }
  return out;
}

std::optional<std::string> ZipEntry(const std::string& archive,
                                    const char* name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!z) return std::nullopt;
  std::optional<std::string> out;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
      std::string bytes(size_t(st.size), '\0');
      if (zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size))
        out = std::move(bytes);
      zip_fclose(f);
    }
  }
  zip_discard(z);
  return out;
}

double Millis(HelperRun::Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// ---------------------------------------------------------------------------
// The repair.

// Where a kill is aimed: a wait for a line of the helper and a delay after
// it, or a pause of the helper before one change of the file system.
using Match = std::function<bool(const std::string&)>;
// The nth line that `match` accepts.
struct Marker {
  Match match;
  int nth = 1;
};
struct Aim {
  std::string phase;
  Marker after;
  microseconds delay{0};
  long pause_op = 0;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

class RepairKill : public ::testing::Test {
 protected:
  // The start state, the state one uninterrupted repair reaches from it, and
  // the helper's lines of an uninterrupted run, with their times.
  static void SetUpTestSuite() {
    start_ = new Files;
    reference_ = new Files;
    trace_ = new std::vector<HelperRun::Line>;
    TempDir dir;
    // A ledger with the index a repair leaves, then damaged.
    WriteFile(dir.File("main.dbf"), LedgerBytes(kRecords));
    WriteFile(dir.File("cont.dbf"), "");
    WriteFile(dir.File("tong.dbf"), "");
    {
      FormHarness h(dir.path());
      h.form.SpeedButton1Click();
      ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
    }
    fs::remove_all(dir.File("backup"));
    std::string ledger = ReadFile(dir.File("main.dbf"));
    ASSERT_TRUE(fs::exists(dir.File("main.cdx")));
    DamageRecords(&ledger);
    PutCount(&ledger, kRecords - kMissingFromCount);
    WriteFile(dir.File("main.dbf"), ledger);
    *start_ = ReadFolder(dir.path());

    TempDir ref;
    WriteFolder(ref.path(), *start_);
    {
      FormHarness h(ref.path());
      h.form.SpeedButton1Click();
      ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
      ASSERT_EQ(h.ui.messages.size(), 3u);
      ASSERT_NE(h.ui.messages[0].find(std::to_string(kRecords)),
                std::string::npos)
          << h.ui.messages[0];
    }
    fs::remove_all(ref.File("backup"));
    *reference_ = RepairState(ref.path());
    for (const auto& [name, digest] : *reference_) {
      ASSERT_EQ(digest.find("unreadable"), std::string::npos)
          << name << ": " << digest;
    }
    ASSERT_EQ(std::count((*reference_)["main.cdx"].begin(),
                         (*reference_)["main.cdx"].end(), '\n'),
              5)
        << (*reference_)["main.cdx"];
    ASSERT_EQ(CountOf((*reference_)["main.dbf"]), uint32_t(kRecords));

    TempDir traced;
    WriteFolder(traced.path(), *start_);
    HelperRun run({KILL_HELPER, "repair", traced.path()});
    ASSERT_TRUE(run.started());
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    *trace_ = run.lines();
    ASSERT_EQ(RepairState(traced.path()).size(), reference_->size() + 0);
  }
  static void TearDownTestSuite() {
    delete start_;
    delete reference_;
    delete trace_;
  }

  // The time of the first line of the trace from `from` on that `match`
  // accepts; its index in *where.
  static HelperRun::Clock::time_point TraceTime(const Marker& m,
                                                size_t from = 0,
                                                size_t* where = nullptr) {
    int seen = 0;
    for (size_t i = from; i < trace_->size(); ++i) {
      if (m.match((*trace_)[i].text) && ++seen == m.nth) {
        if (where) *where = i;
        return (*trace_)[i].at;
      }
    }
    ADD_FAILURE() << "no such line in the trace";
    return {};
  }
  static Marker Is(const std::string& text, int nth = 1) {
    return {[text](const std::string& l) { return l == text; }, nth};
  }
  static Marker Begins(const std::string& text, int nth = 1) {
    return {[text](const std::string& l) { return StartsWith(l, text); }, nth};
  }
  // The number of an op line.
  static long OpNumber(const std::string& line) {
    return std::strtol(line.c_str() + 3, nullptr, 10);
  }

  // `count` timed aims spread evenly over the phase from the first line
  // `begin` accepts to the first line after it that `end` accepts, each at a
  // random point of its slot.
  static std::vector<Aim> Spread(const std::string& phase, const Marker& begin,
                                 const Marker& end, int count) {
    size_t at = 0;
    const auto t0 = TraceTime(begin, 0, &at);
    const auto t1 = TraceTime({end.match, 1}, at + 1);
    std::mt19937 rng(std::random_device{}());
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    std::vector<Aim> aims;
    for (int k = 0; k < count; ++k) {
      const auto delay = std::chrono::duration_cast<microseconds>(
          (t1 - t0) * ((k + jitter(rng)) / count));
      aims.push_back({phase, begin, delay, 0});
    }
    return aims;
  }

  // Up to `count` pauses before the ops whose lines lie after the first line
  // `begin` accepts and before the first line after it that `end` accepts,
  // spread evenly over them.
  static std::vector<Aim> Pauses(const std::string& phase, const Marker& begin,
                                 const Marker& end, size_t count) {
    size_t first = 0, last = 0;
    TraceTime(begin, 0, &first);
    TraceTime({end.match, 1}, first + 1, &last);
    std::vector<long> ops;
    for (size_t i = first + 1; i < last; ++i) {
      if (StartsWith((*trace_)[i].text, "op "))
        ops.push_back(OpNumber((*trace_)[i].text));
    }
    std::vector<Aim> aims;
    if (ops.empty()) {
      ADD_FAILURE() << phase << ": no change of the file system";
      return aims;
    }
    count = std::min(count, ops.size());
    for (size_t k = 0; k < count; ++k) {
      const size_t pick = count == 1 ? 0 : k * (ops.size() - 1) / (count - 1);
      aims.push_back({phase, {}, microseconds(0), ops[pick]});
    }
    return aims;
  }

  // One kill at `aim`, the checks of what it left, a second repair, and the
  // comparison with one uninterrupted repair.
  void KillAndRepairAgain(const Aim& aim) {
    const std::string where =
        aim.phase + (aim.pause_op
                         ? " before op " + std::to_string(aim.pause_op)
                         : " at " + std::to_string(aim.delay.count()) + " us");
    SCOPED_TRACE(where);
    TempDir dir;
    WriteFolder(dir.path(), *start_);
    std::vector<std::string> args = {KILL_HELPER, "repair", dir.path()};
    if (aim.pause_op) args.push_back(std::to_string(aim.pause_op));
    bool finished = false;
    {
      HelperRun run(args);
      ASSERT_TRUE(run.started());
      if (aim.pause_op) {
        ASSERT_TRUE(run.WaitForLine("paused"));
      } else {
        int seen = 0;
        ASSERT_TRUE(run.WaitFor([&](const std::string& l) {
          return aim.after.match(l) && ++seen == aim.after.nth;
        }));
        std::this_thread::sleep_for(aim.delay);
      }
      run.Kill();
      const int status = run.Wait();
      finished = !WIFSIGNALED(status);
      for (const auto& l : run.lines()) finished |= l.text == "done";
    }
    ++kills_;
    if (finished) ++finished_before_kill_;

    // The ledger: the same length, and every byte as it was or as a whole
    // repair leaves it, so no record is lost or torn.
    const std::string& before = start_->at("main.dbf");
    const std::string& after = reference_->at("main.dbf");
    const std::string now = ReadFile(dir.File("main.dbf"));
    ASSERT_EQ(now.size(), before.size());
    for (size_t i = 0; i < now.size(); ++i) {
      ASSERT_TRUE(now[i] == before[i] || now[i] == after[i])
          << "ledger byte " << i << " is neither old nor repaired";
    }
    EXPECT_GE(CountOf(now), uint32_t(kRecords - kMissingFromCount));

    if (getenv("KILL_TRACE"))
      std::printf("%s: main.cdx %s\n", where.c_str(),
                  fs::exists(dir.File("main.cdx"))
                      ? IndexDigest(dir.File("main.cdx")).c_str()
                      : "absent");
    // A completed safety copy holds the ledger as it was.
    const auto copies = SafetyCopies(dir.path());
    ASSERT_LE(copies.size(), 1u);
    if (!copies.empty()) {
      const auto copied = ZipEntry(copies[0], "main.dbf");
      ASSERT_TRUE(copied.has_value()) << copies[0];
      EXPECT_TRUE(*copied == before) << copies[0];
    }

    // The second repair runs to its end, and its safety copy holds the
    // ledger as the kill left it.
    FormHarness h(dir.path());
    h.form.SpeedButton1Click();
    ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
    ASSERT_EQ(h.ui.messages.size(), 3u) << h.ui.messages[0];
    ASSERT_TRUE(StartsWith(h.ui.messages[2], repair::kRepairDone));
    const auto after_second = SafetyCopies(dir.path());
    ASSERT_EQ(after_second.size(), copies.size() + 1);
    for (const std::string& copy : after_second) {
      if (std::find(copies.begin(), copies.end(), copy) != copies.end())
        continue;
      EXPECT_NE(h.ui.messages[2].find(copy), std::string::npos);
      const auto copied = ZipEntry(copy, "main.dbf");
      ASSERT_TRUE(copied.has_value()) << copy;
      EXPECT_TRUE(*copied == now) << copy;
    }
    fs::remove_all(dir.File("backup"));

    const Files state = RepairState(dir.path());
    EXPECT_TRUE(state == *reference_)
        << "not the state of one repair:" << Differences(state, *reference_);
    for (const auto& [name, digest] : state) {
      auto it = reference_->find(name);
      if (name.find(".cdx") != std::string::npos && it != reference_->end() &&
          it->second != digest) {
        ADD_FAILURE() << name << " after the kill and a second repair:\n"
                      << digest << "one repair:\n"
                      << it->second;
      }
    }
  }

  void RunAll(const std::vector<Aim>& aims) {
    const auto t0 = HelperRun::Clock::now();
    kills_ = finished_before_kill_ = 0;
    for (const Aim& aim : aims) {
      KillAndRepairAgain(aim);
      if (HasFatalFailure()) return;
    }
    std::printf("%d kills (%d after the helper had finished) in %.0f ms\n",
                kills_, finished_before_kill_,
                Millis(HelperRun::Clock::now() - t0));
  }

  static Files* start_;
  static Files* reference_;
  static std::vector<HelperRun::Line>* trace_;
  int kills_ = 0;
  int finished_before_kill_ = 0;
};

Files* RepairKill::start_ = nullptr;
Files* RepairKill::reference_ = nullptr;
std::vector<HelperRun::Line>* RepairKill::trace_ = nullptr;

TEST_F(RepairKill, PhasesOfAnUninterruptedRun) {
  // The trace the other tests aim by: the scan's bar, its message, the
  // message before the tables are made again, the walk's bar, the closing
  // message.
  std::vector<std::string> marks;
  for (const auto& l : *trace_) {
    if (!StartsWith(l.text, "op ")) marks.push_back(l.text);
  }
  const std::vector<std::string> want = {
      "started",   "max " + std::to_string(kRecords), "message 1",
      "message 2", "max " + std::to_string(kRecords), "message 3",
      "done"};
  if (getenv("KILL_TRACE"))
    for (const auto& l : *trace_)
      std::printf("%8.1f %s\n", Millis(l.at - trace_->front().at),
                  l.text.c_str());
  ASSERT_EQ(marks, want);
  const auto at = [](const std::string& l) { return TraceTime(Is(l)); };
  size_t scan_at = 0;
  TraceTime(Begins("max "), 0, &scan_at);
  const auto walk = TraceTime(Begins("max ", 2));
  std::printf(
      "uninterrupted repair of %d records: safety copy %.0f ms, scan %.0f ms, "
      "tables and indexes %.0f ms, lookup pass %.0f ms\n",
      kRecords, Millis((*trace_)[scan_at].at - at("started")),
      Millis(at("message 1") - (*trace_)[scan_at].at),
      Millis(walk - at("message 2")), Millis(at("message 3") - walk));
}

TEST_F(RepairKill, DuringTheSafetyCopyAndTheScan) {
  std::vector<Aim> aims =
      Pauses("before the scan", Is("started"), Begins("max "), 4);
  for (Aim& a : Spread("scan", Begins("max "), Is("message 1"), 5))
    aims.push_back(a);
  RunAll(aims);
}

// The nth op line on main.cdx is the first one after the message that comes
// before the tables are made again.
Marker MainIndexOpAfterTheAuxMessage(
    const std::vector<HelperRun::Line>& trace) {
  const Match on_main_cdx = [](const std::string& l) {
    return StartsWith(l, "op ") && l.find(" main.cdx") != std::string::npos;
  };
  int before = 0;
  for (const auto& l : trace) {
    if (l.text == "message 2") break;
    if (on_main_cdx(l.text)) ++before;
  }
  return {on_main_cdx, before + 1};
}

TEST_F(RepairKill, BetweenTheScanAndTheTablesAndDuringTheirRecreation) {
  // The changes after the message that announces the tables, up to the first
  // one on the ledger's new index: the six tables and their index files
  // deleted and made again. The first pause falls between the scan and the
  // re-creation.
  RunAll(Pauses("re-creation", Is("message 2"),
                {MainIndexOpAfterTheAuxMessage(*trace_).match, 1}, 8));
}

TEST_F(RepairKill, DuringTheIndexBuilds) {
  // The ledger's tags take most of this phase: timed kills from the first
  // change of the new main.cdx to the walk's bar, and pauses before the
  // changes of the index files.
  const Marker main_cdx = MainIndexOpAfterTheAuxMessage(*trace_);
  std::vector<Aim> aims = Spread("index builds", main_cdx, Begins("max "), 6);
  for (Aim& a : Pauses("index files", Is("message 2"), Begins("max "), 12)) {
    size_t at = 0;
    TraceTime(main_cdx, 0, &at);
    if (a.pause_op >= OpNumber((*trace_)[at].text)) aims.push_back(a);
  }
  RunAll(aims);
}

TEST_F(RepairKill, DuringTheLookupPass) {
  RunAll(Spread("lookup pass", Begins("max ", 2), Is("message 3"), 5));
}

// The old index stays aside under its kept name until the new one is built,
// so a repair killed between two tag builds (the states below) is finished by
// the next one with the ledger's own tags, a tag of the user's among them.
TEST(InterruptedRepair, NextRepairMakesTheOldIndexsTagsAgain) {
  const std::string fixtures = std::string(PAMIRO_TESTDATA) + "/fixtures/";
  struct Case {
    const char* label;
    bool partial_index;  // the interrupted build left a main.cdx
  } cases[] = {{"killed while building the new index", true},
               {"killed before the new index was made", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir.File("main.dbf"),
              ReadFile(fixtures + "xbase/ledger-small.dbf"));
    WriteFile(dir.File("main.cdx"),
              ReadFile(fixtures + "xbase/ledger-small.cdx"));
    WriteFile(dir.File("cont.dbf"), "");
    WriteFile(dir.File("tong.dbf"), "");
    {
      // The old index with a tag of the user's beside the five.
      FormHarness h(dir.path());
      engine::TTable& ledger = h.module.Table1;
      ledger.Open();
      h.module.Apollo1.IndexTag("", "mine", "upper(who)+cont", 0, false, "");
      ledger.Close();
    }
    const std::string old_tags = IndexDigest(dir.File("main.cdx"));
    ASSERT_EQ(std::count(old_tags.begin(), old_tags.end(), '\n'), 6)
        << old_tags;

    // What the interrupted repair left: the old index under its kept name
    // and, maybe, the first two tags of the new one.
    fs::rename(dir.File("main.cdx"), dir.File("main.cdx.before-repair"));
    if (c.partial_index) {
      FormHarness h(dir.path());
      h.module.Table1.Open();
      h.module.Apollo1.IndexTag("", "gdate", "gdate", 0, false, "");
      h.module.Apollo1.IndexTag("", "georae", "georae+dtos(gdate)", 0, false,
                                "");
      h.module.Table1.Close();
      ASSERT_TRUE(fs::exists(dir.File("main.cdx")));
    }

    FormHarness h(dir.path());
    h.form.SpeedButton1Click();
    ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
    ASSERT_EQ(h.ui.messages.size(), 3u) << h.ui.messages[0];
    EXPECT_EQ(IndexDigest(dir.File("main.cdx")), old_tags);
    EXPECT_FALSE(fs::exists(dir.File("main.cdx.before-repair")));
  }
}

// ---------------------------------------------------------------------------
// The restore.

TEST(RestoreKill, EveryFileIsWhollyOldOrWhollyNew) {
  TempDir work;
  const std::string data = work.File("data");
  const std::string fresh = work.File("new");
  const std::string archive = work.File("backup.zip");
  fs::create_directories(data);
  fs::create_directories(fresh);
  std::mt19937 rng(3);
  auto noise = [&rng](size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
      c = char(rng() % 64 + 32);  // deflates, but not to nothing
    return s;
  };
  Files old_files, new_files;
  for (const char* name : kRestoreSet) {
    old_files[name] = "old " + std::string(name) + noise(100000);
    new_files[name] = "new " + std::string(name) + noise(150000);
  }
  old_files["main.dbf"] = LedgerBytes(kRecords);
  std::string new_ledger = LedgerBytes(kRecords + 1000);
  DamageRecords(&new_ledger);
  new_files["main.dbf"] = new_ledger;
  const std::vector<std::string> indexes = {
      "main.cdx", "georae.cdx", "type.cdx", "cont.cdx",
      "who.cdx",  "state.cdx",  "tong.cdx", "sp_ord.cdx"};
  for (const std::string& name : indexes) old_files[name] = "index " + name;
  WriteFolder(fresh, new_files);
  ASSERT_EQ(
      std::system(("cd '" + fresh + "' && zip -q '" + archive + "' *").c_str()),
      0)
      << "the zip tool";

  // After a whole restore: the restore set new, but prtformm.nsx, which the
  // button deletes, and no index.
  Files restored = new_files;
  restored.erase("prtformm.nsx");

  auto fresh_data = [&] {
    fs::remove_all(data);
    fs::create_directories(data);
    WriteFolder(data, old_files);
  };
  fresh_data();
  HelperRun::Clock::duration whole{};
  {
    HelperRun run({KILL_HELPER, "restore", data, archive});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitForLine("started"));
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto lines = run.lines();
    whole = lines.back().at - lines.front().at;
    const Files now = ReadFolder(data);
    ASSERT_TRUE(now == restored) << Differences(now, restored);
  }

#ifdef PAMIRO_KILL_SMALL
  constexpr int kRounds = 5;
#else
  constexpr int kRounds = 10;
#endif
  std::mt19937 pick(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  int none_new = 0, some_new = 0, all_new = 0, temps_left = 0,
      new_ledger_old_index = 0;
  const auto t0 = HelperRun::Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    const auto delay = std::chrono::duration_cast<microseconds>(
        whole * (1.1 * (round + jitter(pick)) / kRounds));
    SCOPED_TRACE("kill at " + std::to_string(delay.count()) + " us");
    fresh_data();
    {
      HelperRun run({KILL_HELPER, "restore", data, archive});
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(run.WaitForLine("started"));
      std::this_thread::sleep_for(delay);
      run.Kill();
      run.Wait();
    }
    const Files now = ReadFolder(data);
    int is_new = 0;
    for (const auto& [name, bytes] : now) {
      if (new_files.count(name) && bytes == new_files.at(name)) {
        ++is_new;
      } else if (old_files.count(name)) {
        EXPECT_TRUE(bytes == old_files.at(name))
            << name << " is neither old nor new";
      } else {
        ++temps_left;  // a partial file under a temporary name
      }
    }
    for (const char* name : kRestoreSet) {
      if (std::string(name) != "prtformm.nsx") {
        EXPECT_TRUE(now.count(name)) << name << " is gone";
      }
    }
    // The indexes go before any table is replaced: a restored ledger never
    // sits beside the old ledger's index.
    if (now.count("main.cdx") && now.at("main.dbf") == new_files["main.dbf"])
      ++new_ledger_old_index;
    EXPECT_EQ(new_ledger_old_index, 0);
    (is_new == 0 ? none_new : is_new < 13 ? some_new : all_new)++;

    FormHarness h(data);
    h.ui.chosen_files.push_back(archive);
    h.form.SpeedButton2Click();
    ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
    ASSERT_FALSE(h.ui.messages.empty());
    EXPECT_TRUE(StartsWith(h.ui.messages.back(), "백업 파일을 재생하였습니다."))
        << h.ui.messages.back();
    const Files again = ReadFolder(data);
    EXPECT_TRUE(again == restored) << Differences(again, restored);
  }
  std::printf(
      "restore of %zu bytes took %.0f ms; %d kills in %.0f ms: %d before any "
      "file was replaced, %d part way, %d after all; %d partial files left "
      "under temporary names; %d times the new ledger beside the old "
      "main.cdx\n",
      new_files["main.dbf"].size(), Millis(whole), kRounds,
      Millis(HelperRun::Clock::now() - t0), none_new, some_new, all_new,
      temps_left, new_ledger_old_index);
}

// ---------------------------------------------------------------------------
// The index reset.

TEST(IndexResetKill, EachIndexIsThereUnchangedOrGone) {
#ifdef PAMIRO_KILL_SMALL
  constexpr int kIndexes = 300;
#else
  constexpr int kIndexes = 1200;
#endif
  TempDir dir;
  Files before;
  for (int i = 0; i < kIndexes; ++i) {
    char name[32];
    static const char* const kinds[] = {"t%04d.cdx", "T%04d.IDX", "m%04d.Nsx"};
    std::snprintf(name, sizeof name, kinds[i % 3], i);
    before[name] = "index " + std::to_string(i);
  }
  Files others;
  for (int i = 0; i < kIndexes / 10; ++i) {
    others["t" + std::to_string(i) + ".dbf"] = "table " + std::to_string(i);
    others["keep" + std::to_string(i) + ".cdx.bak"] = "kept";
    others["x" + std::to_string(i) + ".ntx"] = "other index";
  }
  for (const char* name : {"main.dbf", "cont.dbf", "tong.dbf"})
    others[name] = std::string("table ") + name;
  fs::create_directories(dir.File("sub.cdx"));
  WriteFile(dir.File("sub.cdx") + "/inner.cdx", "inner");
  for (const auto& [name, bytes] : others) before[name] = bytes;
  auto is_index = [&others](const std::string& name) {
    return !others.count(name);
  };

  auto fresh = [&] {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
    WriteFolder(dir.path(), before);
  };
  fresh();
  HelperRun::Clock::duration whole{};
  long removes = 0;
  {
    HelperRun run({KILL_HELPER, "reset", dir.path()});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.Wait(), 0);
    const auto lines = run.lines();
    whole = lines.back().at - lines.front().at;
    for (const auto& l : lines) removes += StartsWith(l.text, "op ");
    ASSERT_EQ(removes, kIndexes);
    EXPECT_TRUE(ReadFolder(dir.path()) == others);
  }

  // Pauses before deletions spread over the list, and kills at moments
  // spread over a whole run.
  constexpr int kPauses = 5, kTimed = 5;
  std::mt19937 pick(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  int gone_total = 0;
  const auto t0 = HelperRun::Clock::now();
  for (int round = 0; round < kPauses + kTimed; ++round) {
    std::vector<std::string> args = {KILL_HELPER, "reset", dir.path()};
    microseconds delay{0};
    if (round < kPauses) {
      args.push_back(std::to_string(1 + round * (removes - 1) / (kPauses - 1)));
    } else {
      delay = std::chrono::duration_cast<microseconds>(
          whole * ((round - kPauses + jitter(pick)) / kTimed));
    }
    SCOPED_TRACE(args.size() > 3
                     ? "paused before op " + args[3]
                     : "kill at " + std::to_string(delay.count()) + " us");
    fresh();
    {
      HelperRun run(args);
      ASSERT_TRUE(run.started());
      if (round < kPauses) {
        ASSERT_TRUE(run.WaitForLine("paused"));
      } else {
        ASSERT_TRUE(run.WaitForLine("started"));
        std::this_thread::sleep_for(delay);
      }
      run.Kill();
      run.Wait();
    }
    const Files now = ReadFolder(dir.path());
    for (const auto& [name, bytes] : before) {
      auto it = now.find(name);
      if (it == now.end()) {
        EXPECT_TRUE(is_index(name)) << name << " is gone";
        ++gone_total;
      } else {
        EXPECT_EQ(it->second, bytes) << name;
      }
    }
    for (const auto& [name, bytes] : now)
      EXPECT_TRUE(before.count(name)) << "new file " << name;
    EXPECT_EQ(ReadFile(dir.File("sub.cdx") + "/inner.cdx"), "inner");

    FormHarness h(dir.path());
    h.form.SpeedButton4Click();
    ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_EQ(h.ui.messages[0], maintenance::kIndexResetDone);
    EXPECT_TRUE(ReadFolder(dir.path()) == others);
    EXPECT_EQ(ReadFile(dir.File("sub.cdx") + "/inner.cdx"), "inner");
  }
  std::printf(
      "reset of %d index files took %.0f ms; %d kills in %.0f ms, %d index "
      "files gone before them on average\n",
      kIndexes, Millis(whole), kPauses + kTimed,
      Millis(HelperRun::Clock::now() - t0), gone_total / (kPauses + kTimed));
}

}  // namespace
}  // namespace pamiro::app
