// The layout, in steps:
//  1. Walk the grid from the header length: a run lasts while the records one
//     record length apart fit (flag, dates, numbers). The fit of every record
//     on the header's grid is noted first, on several threads
//     (grid_check.h); a sound file is that check alone.
//  2. Where a record does not fit, find the next run: from a record length
//     before that record (the last record of the run may hold the damage) on,
//     the first offset that anchors a run; of the anchoring offsets within one
//     record length of it, the one whose next records read best.
//  3. The distance between the end of the run and the next run: the nearest
//     whole number of records is what the stretch held, the rest is a shift,
//     undone inside the stretch (with the run's last two records, which may
//     hold it) where the mended records read best.
//  4. Past the last run: bytes doubled in the last record, before the end
//     marker, undone there; then the records of the tail, judged one by one;
//     those at the end that show no entry are left out, and so are blank
//     records past the header's count.
#include "repair/record_layout.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "repair/grid_check.h"

namespace pamiro::repair {
namespace {

constexpr size_t kWindow = 4 << 20;
constexpr uint8_t kEndMarker = 0x1A;
// Records of a run compared when two starts anchor within a record length.
constexpr uint64_t kCompared = 4;
// Bytes by which a lone whole record may overlap the run before it.
constexpr uint64_t kLoneOverlap = 24;
// Mended records scored around an edit in a long stretch.
constexpr uint64_t kScoredEachSide = 2;

// The damaged file's bytes through a window that moves forward as the walk
// does (and a little back, as the search for the next run needs).
class FileWindow {
 public:
  FileWindow(platform::File& file, uint64_t size) : file_(file), size_(size) {}

  // The n bytes at `at`, or null when they are not all in the file. Valid
  // until the next call.
  Result<const uint8_t*> At(uint64_t at, size_t n) {
    if (at + n > size_) return static_cast<const uint8_t*>(nullptr);
    if (at < start_ || at + n > start_ + bytes_.size()) {
      const uint64_t back = std::min<uint64_t>(at, 4 * n);
      start_ = at - back;
      const size_t want = size_t(std::min<uint64_t>(
          std::max<size_t>(kWindow, back + n), size_ - start_));
      bytes_.resize(want);
      size_t got = 0;
      Status s = file_.ReadAt(start_, bytes_.data(), want, &got);
      if (!s.ok()) return s;
      if (got != want) return Status::IOError(file_.path() + ": short read");
    }
    return bytes_.data() + (at - start_);
  }

  uint64_t size() const { return size_; }

 private:
  platform::File& file_;
  const uint64_t size_;
  uint64_t start_ = 0;
  std::vector<uint8_t> bytes_;
};

// How likely an edit at `p` is the damage itself: blanks inserted inside a run
// of blanks (lost padding), or deleted bytes that repeat their neighbours (a
// doubled run).
int LikenessToTheDamage(const std::string& span, size_t p, int64_t shift) {
  if (shift < 0) {
    const bool before = p > 0 && span[p - 1] == ' ';
    const bool after = p < span.size() && span[p] == ' ';
    return int(before) + int(after);
  }
  const size_t d = size_t(shift);
  const bool repeats =
      (p >= d && span.compare(p, d, span, p - d, d) == 0) ||
      (p + 2 * d <= span.size() && span.compare(p, d, span, p + d, d) == 0);
  return repeats ? 2 : 0;
}

class Layouter {
 public:
  Layouter(platform::File& file, uint64_t size, const RecordView& view,
           uint64_t header_len, uint64_t stated_count, const GridCheck& grid)
      : bytes_(file, size), view_(view), l_(view.record_len()), grid_(grid) {
    out_.header_len = header_len;
    out_.record_len = view.record_len();
    out_.file_size = size;
    out_.stated_count = stated_count;
  }

