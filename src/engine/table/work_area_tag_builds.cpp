// The work area's tag builds that run beside its other work: the keys of one
// tag at a time are made and sorted by a TagBuildJob while the table is used
// here, and the tag is written on this thread when they are ready.
#include "engine/settings/engine_settings.h"
#include "engine/table/work_area.h"

namespace pamiro::engine {

Status WorkArea::StartTagBuild(std::string_view name, std::string_view key_expr,
                               std::string_view for_expr, bool unique,
                               bool descending) {
  auto info = NewTagInfo(name, key_expr, for_expr, unique, descending);
  if (!info.ok()) return info.status();
  auto tag = CompileTagKey(*info, layout(), blank_);
  if (!tag.ok()) return tag.status();
  Status s = EnsureIndexFile();
  // The job reads the records from the file: appended ones must be there.
  if (s.ok()) s = dbf_->FlushAppends();
  if (!s.ok()) return s;
  queued_tag_builds_.push_back(std::move(*tag));
  return tag_build_ ? Status::OK() : LaunchTagBuild();
}

// Starts the first waiting build. The tag's builder is made here, since
// making it may drop a tag of the same name from the index file.
Status WorkArea::LaunchTagBuild() {
  TagKey tag = std::move(queued_tag_builds_.front());
  queued_tag_builds_.pop_front();
  auto builder = index_->StartTag(tag.info, tag.type, record_count());
  if (!builder.ok()) {
    queued_tag_builds_.clear();
    return builder.status();
  }
  tag_build_ = std::make_unique<TagBuildJob>(std::move(tag),
                                             std::move(*builder), BuildTable());
  return Status::OK();
}

TagBuildTable WorkArea::BuildTable() {
  TagBuildTable table;
  table.file = &dbf_->file();
  table.header_len = layout().header_len;
  table.record_len = layout().record_len;
  table.record_count = record_count();
  table.key = key_;
  table.exact = Settings().exact;
  return table;
}

Status WorkArea::FinishTagBuilds(bool wait) {
  while (tag_build_) {
    if (!wait && !tag_build_->done()) return Status::OK();
    Status s = tag_build_->Wait();
    std::unique_ptr<TagBuildJob> finished = std::move(tag_build_);
    // The next build starts before this one's pages go into the file, so its
    // keys are made meanwhile; unless making its builder drops a tag of the
    // same name, which must wait until this one is in the file.
    Status launched;
    if (s.ok() && !queued_tag_builds_.empty()) {
      const std::string& next = queued_tag_builds_.front().info.name;
      if (!index_->FindTag(next) &&
          !cdx::SameTagName(next, finished->tag().info.name)) {
        launched = LaunchTagBuild();
      }
    }
    Result<int> written = s.ok() ? finished->builder().Finish() : s;
    finished.reset();  // the laid-out pages go
    s = written.ok() ? index_->Flush() : written.status();
    if (s.ok()) s = ReloadTagsKeepingPlace();
    if (s.ok()) s = launched;
    if (!s.ok()) {
      tag_build_.reset();  // stopped, when it was started
      queued_tag_builds_.clear();
      return s;
    }
    if (!tag_build_ && !queued_tag_builds_.empty()) {
      s = LaunchTagBuild();
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

// The tags read again with the new one among them. A new tag may take a
// number before the controlling one, so the order is found again by name and
// its cursor put back on the current record.
Status WorkArea::ReloadTagsKeepingPlace() {
  const std::string order_name = order_ > 0 ? TagName(order_) : "";
  Status s = LoadTags();
  if (!s.ok() || order_name.empty()) return s;
  s = SetOrder(OrderOfTag(order_name));
  if (s.ok() && order_ > 0 && recno_ != 0 && !eof_ && !appending_)
    s = PlaceCursor();
  return s;
}

}  // namespace pamiro::engine
