// The era of the seek outcomes kept under one filter (or under none). An
// append that the filter shows may change any of their outcomes, and puts them
// all out of date by counting the generation up; one that the filter hides
// changes none of them.
#pragma once

#include <cstdint>

namespace pamiro::engine {

class SeekEra {
 public:
  // The generation an outcome kept now belongs to; an outcome of another
  // generation is out of date.
  uint32_t generation() const { return generation_; }

  // An outcome of this generation was kept under these settings.
  void NoteKept(bool deleted, bool exact) { settings_ |= Bit(deleted, exact); }

  // Whether any outcome of this generation was kept.
  bool holds_outcomes() const { return settings_ != 0; }
  // Whether every outcome of this generation was kept under these settings:
  // only then can an append under them leave the outcomes in date, when the
  // filter hides the new record.
  bool kept_only_under(bool deleted, bool exact) const {
    return settings_ == Bit(deleted, exact);
  }

  // Puts every outcome kept so far out of date.
  void Age() {
    ++generation_;
    settings_ = 0;
  }

 private:
  // A bit for each pair of the deleted and exact settings.
  static uint8_t Bit(bool deleted, bool exact) {
    return uint8_t(1u << (unsigned(deleted) * 2 + unsigned(exact)));
  }

  uint32_t generation_ = 0;
  uint8_t settings_ = 0;  // the Bits of the outcomes of this generation
};

}  // namespace pamiro::engine