  Result<LedgerLayout> Run() {
    uint64_t at = out_.header_len;
    while (true) {
      auto n = WalkRun(at);
      if (!n.ok()) return n.status();
      if (*n > 0) {
        out_.runs.push_back({at, slot_, *n});
        at += *n * l_;
        slot_ += *n;
      }
      auto next = NextRun(at);
      if (!next.ok()) return next.status();
      if (!*next) {
        // No run after the damage: whole records may still lie before the
        // end, each a run of its own.
        Status s = BridgeThroughLoneRecords(&at, bytes_.size() + l_ / 2);
        if (!s.ok()) return s;
        break;
      }
      Retract(&at, **next);
      Status s = BridgeThroughLoneRecords(&at, **next);
      if (!s.ok()) return s;
      s = Bridge(at, **next);
      if (!s.ok()) return s;
      at = **next;
    }
    Status s = SettleTail(at);
    if (!s.ok()) return s;
    uint64_t in_runs = 0;
    for (const RecordRun& run : out_.runs) in_runs += run.count;
    // More of another file's bytes than records where the records should
    // be: the layout itself is in doubt.
    out_.found = out_.found && out_.junk_records <= in_runs;
    if (out_.record_count == 0 &&
        (out_.stated_count == 0 || out_.file_size < out_.header_len + l_)) {
      auto empty = HoldsNoRecordBytes();
      if (!empty.ok()) return empty.status();
      out_.found = *empty;
    }
    return std::move(out_);
  }

 private:
  // The fit of the record at `at`: as the grid check noted it, on the
  // header's grid.
  Result<RecordFit> FitAt(uint64_t at) {
    if (at >= out_.header_len && (at - out_.header_len) % l_ == 0) {
      const uint64_t r = (at - out_.header_len) / l_;
      if (r < grid_.fits.size()) return grid_.fits[size_t(r)];
    }
    auto rec = bytes_.At(at, l_);
    if (!rec.ok()) return rec.status();
    if (!*rec) return RecordFit::kFails;
    return view_.FitOf(*rec);
  }

  // Step 1: the records that fit from `at` on, one record length apart.
  Result<uint64_t> WalkRun(uint64_t at) {
    uint64_t n = 0;
    while (true) {
      auto fit = FitAt(at + n * l_);
      if (!fit.ok()) return fit.status();
      if (*fit == RecordFit::kFails) return n;
      if (*fit == RecordFit::kConfirms) out_.found = true;
      ++n;
    }
  }

  // A run starts at `at`: its record anchors, and the next one fits (or the
  // file ends before it).
  Result<bool> Anchors(uint64_t at) {
    auto rec = bytes_.At(at, l_);
    if (!rec.ok()) return rec.status();
    if (!*rec || !view_.Anchors(*rec)) return false;
    if (at + 2 * l_ > bytes_.size()) return true;
    auto next = FitAt(at + l_);
    if (!next.ok()) return next.status();
    return *next != RecordFit::kFails;
  }

  // A record at `at` ends the file: its end marker follows it, and nothing
  // else (a file cut short ends anywhere, and proves nothing).
  Result<bool> EndsTheFile(uint64_t at) {
    const uint64_t end = at + l_;
    if (end + 1 != bytes_.size()) return false;
    auto marker = bytes_.At(end, 1);
    if (!marker.ok()) return marker.status();
    return **marker == kEndMarker;
  }

  // The sum of the qualities of up to kCompared records from `at`.
  Result<int> RunQuality(uint64_t at) {
    int q = 0;
    for (uint64_t i = 0; i < kCompared; ++i) {
      auto rec = bytes_.At(at + i * l_, l_);
      if (!rec.ok()) return rec.status();
      if (!*rec) break;
      q += view_.Quality(*rec);
    }
    return q;
  }

  // A run starts at `at` by a weaker sign, for records that cannot anchor
  // (a ledger's entries without dates, or whose dates no writer wrote): the
  // record and the one after it (unless the file ends first) read as a writer
  // writes them, every field passing and laid out.
  Result<bool> StartsWholeRecords(uint64_t at) {
    for (uint64_t r = 0; r < 2; ++r) {
      auto rec = bytes_.At(at + r * l_, l_);
      if (!rec.ok()) return rec.status();
      if (!*rec) return r > 0;
      // (A record of the highest quality fits: every field passes.)
      if (!view_.FlagFits((*rec)[0]) ||
          view_.Quality(*rec) != view_.MaxQuality())
        return false;
    }
    return true;
  }

