// DiagnoseFile in steps:
//  1. No file at the path: -1, nothing shown.
//  2. The header planned from the file's own bytes; too broken to find the
//     records: a message naming the damaged part, -1.
//  3. The encryption gate, up to the accepted password; a refusal gives -1.
//  4. For an encrypted ledger, the plan again with the key, so that records
//     past the count are tested decrypted.
//  5. Before the first write: the ledger must open exclusively for writing, its
//     index must be deletable, and the safety copy is written.
//  6. The header mends, the old index renamed to its kept name (or, after an
//     interrupted repair, the partial new index deleted), the decryption.
//  7. The raw scan (raw_scanner.h) under the process's date convention.
//  8. The closing message, with a line for each header mend, then the number
//     of records repaired.
// Invariant: nothing in the data directory changes before step 5 has passed,
// and every change after it is undone by restoring the safety copy.
#include "repair/diagnose_file.h"

#include <cstdio>
#include <limits>

#include "common/cp949.h"
#include "common/date_convention.h"
#include "common/error.h"
#include "platform/path.h"
#include "repair/ledger_index_plan.h"
#include "repair/raw_scanner.h"
#include "repair/safety_copy.h"
#include "repair/scan_report.h"

namespace pamiro::repair {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t cut = platform::LastSeparator(path);
  return cut == std::string::npos ? "." : path.substr(0, cut);
}

std::string BaseNameOf(const std::string& path) {
  const size_t cut = platform::LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithExtension(const std::string& path, const std::string& ext) {
  const size_t cut = platform::LastSeparator(path);
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut))
    return path + ext;
  return path.substr(0, dot) + ext;
}

void Report(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "pamiro-repair: %s: %s\n", what.c_str(), detail.c_str());
}

}  // namespace

int CurrentLocalYear() { return LocalNow().tm_year + 1900; }

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string HeaderTooBrokenMessage(const std::string& path,
                                   const HeaderPlan& plan) {
  return path +
         " 파일의 헤더가 손상되어 레코드를 찾을 수 없습니다.\r손상된 부분: " +
         plan.damage +
         "\r\r파일은 바꾸지 않았습니다.\r[백업 파일 재생]으로 백업 파일을 "
         "되살릴 수 있습니다.";
}

namespace {

// A header too broken to find the records: said, and nothing written.
int TooBroken(DiagnoseContext& context, const std::string& path,
              const HeaderPlan& plan) {
  Report(path, plan.detail);
  context.ui.ShowMessage(HeaderTooBrokenMessage(path, plan));
  return -1;
}

}  // namespace

int DiagnoseFile(DiagnoseContext& context, const std::string& path) {
  platform::FileSystem& fs = context.fs;
  if (!fs.FileExists(path)) return -1;

  HeaderPlanOptions options;
  options.convention = ProcessDateConvention();
  options.current_year = context.current_year;
  auto planned = PlanHeader(fs, path, options);
  if (!planned.ok()) throw Error(planned.status().message());
  HeaderPlan plan = std::move(*planned);
  if (!plan.found) return TooBroken(context, path, plan);

  const GateOutcome outcome =
      context.gate ? context.gate(path, plan) : GateOutcome::kPlain;
  if (outcome == GateOutcome::kRefused) return -1;
  if (outcome == GateOutcome::kUnlocked) {
    std::string password =
        context.accepted_password ? context.accepted_password() : "";
    if (!password.empty()) {
      options.key = crypt::DeriveKey(password);
      WipeSecret(password);
      auto again = PlanHeader(fs, path, options);
      crypt::WipeKey(&*options.key);
      options.key.reset();
      if (!again.ok()) throw Error(again.status().message());
      plan = std::move(*again);
      if (!plan.found) return TooBroken(context, path, plan);
    }
  }

  // Before the first write.
  {
    auto probe = fs.Open(path, platform::Access::kReadWrite,
                         platform::Share::kExclusive);
    if (!probe.ok()) throw FileOpenError(path);
  }
  // An old index kept by an interrupted repair holds the tags to make again;
  // the index under its own name is then that repair's partial build.
  const std::string index_path = fs.Resolve(WithExtension(path, ".cdx"));
  const std::string kept_path = KeptIndexPath(index_path);
  const bool resuming = fs.FileExists(kept_path);
  const bool partial = resuming && fs.FileExists(index_path);
  const LedgerIndexPlan index =
      PlanLedgerIndex(fs, resuming ? kept_path : index_path, plan);
  std::string held;
  if (index.exists && !index.deletable) held = index.path;
  if (partial && !IndexDeletable(fs, index_path)) held = index_path;
  if (!held.empty()) {
    context.ui.ShowMessage(
        held + " 파일을 지울 수 없어 치료를 시작하지 않았습니다.\r" +
        "(읽기 전용이거나 다른 프로그램이 사용 중입니다.)\r\r" +
        "파일은 바꾸지 않았습니다.");
    return -1;
  }
  if (!index.kept_back.empty())
    Report(index.path, "built again from the table: " + index.kept_back);
  SafetyCopyRequest request;
  request.data_dir = DirectoryOf(path);
  request.files.push_back(BaseNameOf(path));
  for (const std::string& name : context.replaced_tables)
    request.files.push_back(name);
  request.when = context.now ? context.now() : LocalNow();
  auto copy = WriteSafetyCopy(fs, request);
  if (!copy.ok()) {
    context.ui.ShowMessage(
        "치료 전에 안전 사본을 만들지 못하여 아무 파일도 바꾸지 "
        "않았습니다.\r\r" +
        copy.status().message());
    return -1;
  }
  if (context.prep) context.prep->safety_copy = *copy;

  Status s = WriteHeaderMends(fs, path, plan);
  if (!s.ok()) throw Error(s.message());
  // The old index is kept aside, not deleted, until the new one is complete:
  // a repair killed while it builds the new tags finds the old ones there.
  if (partial) {
    s = fs.RemoveFile(index_path);
    if (!s.ok()) throw Error(s.message());
  }
  if (index.exists && !resuming) {
    s = fs.Rename(index.path, kept_path);
    if (!s.ok()) throw Error(s.message());
  }
  if (index.exists && context.prep) {
    context.prep->ledger_tags = index.tags;
    context.prep->kept_index = kept_path;
  }
  if (outcome == GateOutcome::kUnlocked &&
      !(context.decrypt && context.decrypt(path)))
    return -1;

  ScanOptions scan_options;
  scan_options.convention = options.convention;
  scan_options.current_year = context.current_year;
  ScanCounts counts = ScanAndRepair(fs, path, context.ui.gauge(), scan_options);
  context.ui.ShowMessage(ScanClosingMessage(path, counts, plan.mends));
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  return int(std::min(counts.records_fixed, kMax));
}

}  // namespace pamiro::repair
