// The realignment, in steps:
//  1. The last records at their places: when they look like records, no
//     shift runs to the end, and nothing more is read.
//  2. The first record out of place: the first of kRun records in a row that
//     do not fit where they should be.
//  3. The shift: the one distance, up to a record length either way, at which
//     the most records after it fit well, and the last records fit too.
//  4. The edit inside the two records around the shift (the last one in place
//     and the first one out of place): the bytes deleted or blanks inserted at
//     the position that makes the two records read best - flags, fields that
//     pass, texts left-aligned and blank-padded, numbers right-aligned.
//  5. The file written anew: the bytes before the two records, the two records
//     as mended, every byte after them; flushed, then renamed over the ledger.
#include "repair/realign.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/crypt/table_cipher.h"
#include "platform/file_replacement.h"
#include "platform/path.h"
#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

constexpr uint64_t kTail = 8;
constexpr uint64_t kRun = 4;
constexpr uint64_t kSample = 16;
constexpr size_t kCopyBlock = 4 << 20;

// How well bytes read as one of the ledger's records.
class RecordLook {
 public:
  RecordLook(const HeaderPlan& plan, const RealignOptions& options)
      : plan_(plan), options_(options) {}

  bool Fits(const std::string& rec) const {
    if (rec.size() < plan_.record_len || !FlagFits(uint8_t(rec[0])))
      return false;
    if (plan_.encrypted) return true;
    size_t pos = 1;
    for (const FieldEntry& f : plan_.fields) {
      if (pos + f.width > rec.size()) break;
      if (Check(f, rec, pos) == Verdict::kFails) return false;
      pos += f.width;
    }
    return true;
  }

  // Whether the record reads as a writer writes one: every point of Score.
  bool FitsWell(const std::string& rec) const {
    if (rec.size() < plan_.record_len) return false;
    int most = 1;
    size_t pos = 1;
    for (const FieldEntry& f : plan_.fields) {
      if (pos + f.width > rec.size()) break;
      most += plan_.encrypted ? 0 : 2;
      pos += f.width;
    }
    return Score(rec) == most;
  }

  // Step 4's measure: one point for the flag, for each field that passes, and
  // for each text or number laid out as a writer lays it out.
  int Score(const std::string& rec) const {
    int score = FlagFits(uint8_t(rec[0])) ? 1 : 0;
    if (plan_.encrypted) return score;
    size_t pos = 1;
    for (const FieldEntry& f : plan_.fields) {
      if (pos + f.width > rec.size()) break;
      if (Check(f, rec, pos) != Verdict::kFails) ++score;
      if (LaidOut(f, std::string_view(rec).substr(pos, f.width))) ++score;
      pos += f.width;
    }
    return score;
  }

 private:
  bool FlagFits(uint8_t flag) const {
    if (plan_.encrypted) return crypt::IsEncryptedFlag(flag);
    return flag == ' ' || flag == '*';
  }

  Verdict Check(const FieldEntry& f, const std::string& rec, size_t pos) const {
    return CheckField(f.type, std::string_view(rec).substr(pos, f.width),
                      options_.convention, options_.current_year);
  }

  static bool LaidOut(const FieldEntry& f, std::string_view v) {
    if (v.empty() || v.find_first_not_of(' ') == std::string_view::npos)
      return true;
    if (f.type == 'C') return v.front() != ' ' && v.back() == ' ';
    if (f.type == 'N') {  // right-aligned: no blank after the first digit
      const size_t first = v.find_first_not_of(' ');
      return v.find(' ', first) == std::string_view::npos && v.back() >= '0' &&
             v.back() <= '9';
    }
    return true;
  }

  const HeaderPlan& plan_;
  const RealignOptions& options_;
};

Result<std::string> ReadBytes(platform::File& file, uint64_t at, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  Status s = file.ReadAt(at, out.data(), n, &got);
  if (!s.ok()) return s;
  out.resize(got);
  return out;
}

struct Layout {
  uint64_t header_len, record_len, count, size;
  uint64_t At(uint64_t index, int64_t shift = 0) const {
    return uint64_t(int64_t(header_len + index * record_len) + shift);
  }
};

// How many of records [first, first + n) fit (with `well`, fit well) when
// read `shift` bytes later.
Result<uint64_t> FitsIn(platform::File& file, const Layout& l,
                        const RecordLook& look, uint64_t first, uint64_t n,
                        int64_t shift, bool well = false) {
  uint64_t fit = 0;
  for (uint64_t r = first; r < first + n && r < l.count; ++r) {
    if (int64_t(l.At(r)) + shift < 0) continue;
    auto rec = ReadBytes(file, l.At(r, shift), l.record_len);
    if (!rec.ok()) return rec.status();
    fit += (well ? look.FitsWell(*rec) : look.Fits(*rec)) ? 1 : 0;
  }
  return fit;
}