  Result<bool> StartsRun(uint64_t at, bool weak) {
    return weak ? StartsWholeRecords(at) : Anchors(at);
  }

  // Step 2: by the records that anchor; where none does in the rest of the
  // file, by whole records.
  Result<std::optional<uint64_t>> NextRun(uint64_t at) {
    auto strong = SearchRun(at, false);
    if (!strong.ok() || *strong) return strong;
    return SearchRun(at, true);
  }

  Result<std::optional<uint64_t>> SearchRun(uint64_t at, bool weak) {
    const uint64_t size = bytes_.size();
    // The run's last record may hold the damage.
    uint64_t from =
        RunEndsAt(at) && at > out_.header_len + l_ ? at - l_ + 1 : at;
    from = std::max(from, floor_);
    for (uint64_t o = from; o + l_ <= size; ++o) {
      // A last record alone, with no record after it to confirm it, takes
      // the place of the run's own records only where its end marker ends
      // the file.
      if (o < at && o + 2 * l_ > size) {
        auto ends = EndsTheFile(o);
        if (!ends.ok()) return ends.status();
        if (!*ends) continue;
      }
      auto starts = StartsRun(o, weak);
      if (!starts.ok()) return starts.status();
      if (!*starts) continue;
      // The best of the starts within a record length.
      uint64_t best = o;
      auto best_q = RunQuality(o);
      if (!best_q.ok()) return best_q.status();
      for (uint64_t c = o + 1; c < o + l_ && c + l_ <= size; ++c) {
        auto a = StartsRun(c, weak);
        if (!a.ok()) return a.status();
        if (!*a) continue;
        auto q = RunQuality(c);
        if (!q.ok()) return q.status();
        if (*q > *best_q) {
          best = c;
          best_q = q;
        }
      }
      return std::optional<uint64_t>(best);
    }
    return std::optional<uint64_t>();
  }

  // Records the walk took past a few bytes lost or doubled, read a few bytes
  // off their places, fit by chance; when the next run starts more than half
  // a record before the walk's end, they leave the run (and a run left with
  // none goes).
  void Retract(uint64_t* at, uint64_t next) {
    while (RunEndsAt(*at) && *at > next && *at - next > l_ / 2) {
      RecordRun& run = out_.runs.back();
      *at -= l_;
      --slot_;
      if (--run.count == 0) out_.runs.pop_back();
    }
  }

  // Whether the last run ends at `at`, its last record the last slot so far.
  bool RunEndsAt(uint64_t at) const {
    if (out_.runs.empty()) return false;
    const RecordRun& run = out_.runs.back();
    return run.slot + run.count == slot_ && run.offset + run.count * l_ == at;
  }

  // A stretch may hold whole records between two damaged ones (two shifts a
  // record apart): such a record, read as a writer writes it (every field but
  // one at most passing and laid out), is a run of its own, so each shift is
  // undone in its own record.
  Status BridgeThroughLoneRecords(uint64_t* at, uint64_t next) {
    // It may overlap the run's last record by the few bytes lost in that one.
    uint64_t from =
        RunEndsAt(*at) && *at > kLoneOverlap ? *at - kLoneOverlap : *at;
    for (uint64_t o = std::max(from, floor_); o + l_ + l_ / 2 <= next; ++o) {
      auto rec = bytes_.At(o, l_);
      if (!rec.ok()) return rec.status();
      if (!*rec || !view_.Anchors(*rec) ||
          view_.Quality(*rec) + 1 < view_.MaxQuality())
        continue;
      Retract(at, o);
      Status s = Bridge(*at, o);
      if (!s.ok()) return s;
      out_.runs.push_back({o, slot_, 1});
      ++slot_;
      *at = o + l_;
      from = *at;
      o = *at - 1;
    }
    return Status::OK();
  }

