// The first half of a tag build on a thread of its own: every record of the
// table is read, its key made and handed to the tag's builder, the keys are
// sorted and laid out as the tag's pages in memory. Nothing of this touches the
// index file or the table's caches: the records are read straight from the
// table's file at their offsets, the key expression is a compilation of the
// job's own, and the builder's sort uses its own memory and scratch files. So
// the table and its index stay in use on the owner's thread meanwhile; the
// owner then places the pages in the index file with the builder's Finish, on
// its own thread.
//
// REQUIRES: the table's records do not change while the job runs, and the
// table's file outlives the job.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/status.h"
#include "engine/cdx/index_file.h"
#include "engine/crypt/table_cipher.h"
#include "engine/table/tag_key.h"
#include "platform/file_system.h"

namespace pamiro::engine {

// The records a tag's keys are made from.
struct TagBuildTable {
  platform::File* file = nullptr;  // read at offsets only
  uint32_t header_len = 0;
  uint16_t record_len = 0;
  uint32_t record_count = 0;
  std::optional<CipherKey> key;  // an encrypted table's working key
  bool exact = false;            // SET EXACT for the key expressions
};

// Hands `builder` the key of every record of `table` that `tag` includes,
// reading the records in order in chunks of about 1 MB straight from the file
// (an encrypted record as its clear bytes). Stops with an error when `stop`
// is set. REQUIRES: every record is in the file.
Status AddTableKeys(const TagBuildTable& table, TagKey& tag,
                    cdx::TagBuilder& builder,
                    const std::atomic<bool>* stop = nullptr);

class TagBuildJob {
 public:
  using Table = TagBuildTable;

  // Starts the work at once, on a new thread; on this one when no thread can
  // be had.
  TagBuildJob(TagKey tag, std::unique_ptr<cdx::TagBuilder> builder,
              Table table);
  // Stops the work, when it still runs, and waits for it. Its outcome is not
  // asked for: a job has written nothing, and its owner drops one unwaited
  // only after an earlier failure that it returns (WorkArea::FinishTagBuilds).
  ~TagBuildJob();
  TagBuildJob(const TagBuildJob&) = delete;
  TagBuildJob& operator=(const TagBuildJob&) = delete;

  // True once the keys are sorted or the work failed; Wait then returns at
  // once.
  bool done() const { return done_.load(std::memory_order_acquire); }
  // Waits for the work and returns its outcome.
  Status Wait();

  TagKey& tag() { return tag_; }
  cdx::TagBuilder& builder() { return *builder_; }

 private:
  void Run();

  TagKey tag_;
  std::unique_ptr<cdx::TagBuilder> builder_;
  Table table_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  Status status_;
  std::thread thread_;
};

}  // namespace pamiro::engine