// Step 2: the index of the first record out of place, or l.count.
Result<uint64_t> FirstOutOfPlace(platform::File& file, const Layout& l,
                                 const RecordLook& look) {
  const uint64_t per_block = std::max<uint64_t>(1, kCopyBlock / l.record_len);
  uint64_t run = 0;
  for (uint64_t first = 0; first < l.count; first += per_block) {
    const uint64_t n = std::min(per_block, l.count - first);
    auto block = ReadBytes(file, l.At(first), size_t(n * l.record_len));
    if (!block.ok()) return block.status();
    for (uint64_t i = 0; i < n; ++i) {
      const std::string rec = block->substr(i * l.record_len, l.record_len);
      run = look.Fits(rec) ? 0 : run + 1;
      if (run == kRun) return first + i + 1 - kRun;
    }
  }
  return l.count;
}

// Whether the last records fit `shift` bytes from their places, lying wholly
// in the file; `*ends_file` whether less than a record follows them then.
Result<bool> TailFits(platform::File& file, const Layout& l,
                      const RecordLook& look, int64_t shift, bool* ends_file) {
  const uint64_t last_end = l.At(l.count, shift);
  if (last_end > l.size) return false;
  *ends_file = l.size - last_end < l.record_len;
  auto tail = FitsIn(file, l, look, l.count - kTail, kTail, shift);
  if (!tail.ok()) return tail.status();
  return *tail + 1 >= kTail;
}

// Step 3: the one shift that puts the records after `out` back in place, or
// 0. Blank padding lets records fit at more than one shift, so the shift is
// the one at which the most of kSample records fit well (flags, fields,
// texts and numbers laid out), three in four at least, and the last records
// fit. A shift and the same shift less or more a record length read the same
// records; of such a pair, the one after which the file ends with the last
// counted record is the one the damage made.
Result<int64_t> ShiftAfter(platform::File& file, const Layout& l,
                           const RecordLook& look, uint64_t out) {
  const uint64_t n = std::min(kSample, l.count - out - 1);
  if (n < kSample / 2) return int64_t{0};
  struct Candidate {
    int64_t shift;
    uint64_t well;
    bool ends_file;
  };
  std::vector<Candidate> found;
  const int64_t reach = int64_t(l.record_len) - 1;
  for (int64_t d = -reach; d <= reach; ++d) {
    if (d == 0) continue;
    auto well = FitsIn(file, l, look, out + 1, n, d, /*well=*/true);
    if (!well.ok()) return well.status();
    if (*well * 4 < n * 3) continue;
    bool ends_file = false;
    auto tail = TailFits(file, l, look, d, &ends_file);
    if (!tail.ok()) return tail.status();
    if (*tail) found.push_back({d, *well, ends_file});
  }
  // The best, and among equals the one that ends the file; else none.
  std::stable_sort(
      found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.well != b.well ? a.well > b.well : a.ends_file > b.ends_file;
      });
  if (found.empty()) return int64_t{0};
  if (found.size() > 1 && found[1].well == found[0].well &&
      found[1].ends_file == found[0].ends_file)
    return int64_t{0};
  return found[0].shift;
}

// How much an edit at `p` looks like the damage itself: 2 for blanks inserted
// inside a run of blanks (lost padding) or deleted bytes that repeat the bytes
// beside them (a doubled run), 1 for blanks inserted beside one blank, else 0.
int LikenessToTheDamage(const std::string& span, size_t p, int64_t shift) {
  if (shift < 0) {
    const bool before = span[p - 1] == ' ';
    const bool after = p < span.size() && span[p] == ' ';
    return int(before) + int(after);
  }
  const size_t d = size_t(shift);
  const bool repeats =
      (p >= d && span.compare(p, d, span, p - d, d) == 0) ||
      (p + 2 * d <= span.size() && span.compare(p, d, span, p + d, d) == 0);
  return repeats ? 2 : 0;
}

// Step 4: the two records around the shift, mended; `*edit_in_span` where in
// the span bytes were deleted or inserted. Of edits that read equally well,
// one that looks like the damage itself, then the one nearest the boundary
// of the two records (an encrypted ledger's fields cannot be read before its
// decryption).
std::string MendedPair(const std::string& span, int64_t shift, const Layout& l,
                       const RecordLook& look, size_t* edit_in_span) {
  const size_t rl = size_t(l.record_len);
  const auto from_boundary = [rl](size_t q) {
    return q > rl ? q - rl : rl - q;
  };
  std::string best;
  std::tuple<int, int, int64_t> best_rank{-1, 0, 0};
  const size_t deleted = shift > 0 ? size_t(shift) : 0;
  for (size_t p = 1; p + deleted <= span.size(); ++p) {
    std::string pair = span;
    if (shift > 0) {
      pair.erase(p, deleted);
    } else {
      pair.insert(p, size_t(-shift), ' ');
    }
    if (pair.size() != 2 * rl) continue;
    const std::tuple<int, int, int64_t> rank{
        look.Score(pair.substr(0, rl)) + look.Score(pair.substr(rl)),
        LikenessToTheDamage(span, p, shift), -int64_t(from_boundary(p))};
    if (rank > best_rank) {
      best_rank = rank;
      best = std::move(pair);
      *edit_in_span = p;
    }
  }
  return best;
}