  // Step 3: the stretch [at, next) between a run's end (or the header) and the
  // next run.
  Status Bridge(uint64_t at, uint64_t next) {
    // The last two records of the run before may hold the shift.
    const bool run_before = RunEndsAt(at);
    const int64_t gap = int64_t(next) - int64_t(at);
    const uint64_t held = gap > 0 ? uint64_t(gap + l_ / 2) / l_ : 0;
    const int64_t shift = gap - int64_t(held * l_);
    if (held > 0) {
      out_.damaged.push_back({slot_, held});
      Status s = CountJunk(at, held);
      if (!s.ok()) return s;
    }
    const uint64_t stretch_slot = slot_;
    slot_ += held;
    floor_ = next + 1;
    if (shift == 0) return Status::OK();
    uint64_t from = at;
    uint64_t taken = 0;
    if (run_before) {
      const RecordRun& run = out_.runs.back();
      taken = std::min<uint64_t>(2, run.count);
      from = at - taken * l_;
    }
    return PlaceEdit(from, next, shift, taken + held, at - from,
                     stretch_slot + held);
  }

  // The edit of `shift` bytes inside [from, next), which holds `records`
  // records once mended; `boundary` is where the grid stopped fitting, from
  // `from` (the run's records before it fit there). The edit chosen puts the
  // most flags at their places, then leaves the most of the run's records
  // that read as a writer writes them as they were (an edit among them can
  // borrow a digit of theirs to mend a date after them), then reads best; of
  // edits still equal, one that looks like the damage, then one past the
  // boundary, then one nearest it.
  Status PlaceEdit(uint64_t from, uint64_t next, int64_t shift,
                   uint64_t records, uint64_t boundary, uint64_t first_moved) {
    const size_t len = size_t(next - from);
    const size_t deleted = shift > 0 ? size_t(shift) : 0;
    // The bytes after the stretch too, so that a doubled run at its very end
    // is seen repeating what follows.
    const size_t beyond =
        size_t(std::min<uint64_t>(deleted, bytes_.size() - next));
    auto raw = bytes_.At(from, len + beyond);
    if (!raw.ok()) return raw.status();
    const std::string around(reinterpret_cast<const char*>(*raw), len + beyond);
    const std::string span = around.substr(0, len);
    const size_t want = size_t(records * l_);
    const std::vector<bool> whole = WholeRecords(span, boundary);
    using Rank = std::tuple<int, int, int, int, bool, int64_t>;
    std::optional<Rank> best_rank;
    size_t best_p = 0;
    for (size_t p = records > 0 ? 1 : 0; p + deleted <= len; ++p) {
      if (!Considered(p, len, records)) continue;
      std::string mended = span;
      if (shift > 0) {
        mended.erase(p, deleted);
      } else {
        mended.insert(p, size_t(-shift), ' ');
      }
      if (mended.size() != want) continue;
      const int64_t distance = std::abs(int64_t(p) - int64_t(boundary));
      const auto [flags, score] = ScoreMended(mended);
      const Rank rank{flags,         KeptWhole(mended, whole),
                      score,         LikenessToTheDamage(around, p, shift),
                      p >= boundary, -distance};
      if (!best_rank || rank > *best_rank) {
        best_rank = rank;
        best_p = p;
      }
    }
    if (!best_rank) return Status::OK();
    LayoutEdit edit;
    edit.at = from + best_p;
    edit.shift = shift;
    edit.first_moved = first_moved;
    if (shift > 0) edit.deleted = span.substr(best_p, deleted);
    out_.edits.push_back(std::move(edit));
    return Status::OK();
  }

  // Of the run's records before `boundary` in `span`, those that read as a
  // writer writes them.
  std::vector<bool> WholeRecords(const std::string& span,
                                 uint64_t boundary) const {
    std::vector<bool> whole;
    const auto* bytes = reinterpret_cast<const uint8_t*>(span.data());
    const uint64_t end = std::min<uint64_t>(boundary, span.size());
    for (uint64_t at = 0; at + l_ <= end; at += l_)
      whole.push_back(view_.Quality(bytes + at) == view_.MaxQuality());
    return whole;
  }

