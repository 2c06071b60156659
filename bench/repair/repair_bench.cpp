// The whole repair of a clean 1,000,000-record ledger: the safety copy, the raw
// scan, the six tables re-created, the five ledger tags built, and the lookup
// pass with its seeks and its type filter for every record. Two ledgers of
// different shape: a household's (dates rising, each cont under one type) and
// a varied one (dates in random order, about 1,000 (cont, type) pairs over a
// few dozen Korean and ASCII values, so each cont text has many types).
//
// A third argument damages the ledger, so that the repair writes its report:
// 1 damages 1% of the records (a flag, an amount, a text or a date each); 2
// zeroes one 4 KiB sector and shifts the records twice, one byte lost at about
// a third of the file and one byte doubled at about two thirds, so the layout
// has damaged stretches to search and two shifts to undo.
//
// Counters: records_per_s and s_per_record of the whole repair; safety_copy_s,
// the safety copy of the same files timed alone just before, and check_s, the
// part of it spent reading the archive back and inflating it before the first
// write (CheckSafetyCopy); own_work_s, the
// repair without the copy (the whole minus safety_copy_s); peak_rss_MB, the
// process's peak resident size so far (run one benchmark per process, with
// --benchmark_filter, for a figure of that ledger alone); with damage,
// report_s, the report of the same mends built, rendered and written, timed
// alone after the repair, and report_share, report_s over the whole repair;
// flush_s, the time the repair spent flushing files and folders to the disk
// (every flush, the safety copy's included), and flush_share, flush_s over
// the whole repair; layout_s, the layout of the same ledger (LayOutRecords,
// then PutRecordsInPlace) timed alone after the repair, as the repair runs it
// after its header plan, with lay_out_s and put_in_place_s its two parts, and
// layout_share, layout_s over the whole repair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/data_module.h"
#include "app/main_form.h"
#include "common/coding.h"
#include "engine/dbf/dbf_header.h"
#include "repair/diagnose_file.h"
#include "repair/header_plan.h"
#include "repair/layout_rewrite.h"
#include "repair/raw_scanner.h"
#include "repair/record_layout.h"
#include "repair/record_view.h"
#include "repair/repair_report.h"
#include "repair/safety_copy.h"
#include "support/ledger_header.h"
#include "support/quiet_gauge.h"
#include "support/scripted_ui.h"
#include "support/timed_flushes.h"