// Step 5.
Status WriteRealigned(platform::FileSystem& fs, const std::string& path,
                      std::unique_ptr<platform::File> in, const Layout& l,
                      uint64_t span_at, uint64_t span_len,
                      const std::string& pair) {
  const std::string real = fs.Resolve(path);
  const size_t sep = platform::LastSeparator(real);
  const std::string temp =
      real.substr(0, sep + 1) + "." + real.substr(sep + 1) + ".realign-tmp";
  if (fs.FileExists(temp)) {
    Status s = fs.RemoveFile(temp);
    if (!s.ok()) return s;
  }
  platform::FileReplacement::Options options;
  options.temp_path = temp;
  auto out = platform::FileReplacement::Begin(fs, real, options);
  if (!out.ok()) return out.status();
  auto copy = [&](uint64_t from, uint64_t to) -> Status {
    for (uint64_t at = from; at < to; at += kCopyBlock) {
      auto bytes =
          ReadBytes(*in, at, size_t(std::min<uint64_t>(kCopyBlock, to - at)));
      if (!bytes.ok()) return bytes.status();
      Status s = (*out)->Append(bytes->data(), bytes->size());
      if (!s.ok()) return s;
    }
    return Status::OK();
  };
  Status s = copy(0, span_at);
  if (s.ok()) s = (*out)->Append(pair.data(), pair.size());
  if (s.ok()) s = copy(span_at + span_len, l.size);
  in.reset();
  if (s.ok()) s = (*out)->Commit([&] { return fs.IsHeld(real); });
  return s;
}

}  // namespace

Result<Realignment> RealignShiftedRecords(platform::FileSystem& fs,
                                          const std::string& path,
                                          const HeaderPlan& plan,
                                          const RealignOptions& options) {
  Realignment done;
  auto opened =
      fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!opened.ok()) return opened.status();
  auto size = (*opened)->Size();
  if (!size.ok()) return size.status();
  // Every whole record the file holds: the plan's count may have been
  // lowered over the very run that the shift moved.
  const uint64_t whole = *size > plan.header_len && plan.record_len > 0
                             ? (*size - plan.header_len) / plan.record_len
                             : 0;
  const Layout l{plan.header_len, plan.record_len,
                 std::max<uint64_t>(plan.record_count, whole), *size};
  if (l.record_len < 2 || l.count < kTail + kSample ||
      l.At(l.count) > l.size + l.record_len)
    return done;
  const RecordLook look(plan, options);
  platform::File& file = **opened;
  auto tail = FitsIn(file, l, look, l.count - kTail, kTail, 0);
  if (!tail.ok()) return tail.status();
  if (*tail + 1 >= kTail) return done;  // step 1: the common case
  auto out = FirstOutOfPlace(file, l, look);
  if (!out.ok()) return out.status();
  if (*out == 0 || *out >= l.count) return done;
  auto shift = ShiftAfter(file, l, look, *out);
  if (!shift.ok()) return shift.status();
  if (*shift == 0) return done;

  const uint64_t span_at = l.At(*out - 1);
  const uint64_t span_len = uint64_t(int64_t(2 * l.record_len) + *shift);
  auto span = ReadBytes(file, span_at, size_t(span_len));
  if (!span.ok()) return span.status();
  if (span->size() != span_len) return done;
  size_t edit = 0;
  const std::string pair = MendedPair(*span, *shift, l, look, &edit);
  if (pair.empty()) return done;
  Status s =
      WriteRealigned(fs, path, std::move(*opened), l, span_at, span_len, pair);
  if (!s.ok()) return s;
  done = Realignment{true, *out + 1, *shift, span_at + edit, "", ""};
  if (*shift > 0) {
    done.deleted = span->substr(edit, size_t(*shift));
  } else {
    done.inserted.assign(size_t(-*shift), ' ');
  }
  return done;
}

std::string RealignmentLine(const Realignment& done) {
  const int64_t n = std::llabs(done.shift);
  return "레코드 " + std::to_string(done.record) + "번부터 " +
         std::to_string(n) +
         " 바이트 밀려 있던 레코드를 제자리로 옮겼습니다 (" +
         std::to_string(done.edit_at) + "번째 바이트에서 " + std::to_string(n) +
         " 바이트를 " + (done.shift > 0 ? "지움" : "빈칸으로 채움") + ").";
}

}  // namespace pamiro::repair