  // How many of the `whole` records still read so once mended.
  int KeptWhole(const std::string& mended,
                const std::vector<bool>& whole) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(mended.data());
    int kept = 0;
    for (size_t r = 0; r < whole.size(); ++r)
      kept += whole[r] && view_.Quality(bytes + r * l_) == view_.MaxQuality();
    return kept;
  }

  // In a long stretch the edit is looked for in the records at either end of
  // it: those between are damaged through and through.
  bool Considered(size_t p, size_t len, uint64_t records) const {
    if (records <= 2 * kScoredEachSide) return true;
    const size_t reach = size_t(kScoredEachSide * l_);
    return p <= reach || p + reach >= len;
  }

  // The mended records at either end of the stretch, where the edit is
  // looked for (every record of a short one): how many of them start with a
  // record's flag, then the sum of their qualities. The same records for
  // every place of the edit, so that the places compare. The flags come
  // first: an edit a few bytes off puts other bytes where a flag belongs, and
  // those bytes, read on, can still make a date.
  std::pair<int, int> ScoreMended(const std::string& mended) const {
    const uint64_t records = mended.size() / l_;
    const auto* bytes = reinterpret_cast<const uint8_t*>(mended.data());
    int flags = 0, q = 0;
    for (uint64_t r = 0; r < records; ++r) {
      if (r >= kScoredEachSide && r + kScoredEachSide < records) continue;
      flags += view_.FlagFits(bytes[r * l_]) ? 1 : 0;
      q += view_.Quality(bytes + r * l_);
    }
    return {flags, q};
  }

  // Bytes doubled in the last record leave a few bytes between the last run
  // and the end marker: undone inside the run's last records where they then
  // read strictly better than with those bytes left after them. A file that
  // does not end in its marker was cut short or had bytes appended, and its
  // last records stay as they are. `*at` moves past the bytes when undone.
  Status MendLastRecords(uint64_t* at) {
    if (out_.runs.empty()) return Status::OK();
    const RecordRun& run = out_.runs.back();
    if (run.slot + run.count != slot_ || run.offset + run.count * l_ != *at ||
        bytes_.size() <= *at + 1)
      return Status::OK();
    auto last = bytes_.At(bytes_.size() - 1, 1);
    if (!last.ok()) return last.status();
    const uint64_t extra = bytes_.size() - 1 - *at;
    if (**last != kEndMarker || extra > l_ / 2) return Status::OK();
    const uint64_t taken = std::min<uint64_t>(2, run.count);
    const uint64_t from = *at - taken * l_;
    const size_t edits = out_.edits.size();
    Status s = PlaceEdit(from, *at + extra, int64_t(extra), taken, taken * l_,
                         slot_ - 1);
    if (!s.ok() || out_.edits.size() == edits) return s;
    auto raw = bytes_.At(from, size_t(taken * l_ + extra));
    if (!raw.ok()) return raw.status();
    const std::string span(reinterpret_cast<const char*>(*raw),
                           size_t(taken * l_ + extra));
    const std::vector<bool> whole = WholeRecords(span, taken * l_);
    std::string mended = span;
    mended.erase(size_t(out_.edits.back().at - from), size_t(extra));
    const auto reading = [&](const std::string& records) {
      const auto [flags, score] = ScoreMended(records);
      return std::make_tuple(flags, KeptWhole(records, whole), score);
    };
    if (reading(mended) <= reading(span.substr(0, size_t(taken * l_)))) {
      out_.edits.pop_back();  // the records read as well as they are
      return Status::OK();
    }
    *at += extra;
    return Status::OK();
  }

