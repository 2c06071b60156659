// The header plan of a 1,000,000-record ledger (about 200 MB, in the page
// cache): what the layout evidence, the records past the count and the dry
// run cost before the scan. Shapes: a sound header; a header length one byte
// short (every start scored, one mend); a count 1,000 short (the records past
// it tested one by one); and a 300-record ledger for the fixed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "repair/header_plan.h"
#include "support/ledger_header.h"

namespace {

enum class Shape { kSound = 0, kHeaderLengthShort = 1, kCountShort = 2 };

std::string WriteLedger(uint32_t records, Shape shape) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pamiro-plan-bench-" + std::to_string(records) +
                             "-" + std::to_string(int(shape)) + ".dbf"))
                               .string();
  uint32_t stated = shape == Shape::kCountShort ? records - 1000 : records;
  std::string header = pamiro::bench::LedgerHeader(stated);
  if (shape == Shape::kHeaderLengthShort) header[8] = char(header[8] - 1);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  std::string rec;
  for (uint32_t r = 0; r < records; ++r) {
    char date[16];
    std::snprintf(date, sizeof date, " 2024%02u%02u", 1 + r % 12, 1 + r % 28);
    rec = date;
    rec +=
        std::string("\xBD\xBA\xC5\xB8\xB9\xF7\xBD\xBA") + std::string(22, ' ');
    while (rec.size() < pamiro::bench::kLedgerRecordLength - 30)
      rec += "Korean ledger text ";
    rec.resize(pamiro::bench::kLedgerRecordLength - 30, ' ');
    rec += "          35150          -5000";
    std::fwrite(rec.data(), 1, rec.size(), out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
  return path;
}

void BM_PlanHeader(benchmark::State& state) {
  const uint32_t records = uint32_t(state.range(0));
  const Shape shape = Shape(state.range(1));
  const std::string path = WriteLedger(records, shape);
  pamiro::repair::HeaderPlanOptions options;
  options.convention.separator = '.';
  options.convention.order = pamiro::DateConvention::Order::kYearMonthDay;
  options.current_year = 2026;
  for (auto _ : state) {
    auto plan = pamiro::repair::PlanHeader(
        pamiro::platform::FileSystem::Default(), path, options);
    if (!plan.ok() || !plan->found || plan->record_count != records) {
      state.SkipWithError("the plan did not find the ledger's records");
      break;
    }
    benchmark::DoNotOptimize(plan->mended);
  }
  std::filesystem::remove(path);
}

BENCHMARK(BM_PlanHeader)
    ->ArgNames({"records", "shape"})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({300, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
