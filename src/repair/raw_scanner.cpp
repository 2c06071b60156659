// The raw scan, in steps:
//  1. Open the file exclusively for reading and writing.
//  2. Take the layout from the header plan: where the records start, how long
//     each is, how many the header counts, and each field's type and width.
//     No header byte is read here; the plan is the one reading of the header.
//  3. For every record: test the flag (' ' or '*'; anything else becomes ' '),
//     then each field in descriptor order from the byte after the flag; write
//     each replacement at once, at the field's own position. A record that
//     fails and holds nothing of the user's (empty_record_rule.h) gets the
//     deletion flag and every field's neutral value instead, in one write.
//  4. Close the file.
// Invariants, whatever the plan's numbers say:
//  (1) No byte outside a failed flag or field is ever written, and the file
//      keeps its length. A record or field that does not lie wholly inside the
//      file is not tested, so a count past the end of the file can never make
//      the scan write there.
//  (2) A field is tested only while it lies inside its own record, so fields
//      wider than a record cannot make the scan rewrite the next record.
//  (3) The file is read in large blocks; only repairs are written.
//  (4) No record starts inside the header or the descriptors: a header length
//      that points there (0, or short of the terminator) scans nothing.
#include "repair/raw_scanner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "engine/dbf/dbf_header.h"
#include "repair/empty_record_rule.h"
#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

// The open failure in the file stream's words, of the kind the file system
// gave it.
Status CannotOpen(const Status& cause, const std::string& path) {
  std::string message = FileOpenError(path).what();
  if (cause.IsInUse()) return Status::InUse(std::move(message));
  if (cause.IsNotFound()) return Status::NotFound(std::move(message));
  return Status::IOError(std::move(message));
}

// The record layout as the mend list gives it.
std::vector<RecordField> RecordLayout(const std::vector<FieldEntry>& fields) {
  std::vector<RecordField> out;
  uint32_t pos = 1;
  for (const FieldEntry& f : fields) {
    out.push_back({f.name, f.type, pos, f.width});
    pos += f.width;
  }
  return out;
}

class RecordRepairer {
 public:
  RecordRepairer(platform::File& file, const std::vector<FieldEntry>& fields,
                 size_t record_length, const ScanOptions& options)
      : file_(file),
        fields_(fields),
        options_(options),
        view_(fields, uint32_t(record_length),
              {options.convention, options.current_year, false, {}}) {
    // Which bytes of a record the quick pass tests, and as what.
    size_t pos = 1;
    c_mask_.assign(1, 0);
    n_mask_.assign(1, 0);
    for (const FieldEntry& f : fields_) {
      if (pos + f.width > record_length) break;
      c_mask_.insert(c_mask_.end(), f.width, f.type == 'C' ? 0xFF : 0);
      n_mask_.insert(n_mask_.end(), f.width, f.type == 'N' ? 0xFF : 0);
      if (f.type == 'D') date_fields_.push_back({pos, f.width});
      pos += f.width;
    }
  }

  // Tests and repairs the record whose bytes (as far as the file holds them)
  // start at rec. Returns the number of repairs written, each added to
  // `mends` when given; a write failure ends the record's repair. A record
  // that holds nothing of the user's (ScanOptions::layout says which) is
  // emptied instead, and `*emptied` set.
  Result<int64_t> Repair(uint64_t file_offset, uint8_t* rec, size_t available,
                         size_t record_length, uint64_t record_number,
                         MendList* mends, bool* emptied) {
    *emptied = false;
    const bool sound = available >= c_mask_.size() && QuickPass(rec);
    const size_t limit = std::min(available, record_length);
    const LedgerLayout* layout = options_.layout;
    const DamagedStretch* stretch =
        layout ? layout->StretchOf(record_number - 1) : nullptr;
    if (!stretch) {
      if (sound) return int64_t{0};
      if (layout || !HoldsNothing(rec, limit, fields_, options_.convention,
                                  options_.current_year))
        return MendFields(file_offset, rec, available, record_length,
                          record_number, mends);
    } else if (stretch->count == 1 &&
               !HoldsNothing(rec, limit, fields_, options_.convention,
                             options_.current_year)) {
      // One record alone between whole ones: bytes changed in it, not a
      // sector of another file's, which covers more than a record.
      if (sound) return int64_t{0};
      return MendFields(file_offset, rec, available, record_length,
                        record_number, mends);
    } else if (view_.ShowsEntry(rec, limit) || view_.IsBlank(rec, limit)) {
      if (sound) return int64_t{0};
      return MendFields(file_offset, rec, available, record_length,
                        record_number, mends);
    }
    *emptied = true;
    return Empty(file_offset, rec, limit, record_number, mends);
  }

