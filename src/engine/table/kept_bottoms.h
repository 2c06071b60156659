// The answers GoBottom found, kept by order, filter and settings: the last
// visible record of a tag's order. An append brings them up to date instead
// of dropping them, so a Seek that misses (which ends on the last record)
// costs no walk back over the rows the filter hides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/tag_key.h"

namespace pamiro::engine {

struct CompiledFilter;

class KeptBottoms {
 public:
  struct Bottom {
    CompiledFilter* filter;  // nullptr: no filter
    int order;               // >= 1
    bool deleted;
    bool exact;
    uint32_t recno;   // 0: no visible record
    std::string key;  // the key of recno's entry in the order's tag
  };

  // A record just appended, under the settings in force. keys[i] is its key
  // in the tag of order i + 1 and included[i] whether that tag took it.
  struct Appended {
    uint32_t recno;
    bool deleted;
    bool exact;
    const std::vector<std::string>& keys;
    const std::vector<bool>& included;
    const std::vector<TagKey>& tags;
  };

  static constexpr size_t kMax = 256;

  // The answer kept for this filter, order and settings, or nullptr.
  const Bottom* Find(const CompiledFilter* filter, int order, bool deleted,
                     bool exact) const {
    for (const Bottom& b : bottoms_) {
      if (b.filter == filter && b.order == order && b.deleted == deleted &&
          b.exact == exact)
        return &b;
    }
    return nullptr;
  }

  // Keeps an answer; REQUIRES: none is kept for its filter, order and
  // settings. Past kMax answers all earlier ones are forgotten.
  void Keep(Bottom bottom) {
    if (bottoms_.size() >= kMax) bottoms_.clear();
    bottoms_.push_back(std::move(bottom));
  }

  // After an append: each answer kept under the append's settings whose tag
  // took the record moves to it when it comes after the kept record in the
  // order and judge.Shows(filter) says the answer's filter shows it. Answers
  // kept under other settings cannot be brought up to date here: they are
  // forgotten. When the judge fails (judge.failed(), the record could not be
  // read) every answer is forgotten and false is returned.
  template <class Judge>
  bool AfterAppend(const Appended& a, Judge& judge) {
    size_t kept = 0;
    for (Bottom& b : bottoms_) {
      if (b.deleted != a.deleted || b.exact != a.exact) continue;
      const size_t tag = size_t(b.order - 1);
      if (a.included[tag] && Follows(a, tag, b) && judge.Shows(b.filter)) {
        b.recno = a.recno;
        b.key = a.keys[tag];
      }
      if (judge.failed()) {
        Clear();
        return false;
      }
      if (&bottoms_[kept] != &b) bottoms_[kept] = std::move(b);
      ++kept;
    }
    bottoms_.resize(kept);
    return true;
  }

  void Clear() { bottoms_.clear(); }
  bool empty() const { return bottoms_.empty(); }

 private:
  // Whether the appended record comes after b's in the order of tag + 1.
  static bool Follows(const Appended& a, size_t tag, const Bottom& b) {
    // An answer of no visible record: the new record, when it shows, is the
    // only one and so the last, in either direction.
    if (b.recno == 0) return true;
    // Ascending, the new record (the highest number) follows an equal key;
    // walked backwards it comes before it.
    const int order = a.keys[tag].compare(b.key);
    return a.tags[tag].info.descending ? order < 0 : order >= 0;
  }

  std::vector<Bottom> bottoms_;
};

}  // namespace pamiro::engine
