// The mend list's bound and its merge: the kept mends are the first ones in
// record order, whichever thread of the scan found them, and a record's bytes
// after the repair are kept only beside a kept mend.
#include "repair/mend_list.h"

#include <algorithm>
#include <tuple>

namespace pamiro::repair {

void MendList::AddRecordMend(RecordMend mend) {
  // Counted before the bound: the count covers the mends not kept too. A
  // record's mends come one after another, so a record counts once.
  if (mend.kind == MendKind::kField && mend.record != last_neutral_record_) {
    ++neutral_entries_;
    last_neutral_record_ = mend.record;
  }
  if (mends_.size() >= limit_) {
    ++not_kept_;
    return;
  }
  mends_.push_back(std::move(mend));
}

void MendList::SetRecordAfter(uint64_t record, std::string bytes) {
  if (mends_.empty() || mends_.back().record != record) return;
  after_[record] = std::move(bytes);
}

void MendList::Merge(MendList&& other) {
  not_kept_ += other.not_kept_;
  // The lists hold disjoint runs of records: no record is counted twice.
  neutral_entries_ += other.neutral_entries_;
  mends_.insert(mends_.end(), std::make_move_iterator(other.mends_.begin()),
                std::make_move_iterator(other.mends_.end()));
  after_.merge(other.after_);
  std::stable_sort(mends_.begin(), mends_.end(),
                   [](const RecordMend& a, const RecordMend& b) {
                     return std::tie(a.record, a.offset) <
                            std::tie(b.record, b.offset);
                   });
  DropPast(limit_);
  other.mends_.clear();
  other.not_kept_ = 0;
  other.neutral_entries_ = 0;
}

void MendList::DropPast(size_t keep) {
  if (mends_.size() <= keep) return;
  not_kept_ += mends_.size() - keep;
  mends_.resize(keep);
  const uint64_t last = keep == 0 ? 0 : mends_.back().record;
  std::erase_if(after_, [&](const auto& entry) {
    return keep == 0 || entry.first > last;
  });
}

void MendList::SetHeaderBytes(std::string original, std::string mended) {
  header_original_ = std::move(original);
  header_mended_ = std::move(mended);
}

const std::string* MendList::RecordAfter(uint64_t record) const {
  auto it = after_.find(record);
  return it == after_.end() ? nullptr : &it->second;
}

bool MendList::empty() const {
  return record_mend_total() == 0 && header_lines_.empty() &&
         header_original_ == header_mended_;
}

}  // namespace pamiro::repair