 private:
  // The flag and every field that fails, mended one by one.
  Result<int64_t> MendFields(uint64_t file_offset, uint8_t* rec,
                             size_t available, size_t record_length,
                             uint64_t record_number, MendList* mends) {
    const size_t limit = std::min(available, record_length);
    int64_t parts = 0;
    if (rec[0] != ' ' && rec[0] != '*') {
      const char before = char(rec[0]);
      rec[0] = ' ';
      Status s = file_.WriteAt(file_offset, rec, 1);
      if (!s.ok()) return s;
      // Listed once written: a failed write is the scan's error, not a mend.
      if (mends)
        mends->AddRecordMend({MendKind::kFlag, record_number, file_offset, "",
                              0, std::string(1, before), " "});
      ++parts;
    }
    size_t pos = 1;
    for (const FieldEntry& f : fields_) {
      if (pos + f.width > limit) break;  // invariants (1) and (2)
      std::string_view bytes(reinterpret_cast<const char*>(rec + pos), f.width);
      if (CheckField(f.type, bytes, options_.convention,
                     options_.current_year) == Verdict::kFails) {
        std::string repl = ReplacementFor(f.type, f.width);
        std::string before = mends ? std::string(bytes) : std::string();
        std::copy(repl.begin(), repl.end(), rec + pos);
        if (f.width > 0) {
          Status s = file_.WriteAt(file_offset + pos, rec + pos, f.width);
          if (!s.ok()) return s;
        }
        if (mends)
          mends->AddRecordMend({MendKind::kField, record_number,
                                file_offset + pos, f.name, f.type,
                                std::move(before), std::move(repl)});
        ++parts;
      }
      pos += f.width;
    }
    if (mends && parts > 0)
      mends->SetRecordAfter(record_number,
                            std::string(reinterpret_cast<const char*>(rec),
                                        std::min(available, record_length)));
    return parts;
  }

  // Writes the deletion flag and every field's neutral value in one write:
  // the record stays in the file, but no reader takes it for an entry. Its
  // flag and each field count as one repair.
  Result<int64_t> Empty(uint64_t file_offset, uint8_t* rec, size_t limit,
                        uint64_t record_number, MendList* mends) {
    const std::string before(reinterpret_cast<const char*>(rec), limit);
    rec[0] = '*';
    int64_t parts = 1;
    size_t pos = 1;
    for (const FieldEntry& f : fields_) {
      if (pos + f.width > limit) break;
      const std::string repl = ReplacementFor(f.type, f.width);
      std::copy(repl.begin(), repl.end(), rec + pos);
      pos += f.width;
      ++parts;
    }
    Status s = file_.WriteAt(file_offset, rec, pos);
    if (!s.ok()) return s;
    if (mends) {
      const std::string after(reinterpret_cast<const char*>(rec), limit);
      mends->AddRecordMend({MendKind::kJunkRecord, record_number, file_offset,
                            "", 0, before.substr(0, pos),
                            after.substr(0, pos)});
      mends->SetRecordAfter(record_number, after);
    }
    return parts;
  }

