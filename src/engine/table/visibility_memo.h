// Whether each record of a small table shows under one filter, as navigation
// found it last, for the deleted and exact settings it was found under. A seek
// among many rows that the filter hides asks about the same rows again and
// again; a kept answer costs one byte and no read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pamiro::engine {

class VisibilityMemo {
 public:
  static constexpr uint8_t kUnknown = 0, kShown = 1, kHidden = 2;

  // The place of record recno's answer (recno >= 1) under these settings:
  // kUnknown until the caller stores kShown or kHidden there. Answers found
  // under other settings are forgotten first. Valid until the next Slot or
  // Clear.
  uint8_t* Slot(uint32_t recno, bool deleted, bool exact) {
    if (deleted_ != deleted || exact_ != exact) {
      known_.clear();
      deleted_ = deleted;
      exact_ = exact;
    }
    if (known_.size() < recno)
      known_.resize(std::max<size_t>(recno, known_.size() * 2), kUnknown);
    return &known_[recno - 1];
  }

  // Forgets record recno's answer: an append took its number.
  void Forget(uint32_t recno) {
    if (known_.size() >= recno) known_[recno - 1] = kUnknown;
  }

  // Forgets every answer: the records read differently (a password set, the
  // table decrypted).
  void Clear() { known_.clear(); }

 private:
  std::vector<uint8_t> known_;  // by record number - 1
  bool deleted_ = false;
  bool exact_ = false;
};

}  // namespace pamiro::engine
