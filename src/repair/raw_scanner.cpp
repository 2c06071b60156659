// The raw scan, in steps:
//  1. Open the file exclusively for reading and writing.
//  2. Read the header: record count (offset 4), header length (8), record
//  length
//     (10). Field count = trunc((header length - 1) / 32 - 1).
//  3. Read the type (byte 11) and width of descriptors 1..field count as the
//     engine does: byte 16, and for a character field byte 17 as the width's
//     high byte when the widths read so add up to the record length.
//  4. For every record: test the flag (' ' or '*'; anything else becomes ' '),
//     then each field in descriptor order from the byte after the flag; write
//     each replacement at once, at the field's own position. A record that
//     fails and holds nothing of the user's (empty_record_rule.h) gets the
//     deletion flag and every field's neutral value instead, in one write.
//  5. Close the file.
// Invariants:
//  (1) No byte outside a failed flag or field is ever written, and the file
//  keeps
//      its length: a record or field that does not lie wholly inside the file
//      is not tested, so a header that claims more than the file holds can
//      never make the scan write past the end.
//  (2) A field is tested only while it lies inside its own record (record
//  length),
//      so descriptors that claim more bytes than a record has cannot make the
//      scan rewrite the next record's bytes.
//  (3) The file is read in large blocks; only repairs are written.
//  (4) No record starts inside the header or the descriptors: a header length
//      that points there (0, or short of the terminator) scans nothing.
#include "repair/raw_scanner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/coding.h"
#include "common/error.h"
#include "engine/dbf/dbf_header.h"
#include "repair/empty_record_rule.h"
#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

constexpr size_t kHeaderSize = engine::kDbfHeaderSize;
constexpr size_t kDescriptorSize = engine::kDbfDescriptorSize;
constexpr size_t kTypeOffset = engine::kDbfFieldTypeOffset;
constexpr size_t kWidthOffset = engine::kDbfFieldWidthOffset;
constexpr size_t kHighWidthOffset = kWidthOffset + 1;

struct Header {
  uint32_t record_count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
};

// The open failure in the file stream's words, of the kind the file system
// gave it.
Status CannotOpen(const Status& cause, const std::string& path) {
  std::string message = FileOpenError(path).what();
  if (cause.IsInUse()) return Status::InUse(std::move(message));
  if (cause.IsNotFound()) return Status::NotFound(std::move(message));
  return Status::IOError(std::move(message));
}

Result<Header> ReadHeader(platform::File& file) {
  uint8_t buf[kHeaderSize] = {};  // bytes the file lacks read as 0
  size_t got = 0;
  Status s = file.ReadAt(0, buf, kHeaderSize, &got);
  if (!s.ok()) return s;
  return Header{DecodeLE32(buf + 4), DecodeLE16(buf + 8), DecodeLE16(buf + 10)};
}

// A descriptor's name: its bytes up to the first zero, at most 11.
std::string FieldName(const uint8_t* descriptor) {
  const char* p = reinterpret_cast<const char*>(descriptor);
  return std::string(p, strnlen(p, engine::kDbfFieldTypeOffset));
}

// The descriptors' types and widths; their names go to `names` when given.
Result<std::vector<FieldEntry>> ReadFieldTable(
    platform::File& file, const Header& h, uint64_t file_size,
    std::vector<std::string>* names = nullptr) {
  double count = std::trunc((double(h.header_length) - 1) / 32 - 1);
  std::vector<FieldEntry> fields;
  std::vector<uint8_t> high;  // byte 17 of each field
  uint64_t wide_sum = 1;
  for (uint64_t i = 1; double(i) <= count; ++i) {
    uint64_t at = kDescriptorSize * i;
    if (at + kWidthOffset >= file_size)
      break;  // the descriptor is not in the file
    uint8_t d[kHighWidthOffset + 1] = {};
    size_t got = 0;
    Status s = file.ReadAt(at, d, sizeof d, &got);
    if (!s.ok()) return s;
    if (got < kWidthOffset + 1) break;
    fields.push_back(FieldEntry{d[kTypeOffset], d[kWidthOffset]});
    if (names) names->push_back(FieldName(d));
    high.push_back(d[kHighWidthOffset]);
    wide_sum += engine::DbfFieldWidth(d[kTypeOffset], d[kWidthOffset],
                                      d[kHighWidthOffset], true);
  }
  if (wide_sum == h.record_length) {
    for (size_t i = 0; i < fields.size(); ++i)
      fields[i].width = engine::DbfFieldWidth(
          fields[i].type, uint8_t(fields[i].width), high[i], true);
  }
  return fields;
}

// The record layout as the mend list gives it.
std::vector<RecordField> RecordLayout(const std::vector<FieldEntry>& fields,
                                      const std::vector<std::string>& names) {
  std::vector<RecordField> out;
  uint32_t pos = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    out.push_back({names[i], fields[i].type, pos, fields[i].width});
    pos += fields[i].width;
  }
  return out;
}

