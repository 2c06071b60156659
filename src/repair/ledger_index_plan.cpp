/*
 * Plans the index rebuild in steps that each depend on the one before: find the file, test that it
 * can be deleted, parse the planned header, open the index, compile its tags. The first step to
 * fail ends the plan with tags empty.
 */
#include "repair/ledger_index_plan.h"

#include "engine/dbf/dbf_header.h"
#include "engine/table/tag_key.h"

namespace pamiro::repair {

std::string KeptIndexPath(const std::string& index_path) {
  return index_path + ".before-repair";
}

bool IndexDeletable(platform::FileSystem& fs, const std::string& path) {
  // A delete fails on a held or a read-only file; a shared write open tells
  // the second.
  return !fs.IsHeld(path) &&
         fs.Open(path, platform::Access::kReadWrite, platform::Share::kDenyNone)
             .ok();
}

LedgerIndexPlan PlanLedgerIndex(platform::FileSystem& fs,
                                const std::string& index_path,
                                const HeaderPlan& ledger) {
  LedgerIndexPlan plan;
  plan.path = fs.Resolve(index_path);
  // With no index, deletable keeps its default of true and kept_back stays empty.
  if (!fs.FileExists(plan.path)) return plan;
  plan.exists = true;
  plan.deletable = IndexDeletable(fs, plan.path);

  // Parsed from the mended bytes in memory, because the header on disk may still hold the damage.
  auto layout = engine::ParseDbfHeader(
      reinterpret_cast<const uint8_t*>(ledger.mended.data()),
      ledger.mended.size(), ledger.file_size);
  if (!layout.ok()) {
    plan.kept_back = layout.status().message();
    return plan;
  }
  auto index = cdx::IndexFile::Open(fs, plan.path);
  if (!index.ok()) {
    plan.kept_back = index.status().message();
    return plan;
  }
  const std::string blank(layout->record_len, ' ');
  // Gathered apart so the plan gets all the tags or none: if the third of four fails to compile,
  // plan.tags stays empty.
  std::vector<cdx::TagInfo> tags;
  for (int n = 1; n <= (*index)->tag_count(); ++n) {
    const cdx::TagInfo& info = (*index)->tag(n);
    auto compiled = engine::CompileTagKey(info, *layout, blank);
    if (!compiled.ok()) {
      plan.kept_back = "tag " + info.name + ": " + compiled.status().message();
      return plan;
    }
    tags.push_back(info);
  }
  plan.tags = std::move(tags);
  return plan;
}

}  // namespace pamiro::repair
