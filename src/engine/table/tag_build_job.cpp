#include "engine/table/tag_build_job.h"

#include <algorithm>
#include <system_error>

#include "engine/dbf/dbf_header.h"

namespace pamiro::engine {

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
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  if (table_.key) WipeKey(&*table_.key);
}

Status TagBuildJob::Wait() {
  if (thread_.joinable()) thread_.join();
  return status_;
}

void TagBuildJob::Run() {
  try {
    status_ = MakeAndSortKeys();
  } catch (const std::bad_alloc&) {
    status_ =
        Status::IOError("out of memory while building tag " + tag_.info.name);
  }
  done_.store(true, std::memory_order_release);
}

// The records in chunks of about 1 MB, as the build on the owner's thread
// reads them, and the same clear bytes for an encrypted table.
Status TagBuildJob::MakeAndSortKeys() {
  const size_t len = table_.record_len;
  const uint32_t per_chunk =
      uint32_t(std::max<size_t>(1, (size_t(1) << 20) / len));
  std::string chunk, key_bytes;
  for (uint32_t first = 1; first <= table_.record_count;) {
    if (stop_.load(std::memory_order_relaxed))
      return Status::IOError("tag build stopped");
    const uint32_t count = std::min(per_chunk, table_.record_count - first + 1);
    chunk.resize(size_t(count) * len);
    size_t got = 0;
    Status s = table_.file->ReadAt(
        DbfRecordOffset(table_.header_len, table_.record_len, first),
        chunk.data(), chunk.size(), &got);
    if (!s.ok()) return s;
    if (got != chunk.size())
      return Status::Corruption(table_.file->path() +
                                ": the file ends inside record " +
                                std::to_string(first + got / len));
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = first + i;
      char* rec = chunk.data() + size_t(i) * len;
      if (table_.key && (rec[0] == 'E' || rec[0] == 'D')) {
        DecryptBytes(*table_.key, reinterpret_cast<uint8_t*>(rec) + 1, len - 1);
        rec[0] = rec[0] == 'E' ? ' ' : '*';
      }
      EvalContext ctx{rec, r, table_.exact};
      if (!tag_.Includes(ctx)) continue;
      tag_.Make(ctx, &key_bytes);
      s = builder_->Add(key_bytes, r);
      if (!s.ok()) return s;
    }
    first += count;
  }
  return builder_->Sort();
}

}  // namespace pamiro::engine