// The offset of the descriptors' terminator (0x0D where a name would start),
// or of the last byte of the header when no terminator is found: bytes up to
// and including it are never records.
Result<uint64_t> DescriptorsEnd(platform::File& file, uint64_t file_size) {
  constexpr size_t kMaxDescriptors = 2048;  // a 64 KB header at most
  uint64_t at = kHeaderSize;
  for (size_t i = 0; i < kMaxDescriptors && at < file_size;
       ++i, at += kDescriptorSize) {
    uint8_t b = 0;
    size_t got = 0;
    Status s = file.ReadAt(at, &b, 1, &got);
    if (!s.ok()) return s;
    if (got == 1 && b == 0x0D) return at;
  }
  return uint64_t(kHeaderSize - 1);
}

class RecordRepairer {
 public:
  RecordRepairer(platform::File& file, const std::vector<FieldEntry>& fields,
                 size_t record_length, const ScanOptions& options)
      : file_(file), fields_(fields), options_(options) {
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
  // that holds nothing of the user's (empty_record_rule.h) is emptied
  // instead, and `*emptied` set.
  Result<int64_t> Repair(uint64_t file_offset, uint8_t* rec, size_t available,
                         size_t record_length, uint64_t record_number,
                         MendList* mends, bool* emptied) {
    *emptied = false;
    if (available >= c_mask_.size() && QuickPass(rec)) return int64_t{0};
    const size_t limit = std::min(available, record_length);
    if (HoldsNothing(rec, limit, fields_, options_.convention,
                     options_.current_year)) {
      *emptied = true;
      return Empty(file_offset, rec, limit, record_number, mends);
    }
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
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldEntry& f = fields_[i];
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
                                file_offset + pos, NameOf(i), f.type,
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

  void SetNames(std::vector<std::string> names) { names_ = std::move(names); }

 private:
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

  std::string NameOf(size_t i) const {
    return i < names_.size() ? names_[i] : std::string();
  }

  platform::File& file_;
  const std::vector<FieldEntry>& fields_;
  std::vector<std::string> names_;
  const ScanOptions& options_;
  std::vector<uint8_t> c_mask_, n_mask_;
  std::vector<std::pair<size_t, size_t>> date_fields_;
};

// Records whose flag byte lies inside the file, and never inside the header or
// the descriptors up to their terminator, whatever the header length says.
Result<uint64_t> RecordsToScan(platform::File& file, const Header& h,
                               uint64_t file_size) {
  if (h.record_length == 0 || h.header_length >= file_size) return uint64_t{0};
  auto descriptors_end = DescriptorsEnd(file, file_size);
  if (!descriptors_end.ok()) return descriptors_end.status();
  if (h.header_length <= *descriptors_end) return uint64_t{0};
  return std::min<uint64_t>(
      h.record_count,
      (file_size - h.header_length + h.record_length - 1) / h.record_length);
}

// The records read in blocks of about options.block_bytes, each repaired in
// place. A large file is scanned on two threads, each taking the next block
// not yet taken; the gauge, on this thread, counts the records of both.
class BlockScan {
 public:
  BlockScan(platform::File& file, const Header& h, uint64_t file_size,
            uint64_t records, RecordRepairer& repairer,
            const ScanOptions& options)
      : file_(file),
        h_(h),
        file_size_(file_size),
        records_(records),
        repairer_(repairer),
        per_block_(std::max<uint64_t>(
            1, options.block_bytes / std::max<size_t>(h.record_length, 1))),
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
    const size_t rlen = h_.record_length;
    const uint64_t first = b * per_block_;
    const uint64_t n = std::min(per_block_, records_ - first);
    const uint64_t start = h_.header_length + first * rlen;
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
  const Header h_;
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
                                 const std::string& path, Gauge& gauge,
                                 const ScanOptions& options) {
  auto opened =
      fs.Open(path, platform::Access::kReadWrite, platform::Share::kExclusive);
  if (!opened.ok()) return CannotOpen(opened.status(), path);
  platform::File& file = *opened.value();
  auto size_or = file.Size();
  if (!size_or.ok()) return size_or.status();
  const uint64_t file_size = size_or.value();

  auto h = ReadHeader(file);
  if (!h.ok()) return h.status();
  std::vector<std::string> names;
  auto fields = ReadFieldTable(file, *h, file_size, &names);
  if (!fields.ok()) return fields.status();
  auto records = RecordsToScan(file, *h, file_size);
  if (!records.ok()) return records.status();
  gauge.SetMaxValue(int64_t(*records));
  gauge.SetProgress(0);
  RecordRepairer repairer(file, *fields, h->record_length, options);
  if (options.mends) options.mends->SetFields(RecordLayout(*fields, names));
  repairer.SetNames(std::move(names));
  return BlockScan(file, *h, file_size, *records, repairer, options)
      .Run(gauge, options.mends);
}

}  // namespace pamiro::repair