  // True when the flag is sound and every field passes: one pass over the N and
  // C bytes, then the dates.
  bool QuickPass(const uint8_t* rec) const {
    if (rec[0] != ' ' && rec[0] != '*') return false;
    if (!MaskedBytesPass(rec, c_mask_.data(), n_mask_.data(), c_mask_.size()))
      return false;
    for (const auto& [pos, width] : date_fields_) {
      std::string_view bytes(reinterpret_cast<const char*>(rec + pos), width);
      if (CheckField('D', bytes, options_.convention, options_.current_year) ==
          Verdict::kFails) {
        return false;
      }
    }
    return true;
  }

  platform::File& file_;
  const std::vector<FieldEntry>& fields_;
  const ScanOptions& options_;
  std::vector<uint8_t> c_mask_, n_mask_;
  std::vector<std::pair<size_t, size_t>> date_fields_;
  const RecordView view_;
};

// Records whose flag byte lies inside the file, and never inside the header or
// the plan's descriptors up to their terminator, whatever the header length
// says (invariants 1 and 4).
uint64_t RecordsToScan(const HeaderPlan& plan, uint64_t file_size) {
  const uint64_t terminator =
      engine::kDbfHeaderSize + engine::kDbfDescriptorSize * plan.fields.size();
  if (plan.record_len == 0 || plan.header_len >= file_size ||
      plan.header_len <= terminator)
    return 0;
  return std::min<uint64_t>(
      plan.record_count,
      (file_size - plan.header_len + plan.record_len - 1) / plan.record_len);
}

// The records read in blocks of about options.block_bytes, each repaired in
// place. A large file is scanned on two threads, each taking the next block
// not yet taken; the gauge, on this thread, counts the records of both.
class BlockScan {
 public:
  BlockScan(platform::File& file, const HeaderPlan& plan, uint64_t file_size,
            uint64_t records, RecordRepairer& repairer,
            const ScanOptions& options)
      : file_(file),
        header_len_(plan.header_len),
        record_len_(plan.record_len),
        file_size_(file_size),
        records_(records),
        repairer_(repairer),
        per_block_(std::max<uint64_t>(
            1, options.block_bytes / std::max<size_t>(record_len_, 1))),
        blocks_((records + per_block_ - 1) / per_block_) {}

  Result<ScanCounts> Run(Gauge& gauge, MendList* mends) {
    ScanCounts mine, helpers;
    // The other thread's mends go to a list of its own, joined at the end.
    MendList helper_mends;
    MendList* helpers_list = mends ? &helper_mends : nullptr;
    std::thread helper;
    if (blocks_ >= kBlocksForTwoThreads) {
      try {
        helper = std::thread([this, &helpers, helpers_list] {
          try {
            Work(&helpers, nullptr, helpers_list);
          } catch (const std::exception& e) {  // out of memory, in effect
            Fail(blocks_,                      // after any block's own failure
                 Status::IOError(std::string("scan failed: ") + e.what()));
          }
        });
      } catch (const std::system_error&) {
        // No thread to be had: this one scans every block.
      }
    }
    // Whatever this thread throws (the gauge's window, say) goes on once the
    // other thread has stopped.
    try {
      Work(&mine, &gauge, mends);
    } catch (...) {
      failed_.store(true, std::memory_order_relaxed);
      if (helper.joinable()) helper.join();
      throw;
    }
    if (helper.joinable()) {
      helper.join();
      // The other thread may have finished the last blocks.
      if (first_error_.ok()) gauge.SetProgress(int64_t(done_.load()));
    }
    if (mends) mends->Merge(std::move(helper_mends));
    if (!first_error_.ok()) return first_error_;
    mine.records_fixed += helpers.records_fixed;
    mine.parts_fixed += helpers.parts_fixed;
    mine.records_emptied += helpers.records_emptied;
    return mine;
  }

 private:
  // Blocks at which a second thread pays for itself.
  static constexpr uint64_t kBlocksForTwoThreads = 4;

