// The promise of the header repair, checked on one damaged copy of a good
// ledger: the header plan, its mends and the byte scan either keep every byte
// of the good ledger's records and give back a header the engine reads as the
// good one (encrypted or not, count, lengths, names, types, widths, offsets;
// the memo bit of the version means nothing to the engine in a table without
// memo fields), or refuse and leave the damaged file exactly as it was. Runs
// below the window: the plan, the mends and the scan are called directly on a
// file at `path`.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dbf/dbf_header.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"
#include "repair/raw_scanner.h"
#include "support/quiet_gauge.h"
#include "support/temp_dir.h"

namespace pamiro::testing {

enum class HeaderRepairOutcome { kRefused, kRestored, kFault };

struct HeaderRepairResult {
  HeaderRepairOutcome outcome = HeaderRepairOutcome::kFault;
  std::string fault;  // what broke the promise, when outcome is kFault
  std::string after;  // the file after the repair
};

inline DateConvention LedgerDateConvention() {
  DateConvention c;
  c.separator = '.';
  c.order = DateConvention::Order::kYearMonthDay;
  c.short_format = "yyyy.mm.dd";
  return c;
}

// The header plan's options for the reference ledgers: their date convention,
// with 2026 as the current year.
inline repair::HeaderPlanOptions LedgerPlanOptions() {
  repair::HeaderPlanOptions options;
  options.convention = LedgerDateConvention();
  options.current_year = 2026;
  return options;
}

// The header plan of the ledger at `path`, made with LedgerPlanOptions().
inline Result<repair::HeaderPlan> PlanLedgerHeader(const std::string& path) {
  return repair::PlanHeader(platform::FileSystem::Default(), path,
                            LedgerPlanOptions());
}

// "" when the two headers read the same to the engine, else how they differ.
inline std::string HeaderDifference(const std::string& good,
                                    const std::string& got) {
  auto a = engine::ParseDbfHeader(reinterpret_cast<const uint8_t*>(good.data()),
                                  good.size(), good.size());
  auto b = engine::ParseDbfHeader(reinterpret_cast<const uint8_t*>(got.data()),
                                  got.size(), got.size());
  if (!a.ok()) return "the good header does not read: " + a.status().message();
  if (!b.ok())
    return "the repaired header does not read: " + b.status().message();
  if (a->encrypted() != b->encrypted()) return "encryption differs";
  if (a->record_count != b->record_count)
    return "count " + std::to_string(b->record_count) + " instead of " +
           std::to_string(a->record_count);
  if (a->header_len != b->header_len) return "header length differs";
  if (a->record_len != b->record_len) return "record length differs";
  if (a->fields.size() != b->fields.size()) return "field count differs";
  for (size_t i = 0; i < a->fields.size(); ++i) {
    const engine::FieldDef& x = a->fields[i];
    const engine::FieldDef& y = b->fields[i];
    if (x.name != y.name || x.type != y.type || x.width != y.width ||
        x.offset != y.offset)
      return "field " + std::to_string(i + 1) + " reads as " + y.name + " " +
             y.type + std::to_string(y.width);
  }
  return "";
}

// Writes `damaged` to `path`, repairs it and judges the result against `good`
// (whose records start at `good_header_len`).
inline HeaderRepairResult RepairDamagedHeader(const std::string& path,
                                              const std::string& good,
                                              size_t good_header_len,
                                              const std::string& damaged) {
  HeaderRepairResult result;
  WriteFile(path, damaged);
  platform::FileSystem& fs = platform::FileSystem::Default();
  const repair::HeaderPlanOptions options = LedgerPlanOptions();
  auto plan = repair::PlanHeader(fs, path, options);
  if (!plan.ok()) {
    result.fault = "the plan failed: " + plan.status().message();
    return result;
  }
  if (ReadFile(path) != damaged) {
    result.fault = "planning changed the file";
    return result;
  }
  if (!plan->found) {
    result.outcome = HeaderRepairOutcome::kRefused;
    return result;
  }
  Status s = repair::WriteHeaderMends(fs, path, *plan);
  repair::ScanOptions scan;
  scan.convention = options.convention;
  scan.current_year = options.current_year;
  QuietGauge gauge;
  if (s.ok()) s = repair::ScanAndRepair(fs, path, *plan, gauge, scan).status();
  if (!s.ok()) {
    result.fault = "the repair failed: " + s.message();
    return result;
  }
  const std::string after = ReadFile(path);
  result.after = after;
  if (after.size() != good.size()) {
    result.fault = "the file's length changed";
  } else if (after.compare(good_header_len, std::string::npos, good,
                           good_header_len, std::string::npos) != 0) {
    result.fault = "record bytes changed (plan: header " +
                   std::to_string(plan->header_len) + ", record " +
                   std::to_string(plan->record_len) + ", count " +
                   std::to_string(plan->record_count) + ")";
  } else {
    result.fault = HeaderDifference(good, after);
  }
  result.outcome = result.fault.empty() ? HeaderRepairOutcome::kRestored
                                        : HeaderRepairOutcome::kFault;
  return result;
}

}  // namespace pamiro::testing
