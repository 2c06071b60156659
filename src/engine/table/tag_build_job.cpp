#include "engine/table/tag_build_job.h"

#include <algorithm>
#include <system_error>

#include "engine/dbf/dbf_header.h"

namespace pamiro::engine {

Status AddTableKeys(const TagBuildTable& table, TagKey& tag,
                    cdx::TagBuilder& builder, const std::atomic<bool>* stop) {
  const size_t len = table.record_len;
  const uint32_t per_chunk =
      uint32_t(std::max<size_t>(1, (size_t(1) << 20) / len));
  std::string chunk, key_bytes;
  for (uint32_t first = 1; first <= table.record_count;) {
    if (stop && stop->load(std::memory_order_relaxed))
      return Status::IOError("tag build stopped");
    const uint32_t count = std::min(per_chunk, table.record_count - first + 1);
    chunk.resize(size_t(count) * len);
    size_t got = 0;
    Status s = table.file->ReadAt(
        DbfRecordOffset(table.header_len, table.record_len, first),
        chunk.data(), chunk.size(), &got);
    if (!s.ok()) return s;
    if (got != chunk.size())
      return Status::Corruption(table.file->path() +
                                ": the file ends inside record " +
                                std::to_string(first + got / len));
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = first + i;
      char* rec = chunk.data() + size_t(i) * len;
      if (table.key)
        crypt::DecryptRecord(*table.key, reinterpret_cast<uint8_t*>(rec), len);
      EvalContext ctx{rec, r, table.exact};
      if (!tag.Includes(ctx)) continue;
      tag.Make(ctx, &key_bytes);
      s = builder.Add(key_bytes, r);
      if (!s.ok()) return s;
    }
    first += count;
  }
  return Status::OK();
}

TagBuildJob::TagBuildJob(TagKey tag, std::unique_ptr<cdx::TagBuilder> builder,
                         Table table)
    : tag_(std::move(tag)),
      builder_(std::move(builder)),
      table_(std::move(table)) {
  try {
    thread_ = std::thread(&TagBuildJob::Run, this);
  } catch (const std::system_error&) {
    Run();  // no second thread to be had: the work is done here and now
  }
}

TagBuildJob::~TagBuildJob() {
  // AddTableKeys looks at the flag once per chunk; Sort and Stage are not given it, so the join
  // waits them out.
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  // Run decrypts with this key, so the wipe must follow the join.
  if (table_.key) WipeKey(&*table_.key);
}

Status TagBuildJob::Wait() {
  if (thread_.joinable()) thread_.join();
  return status_;
}

void TagBuildJob::Run() {
  try {
    status_ = AddTableKeys(table_, tag_, *builder_, &stop_);
    if (status_.ok()) status_ = builder_->Sort();
    // The tag's pages are laid out here too: the owner has only to place them.
    if (status_.ok()) status_ = builder_->Stage();
  } catch (const std::bad_alloc&) {
    status_ =
        Status::IOError("out of memory while building tag " + tag_.info.name);
  }
  // Set last, with release order, so a caller that sees done() true also sees the final status_.
  done_.store(true, std::memory_order_release);
}

}  // namespace pamiro::engine