namespace {

constexpr int kRecords = 1000000;

std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

enum class Shape { kHousehold = 0, kVaried = 1 };

// A ledger shaped like a household's: dates rising day by day, a few hundred
// shops, a few dozen types with their contents, a dozen states, a few people.
void WriteHouseholdLedger(const std::string& path) {
  const std::string header = pamiro::bench::LedgerHeader(kRecords);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  std::mt19937 rng(7);
  std::string rec;
  for (int r = 0; r < kRecords; ++r) {
    const int day = r / 40;  // about 40 entries a day
    char date[9];
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + day / 336,
                  1 + (day / 28) % 12, 1 + day % 28);
    const int type = int(rng() % 40);
    rec = " ";
    rec += date;
    rec += Padded("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
    rec += Padded("\xC1\xBE\xB7\xF9" + std::to_string(type), 30);
    rec += Padded(
        "\xB3\xBB\xBF\xEB" + std::to_string(type * 100 + int(rng() % 80)), 40);
    rec += Padded("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
    rec += Padded("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
    char amounts[31];
    std::snprintf(amounts, sizeof amounts, "%15d%15d",
                  type < 5 ? int(rng() % 900000) : 0,
                  type < 5 ? 0 : int(rng() % 90000));
    rec += amounts;
    std::fwrite(rec.data(), 1, rec.size(), out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
}

// The cont and type texts of the varied ledger: Korean words (code page 949,
// extension syllables among them) and ASCII words.
std::vector<std::string> VariedTexts(const char* ascii_prefix,
                                     const char* korean_suffix) {
  const char* korean[] = {"\xBD\xC4\xBA\xF1",         "\xB1\xB3\xC5\xEB",
                          "\xC5\xEB\xBD\xC5",         "\xB0\xFC\xB8\xAE",
                          "\xC0\xC7\xB7\xE1",         "\xB1\xB3\xC0\xB0",
                          "\xB0\xE6\xC1\xB6\xBB\xE7", "\xBF\xDC\xBD\xC4",
                          "\xB0\xA3\xBD\xC4",         "\xC1\xD6\xC0\xAF",
                          "\xBF\xF9\xBC\xBC",         "\xBA\xB8\xC7\xE8",
                          "\xC0\xFA\xC3\xE0",         "\xBC\xBC\xB1\xDD",
                          "\x8C\x63\xBE\xE7\xB2\xE1", "\xC1\x64"};
  const char* ascii[] = {
      "coffee", "taxi", "bus",         "rent", "gift", "book", "phone", "water",
      "Gas",    "GAS",  "gas station", "club", "tv",   "net",  "car",   "misc"};
  std::vector<std::string> texts;
  for (const char* k : korean) texts.push_back(std::string(k) + korean_suffix);
  for (const char* a : ascii) texts.push_back(std::string(ascii_prefix) + a);
  return texts;
}

// A ledger of another shape: dates in random order over 35 years, and 1,000
// (cont, type) pairs drawn from 32 cont texts and 32 type texts, so the cont
// table holds about 31 rows of every cont text, each under another type.
void WriteVariedLedger(const std::string& path) {
  const std::string header = pamiro::bench::LedgerHeader(kRecords);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  std::mt19937 rng(11);
  const std::vector<std::string> conts = VariedTexts("", "");
  const std::vector<std::string> types =
      VariedTexts("t-", "\xC7\xFC");  // ...형
  std::vector<std::pair<int, int>> pairs;
  for (int c = 0; c < int(conts.size()); ++c)
    for (int t = 0; t < int(types.size()); ++t) pairs.emplace_back(c, t);
  std::shuffle(pairs.begin(), pairs.end(), rng);
  pairs.resize(1000);
  std::string rec;
  for (int r = 0; r < kRecords; ++r) {
    char date[9];
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + int(rng() % 35),
                  1 + int(rng() % 12), 1 + int(rng() % 28));
    const auto [c, t] = pairs[rng() % pairs.size()];
    rec = " ";
    rec += date;
    rec += Padded("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
    rec += Padded(types[size_t(t)], 30);
    rec += Padded(conts[size_t(c)], 40);
    rec += Padded("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
    rec += Padded("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
    char amounts[31];
    const bool income = t % 7 == 0;
    std::snprintf(amounts, sizeof amounts, "%15d%15d",
                  income ? int(rng() % 900000) : 0,
                  income ? 0 : int(rng() % 90000));
    rec += amounts;
    std::fwrite(rec.data(), 1, rec.size(), out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
}

void WriteLedger(const std::string& path, Shape shape) {
  if (shape == Shape::kHousehold) {
    WriteHouseholdLedger(path);
  } else {
    WriteVariedLedger(path);
  }
}

// Every 100th record damaged, in one of four ways in turn.
void DamageOnePercent(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  const long header = long(pamiro::bench::LedgerHeader(kRecords).size());
  const long record_len = long(pamiro::bench::kLedgerRecordLength);
  for (int r = 0; r < kRecords; r += 100) {
    const long at = header + r * record_len;
    switch ((r / 100) % 4) {
      case 0:
        std::fseek(f, at, SEEK_SET);
        std::fputc(0, f);
        break;
      case 1:
        std::fseek(f, at + 1 + 8 + 30 + 30 + 40 + 30 + 30 + 10, SEEK_SET);
        std::fputs("12x", f);
        break;
      case 2:
        std::fseek(f, at + 1 + 8 + 2, SEEK_SET);
        std::fputc(7, f);
        break;
      default:
        std::fseek(f, at + 1, SEEK_SET);
        std::fputs("2023023x", f);
    }
  }
  std::fclose(f);
}

// Where ZeroSectorAndShiftTwice damages a ledger: the byte lost and the byte
// doubled as offsets of the file before the damage, the sector (4 KiB on the
// disk's grid) as an offset of the damaged file, which lies between the two
// shifts, one byte off the file before.
struct SectorAndShifts {
  uint64_t sector = 0;
  uint64_t lost = 0;
  uint64_t doubled = 0;
};

SectorAndShifts SectorAndShiftsOf(uint64_t file_size) {
  const uint64_t header = pamiro::bench::LedgerHeader(kRecords).size();
  const uint64_t record_len = pamiro::bench::kLedgerRecordLength;
  SectorAndShifts at;
  at.sector = (file_size / 2) & ~uint64_t(4095);
  at.lost = header + uint64_t(kRecords / 3) * record_len + 57;  // in TYPE
  at.doubled =
      header + uint64_t(2 * kRecords / 3) * record_len + 123;  // in STATE
  return at;
}

// One byte lost at about a third of the file (inside a record) and one byte
// doubled at about two thirds, then one 4 KiB sector zeroed at about half: the
// size stays, and the records between the shifts, the zeroed sector among
// them, lie one byte early. Done in place a block at a time, so the process's
// peak resident size stays the repair's.
void ZeroSectorAndShiftTwice(const std::string& path) {
  const SectorAndShifts at =
      SectorAndShiftsOf(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "r+b");
  std::vector<char> block(1 << 20);
  // The bytes after the lost one move one place down, up to and including the
  // doubled one, which then stands twice.
  for (uint64_t from = at.lost + 1; from <= at.doubled;) {
    const size_t n =
        size_t(std::min<uint64_t>(block.size(), at.doubled + 1 - from));
    std::fseek(f, long(from), SEEK_SET);
    const size_t got = std::fread(block.data(), 1, n, f);
    std::fseek(f, long(from - 1), SEEK_SET);
    std::fwrite(block.data(), 1, got, f);
    if (got != n) break;
    from += n;
  }
  std::fill_n(block.begin(), 4096, '\0');
  std::fseek(f, long(at.sector), SEEK_SET);
  std::fwrite(block.data(), 1, 4096, f);
  std::fclose(f);
}

void Damage(const std::string& path, int how) {
  if (how == 1) DamageOnePercent(path);
  if (how == 2) ZeroSectorAndShiftTwice(path);
}

// The repaired ledger at `repaired` against the ledger at `reference` as it
// was before ZeroSectorAndShiftTwice: the same size and header count, and
// every record byte for byte at its place but those within a record of a
// damaged byte, which the repair may mend or mark deleted. Empty when so,
// else what differs. Read a block of records at a time.
std::string RecordsBackInPlace(const std::string& repaired,
                               const std::string& reference) {
  const uint64_t size = std::filesystem::file_size(reference);
  if (std::filesystem::file_size(repaired) != size)
    return "the repaired ledger has " +
           std::to_string(std::filesystem::file_size(repaired)) +
           " bytes, not " + std::to_string(size);
  const SectorAndShifts at = SectorAndShiftsOf(size);
  const uint64_t header = pamiro::bench::LedgerHeader(kRecords).size();
  const uint64_t len = pamiro::bench::kLedgerRecordLength;
  // A record within `len` bytes of [from, to) may differ.
  auto near = [&](uint64_t r, uint64_t from, uint64_t to) {
    const uint64_t start = header + r * len;
    return start < to + len && start + 2 * len > from;
  };
  auto excused = [&](uint64_t r) {
    return near(r, at.sector + 1, at.sector + 4097) ||
           near(r, at.lost, at.lost + 1) || near(r, at.doubled, at.doubled + 1);
  };
  FILE* a = std::fopen(repaired.c_str(), "rb");
  FILE* b = std::fopen(reference.c_str(), "rb");
  if (!a || !b) {
    if (a) std::fclose(a);
    if (b) std::fclose(b);
    return "a ledger cannot be opened";
  }
  std::string result;
  std::vector<char> head_a(header), head_b(header);
  if (std::fread(head_a.data(), 1, header, a) != header ||
      std::fread(head_b.data(), 1, header, b) != header)
    result = "a header cannot be read";
  const uint32_t count =
      pamiro::DecodeLE32(reinterpret_cast<const uint8_t*>(head_a.data()) + 4);
  if (result.empty() && count != kRecords)
    result = "the repaired header counts " + std::to_string(count) +
             " records, not " + std::to_string(kRecords);
  constexpr uint64_t kBlock = 4096;  // records
  std::vector<char> block_a(kBlock * len), block_b(kBlock * len);
  uint64_t differing = 0;
  for (uint64_t first = 0; result.empty() && first < kRecords;
       first += kBlock) {
    const uint64_t n = std::min<uint64_t>(kBlock, kRecords - first);
    if (std::fread(block_a.data(), 1, n * len, a) != n * len ||
        std::fread(block_b.data(), 1, n * len, b) != n * len) {
      result = "the records cannot be read";
      break;
    }
    for (uint64_t i = 0; i < n; ++i) {
      if (std::equal(block_a.begin() + long(i * len),
                     block_a.begin() + long((i + 1) * len),
                     block_b.begin() + long(i * len)))
        continue;
      ++differing;
      if (!excused(first + i)) {
        result = "record " + std::to_string(first + i + 1) +
                 " is not back at its place";
        break;
      }
    }
  }
  std::fclose(a);
  std::fclose(b);
  if (result.empty() && differing == 0)
    result = "no record differs: the ledger was not damaged";
  return result;
}

// The header plan of the ledger in `dir`, as the repair makes it.
pamiro::Result<pamiro::repair::HeaderPlan> PlanOf(const std::string& dir,
                                                  int current_year) {
  pamiro::repair::HeaderPlanOptions options;
  options.convention = pamiro::ProcessDateConvention();
  options.current_year = current_year;
  return pamiro::repair::PlanHeader(pamiro::platform::FileSystem::Default(),
                                    dir + "/main.dbf", options);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The layout of the ledger in `dir` timed alone, as the repair runs it once
// its header plan stands: the file opened for reading, LayOutRecords with the
// header's count, then PutRecordsInPlace. The seconds of each part go to
// `times` (lay out, put in place); the layout to `layout`. False when a step
// fails or no layout is found.
bool TimeLayout(const std::string& dir, double times[2],
                pamiro::repair::LedgerLayout* layout) {
  auto& fs = pamiro::platform::FileSystem::Default();
  const int year = pamiro::repair::CurrentLocalYear();
  auto plan = PlanOf(dir, year);
  if (!plan.ok() || !plan->found) return false;
  const auto start = std::chrono::steady_clock::now();
  auto opened = fs.Open(dir + "/main.dbf", pamiro::platform::Access::kRead,
                        pamiro::platform::Share::kDenyNone);
  if (!opened.ok()) return false;
  auto size = (*opened)->Size();
  if (!size.ok()) return false;
  pamiro::repair::RecordView view(
      plan->fields, plan->record_len,
      {pamiro::ProcessDateConvention(), year, plan->encrypted, {}});
  const uint64_t stated =
      plan->rebuilt ? plan->record_count
                    : pamiro::DecodeLE32(reinterpret_cast<const uint8_t*>(
                                             plan->original.data()) +
                                         pamiro::engine::kDbfCountOffset);
  auto laid = pamiro::repair::LayOutRecords(**opened, *size, view,
                                            plan->header_len, stated);
  opened->reset();
  times[0] += SecondsSince(start);
  if (!laid.ok() || !laid->found) return false;
  const auto put_start = std::chrono::steady_clock::now();
  const pamiro::Status put =
      pamiro::repair::PutRecordsInPlace(fs, dir + "/main.dbf", *laid);
  times[1] += SecondsSince(put_start);
  *layout = std::move(*laid);
  return put.ok();
}

// The report of the mends on the damaged ledger in `dir`, timed from the mends
// to the file written: what the repair adds once its scan has recorded them.
// The records stand where `layout` has put them.
double TimeReport(const std::string& dir,
                  const pamiro::repair::LedgerLayout& layout) {
  pamiro::repair::MendList mends;
  pamiro::repair::ScanOptions options;
  options.convention = pamiro::ProcessDateConvention();
  options.current_year = 2026;
  options.mends = &mends;
  options.layout = &layout;
  pamiro::testing::QuietGauge gauge;
  auto& fs = pamiro::platform::FileSystem::Default();
  pamiro::repair::HeaderPlanOptions plan_options;
  plan_options.convention = options.convention;
  plan_options.current_year = options.current_year;
  auto plan = pamiro::repair::PlanHeader(fs, dir + "/main.dbf", plan_options);
  if (plan.ok() && plan->found)
    SetRecordCount(&*plan, uint32_t(layout.record_count));
  if (!plan.ok() || !plan->found ||
      !pamiro::repair::ScanAndRepair(fs, dir + "/main.dbf", *plan, gauge,
                                     options)
           .ok())
    return 0;
  pamiro::repair::RepairReportInput input{
      dir + "/main.dbf", {}, dir + "/backup/r.zip", &mends, {}, {}};
  const auto start = std::chrono::steady_clock::now();
  const std::string html =
      RenderReportHtml(pamiro::repair::BuildRepairReport(input));
  auto written = pamiro::repair::WriteReportFile(
      fs, pamiro::repair::ReportPathFor(input.safety_copy), html);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  return written.ok() ? seconds : 0;
}

// Every file of the folder, and the folder, flushed to the disk, as a user's
// tables are long before a repair: the timed repair then pays for flushing
// what it writes itself, not what the setup has just written.
void OnTheDisk(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)fsync(fd);
    close(fd);
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The safety copy the repair is about to write, timed alone on the same files;
// how long its check took goes to `check_seconds`.
double TimeSafetyCopy(const std::string& dir, double* check_seconds) {
  pamiro::repair::SafetyCopyRequest request;
  request.data_dir = dir;
  request.files.assign(std::begin(pamiro::repair::kRepairedTables),
                       std::end(pamiro::repair::kRepairedTables));
  request.when = pamiro::repair::LocalNow();
  pamiro::repair::SafetyCopyTimes times;
  request.times = &times;
  const auto start = std::chrono::steady_clock::now();
  auto copy = pamiro::repair::WriteSafetyCopy(
      pamiro::platform::FileSystem::Default(), request);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::filesystem::remove_all(dir + "/backup");
  *check_seconds += copy.ok() ? times.check_s : 0;
  return copy.ok() ? seconds : 0;
}

// Arg 0: the ledger's shape (0 household, 1 varied). Arg 1: 0 when main.cdx is
// missing, 1 when it is there (left by an untimed repair), so it is dropped
// and its tags built again. Either way the repair first writes its safety copy
// of the ledger and the auxiliary tables. Arg 2: the damage (0 none, 1 1% of
// the records, 2 a zeroed sector and two shifts), done after that untimed
// repair; with 2 the repaired records are checked against the ledger as it
// was before the damage.
void BM_WholeRepair(benchmark::State& state) {
  const Shape shape = Shape(state.range(0));
  const bool with_index = state.range(1) != 0;
  const int damage = int(state.range(2));
  const bool damaged = damage != 0;
  double copy_seconds = 0, check_seconds = 0, whole_seconds = 0,
         report_seconds = 0, flush_seconds = 0, layout_seconds[2] = {0, 0};
  pamiro::bench::TimedFlushes flushes;
  const auto temp = std::filesystem::temp_directory_path();
  const std::string dir = (temp / "pamiro-repair-bench").string();
  const std::string reference =
      (temp / "pamiro-repair-bench-reference.dbf").string();
  if (damage == 2) WriteLedger(reference, shape);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    WriteLedger(dir + "/main.dbf", shape);
    for (const char* f : {"/cont.dbf", "/tong.dbf"})
      std::fclose(std::fopen((dir + f).c_str(), "wb"));
    pamiro::testing::ScriptedUi ui;
    pamiro::app::Tfmfman form(ui, flushes);
    form.FormCreate(dir + "/");
    pamiro::app::Tfmmain module(ui, flushes);
    module.FormCreate(form.DataDir());
    form.SetDataModule(&module);
    if (with_index) {
      form.SpeedButton1Click();
      std::filesystem::remove_all(dir + "/backup");
    }
    // After that repair, which would mend it.
    Damage(dir + "/main.dbf", damage);
    ui.messages.clear();
    OnTheDisk(dir);
    copy_seconds += TimeSafetyCopy(dir, &check_seconds);
    flushes.Reset();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();

    form.SpeedButton1Click();

    state.PauseTiming();
    flush_seconds += flushes.seconds();
    whole_seconds += SecondsSince(start);
    if (!ui.errors.empty() || ui.messages.size() != 3) {
      for (const std::string& m : ui.errors)
        std::fprintf(stderr, "error box: %s\n", m.c_str());
      for (const std::string& m : ui.messages)
        std::fprintf(stderr, "message box: %s\n", m.c_str());
      state.SkipWithError("the repair refused or did not finish");
      break;
    }
    if (damaged && ui.messages[2].find(".html") == std::string::npos) {
      state.SkipWithError("the damaged ledger's repair wrote no report");
      break;
    }
    if (damage == 2) {
      const std::string wrong =
          RecordsBackInPlace(dir + "/main.dbf", reference);
      if (!wrong.empty()) {
        state.SkipWithError(("the repaired ledger is wrong: " + wrong).c_str());
        break;
      }
    }
    // The same ledger again, as the timed repair found it, for the layout
    // and the report timed alone.
    std::filesystem::remove_all(dir + "/backup");
    WriteLedger(dir + "/main.dbf", shape);
    Damage(dir + "/main.dbf", damage);
    OnTheDisk(dir);
    pamiro::repair::LedgerLayout layout;
    if (!TimeLayout(dir, layout_seconds, &layout)) {
      state.SkipWithError("the layout timed alone failed");
      break;
    }
    if (damaged) report_seconds += TimeReport(dir, layout);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove(reference);
  const double n = double(state.iterations());
  const double layout_total = layout_seconds[0] + layout_seconds[1];
  state.counters["records_per_s"] = benchmark::Counter(
      kRecords, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["s_per_record"] = benchmark::Counter(
      kRecords, benchmark::Counter::kIsIterationInvariantRate |
                    benchmark::Counter::kInvert);
  state.counters["safety_copy_s"] = copy_seconds / n;
  state.counters["check_s"] = check_seconds / n;
  state.counters["own_work_s"] = (whole_seconds - copy_seconds) / n;
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
  state.counters["flush_s"] = flush_seconds / n;
  state.counters["flush_share"] = flush_seconds / whole_seconds;
  state.counters["layout_s"] = layout_total / n;
  state.counters["lay_out_s"] = layout_seconds[0] / n;
  state.counters["put_in_place_s"] = layout_seconds[1] / n;
  state.counters["layout_share"] = layout_total / whole_seconds;
  if (damaged) {
    state.counters["report_s"] = report_seconds / n;
    state.counters["report_share"] = report_seconds / whole_seconds;
  }
}
BENCHMARK(BM_WholeRepair)
    ->ArgNames({"varied", "index", "damaged"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 1, 1})
    ->Args({0, 0, 2})
    ->Args({1, 1, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The safety copy alone, of the same ledger and the auxiliary tables a repair
// leaves: the part of the whole repair's time that the copy takes, with
// check_s, the part of that spent on its check, for each of the two ledgers.
void BM_SafetyCopyPartOfTheRepair(benchmark::State& state) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / "pamiro-repair-bench").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteLedger(dir + "/main.dbf", Shape(state.range(0)));
  pamiro::repair::SafetyCopyRequest request;
  request.data_dir = dir;
  request.files.assign(std::begin(pamiro::repair::kRepairedTables),
                       std::end(pamiro::repair::kRepairedTables));
  request.when = pamiro::repair::LocalNow();
  pamiro::repair::SafetyCopyTimes times;
  request.times = &times;
  double check_seconds = 0;
  for (auto _ : state) {
    auto copy = pamiro::repair::WriteSafetyCopy(
        pamiro::platform::FileSystem::Default(), request);
    state.PauseTiming();
    check_seconds += times.check_s;
    if (!copy.ok()) state.SkipWithError(copy.status().message().c_str());
    std::filesystem::remove_all(dir + "/backup");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(
      int64_t(state.iterations()) *
      int64_t(std::filesystem::file_size(dir + "/main.dbf")));
  state.counters["check_s"] = check_seconds / double(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SafetyCopyPartOfTheRepair)
    ->ArgNames({"varied"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