  // Step 4, from `at`, where the last run ended.
  Status SettleTail(uint64_t at) {
    const uint64_t run_end = at;
    Status mended = MendLastRecords(&at);
    if (!mended.ok()) return mended;
    const uint64_t size = bytes_.size();
    const uint64_t whole = at < size ? (size - at) / l_ : 0;
    uint64_t kept = 0;
    for (uint64_t i = 0; i < whole; ++i) {
      auto rec = bytes_.At(at + i * l_, l_);
      if (!rec.ok()) return rec.status();
      if (ShowsEntry(*rec)) kept = i + 1;
    }
    if (kept > 0) {
      out_.damaged.push_back({slot_, kept});
      Status s = CountJunk(at, kept);
      if (!s.ok()) return s;
    }
    uint64_t count = slot_ + kept;
    uint64_t end = at + kept * l_;
    if (kept == 0 && !out_.runs.empty() && at == run_end) {
      // Blank records past the header's count are no entries.
      RecordRun& last = out_.runs.back();
      while (count > out_.stated_count && count > last.slot) {
        auto fit = FitAt(end - l_);
        if (!fit.ok()) return fit.status();
        if (*fit == RecordFit::kConfirms) break;
        --count;
        end -= l_;
      }
      last.count = count - last.slot;
      if (last.count == 0) out_.runs.pop_back();
    }
    out_.record_count = count;
    out_.records_end = end;
    if (!out_.damaged.empty() &&
        out_.damaged.back().slot + out_.damaged.back().count > count)
      out_.damaged.back().count = count - out_.damaged.back().slot;
    return Status::OK();
  }

  // A ledger without records, as its header says: after the header, nothing
  // but the end marker, zeros or blanks. (Records zeroed under a count are
  // records gone, not an empty ledger.)
  Result<bool> HoldsNoRecordBytes() {
    for (uint64_t at = out_.header_len; at < bytes_.size(); ++at) {
      auto b = bytes_.At(at, 1);
      if (!b.ok()) return b.status();
      if (**b != kEndMarker && **b != 0x00 && **b != ' ') return false;
    }
    return true;
  }

  // The records of a damaged stretch that are not fill (every byte alike):
  // records the layout does not fit, whatever they still show.
  Status CountJunk(uint64_t at, uint64_t records) {
    for (uint64_t i = 0; i < records; ++i) {
      auto rec = bytes_.At(at + i * l_, l_);
      if (!rec.ok()) return rec.status();
      if (!*rec) break;
      const uint8_t* r = *rec;
      const bool fill =
          std::all_of(r, r + l_, [r](uint8_t b) { return b == r[0]; });
      if (!fill) ++out_.junk_records;
    }
    return Status::OK();
  }

  // A record of the tail shows an entry: its plain bytes (decrypted, when its
  // flag says it is encrypted and the key is known).
  bool ShowsEntry(const uint8_t* rec) {
    if (view_.FitOf(rec) == RecordFit::kConfirms) return true;
    return view_.ShowsEntryInFile(rec);
  }

  FileWindow bytes_;
  const RecordView& view_;
  const uint32_t l_;
  const GridCheck& grid_;
  LedgerLayout out_;
  uint64_t slot_ = 0;
  // The next run starts after the last one found.
  uint64_t floor_ = 0;
};

}  // namespace

const DamagedStretch* LedgerLayout::StretchOf(uint64_t slot) const {
  auto it = std::upper_bound(
      damaged.begin(), damaged.end(), slot,
      [](uint64_t s, const DamagedStretch& d) { return s < d.slot; });
  if (it == damaged.begin()) return nullptr;
  --it;
  return slot < it->slot + it->count ? &*it : nullptr;
}

Result<LedgerLayout> LayOutRecords(platform::File& file, uint64_t size,
                                   const RecordView& view, uint64_t header_len,
                                   uint64_t stated_count) {
  if (view.record_len() == 0 || header_len > size) {
    LedgerLayout none;
    none.header_len = header_len;
    none.record_len = view.record_len();
    none.file_size = size;
    none.records_end = std::min(header_len, size);
    none.stated_count = stated_count;
    return none;
  }
  auto grid = CheckGrid(file, size, view, header_len);
  if (!grid.ok()) return grid.status();
  return Layouter(file, size, view, header_len, stated_count, *grid).Run();
}

}  // namespace pamiro::repair