  // Scans blocks until none is left or a scan failed; with a gauge, moves it
  // after every record.
  void Work(ScanCounts* counts, Gauge* gauge, MendList* mends) {
    std::vector<uint8_t> block;
    while (!failed_.load(std::memory_order_relaxed)) {
      const uint64_t b = next_block_.fetch_add(1);
      if (b >= blocks_) return;
      Status s = ScanBlock(b, block, counts, gauge, mends);
      if (!s.ok()) {
        Fail(b, s);
        return;
      }
    }
  }

  // Ends the scan with `s` unless an earlier block failed: the failure of the
  // earliest block is the one reported.
  void Fail(uint64_t b, const Status& s) {
    std::lock_guard lock(error_mutex_);
    if (b < error_block_) {
      error_block_ = b;
      first_error_ = s;
    }
    failed_.store(true, std::memory_order_relaxed);
  }

  Status ScanBlock(uint64_t b, std::vector<uint8_t>& block, ScanCounts* counts,
                   Gauge* gauge, MendList* mends) {
    const size_t rlen = record_len_;
    const uint64_t first = b * per_block_;
    const uint64_t n = std::min(per_block_, records_ - first);
    const uint64_t start = header_len_ + first * rlen;
    const size_t want =
        size_t(std::min<uint64_t>(n * rlen, file_size_ - start));
    block.resize(want);
    size_t got = 0;
    Status s = file_.ReadAt(start, block.data(), want, &got);
    if (!s.ok()) return s;
    for (uint64_t i = 0; i < n; ++i) {
      if (gauge)
        gauge->SetProgress(
            int64_t(done_.load(std::memory_order_relaxed) + i + 1));
      const size_t at = size_t(i * rlen);
      if (at >= got) break;
      bool emptied = false;
      auto parts = repairer_.Repair(start + at, block.data() + at, got - at,
                                    rlen, first + i + 1, mends, &emptied);
      if (!parts.ok()) return parts.status();
      if (*parts > 0) {
        counts->parts_fixed += *parts;
        ++counts->records_fixed;
      }
      if (emptied) ++counts->records_emptied;
    }
    done_.fetch_add(n, std::memory_order_relaxed);
    return Status::OK();
  }

  platform::File& file_;
  const uint64_t header_len_;
  const size_t record_len_;
  const uint64_t file_size_;
  const uint64_t records_;
  RecordRepairer& repairer_;
  const uint64_t per_block_;
  const uint64_t blocks_;
  std::atomic<uint64_t> next_block_{0};
  std::atomic<uint64_t> done_{0};  // records of the blocks finished
  std::atomic<bool> failed_{false};
  std::mutex error_mutex_;
  uint64_t error_block_ = UINT64_MAX;
  Status first_error_;
};

}  // namespace

Result<ScanCounts> ScanAndRepair(platform::FileSystem& fs,
                                 const std::string& path,
                                 const HeaderPlan& plan, Gauge& gauge,
                                 const ScanOptions& options) {
  auto opened =
      fs.Open(path, platform::Access::kReadWrite, platform::Share::kExclusive);
  if (!opened.ok()) return CannotOpen(opened.status(), path);
  platform::File& file = *opened.value();
  auto size_or = file.Size();
  if (!size_or.ok()) return size_or.status();
  const uint64_t file_size = size_or.value();

  const uint64_t records = RecordsToScan(plan, file_size);
  gauge.SetMaxValue(int64_t(records));
  gauge.SetProgress(0);
  RecordRepairer repairer(file, plan.fields, plan.record_len, options);
  if (options.mends) options.mends->SetFields(RecordLayout(plan.fields));
  auto counts = BlockScan(file, plan, file_size, records, repairer, options)
                    .Run(gauge, options.mends);
  if (!counts.ok()) return counts;
  // The mends are on the disk before anything reports them.
  Status synced = file.Sync();
  if (!synced.ok()) return synced;
  return counts;
}

}  // namespace pamiro::repair
