// The record verdicts and the sampled score of a candidate layout. A record is
// read once per sample; the field tests are those of the scan (field_checks.h),
// so a layout the evidence confirms is one the scan will find sound.
#include "repair/layout_evidence.h"

#include <algorithm>

#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

// The first records of a layout are always sampled: a wrong start shows there
// first, and a short ledger has no others.
constexpr uint64_t kLeadingRecords = 16;

bool IsBlank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return c == ' '; });
}

}  // namespace

bool FileRecordSource::Read(uint64_t offset, std::string* rec) {
  size_t got = 0;
  if (!file_.ReadAt(offset, rec->data(), rec->size(), &got).ok() ||
      got != rec->size())
    return false;
  const uint8_t flag = uint8_t((*rec)[0]);
  if (key_ && rec->size() > 1 && crypt::IsEncryptedFlag(flag))
    crypt::DecryptBytes(*key_, reinterpret_cast<uint8_t*>(rec->data()) + 1,
                        rec->size() - 1);
  return true;
}

RecordFit FitOfRecord(std::string_view rec,
                      const std::vector<FieldEntry>& fields,
                      const EvidenceRules& rules, uint64_t* points) {
  if (rec.empty()) return RecordFit::kFails;
  const char flag = rec[0];
  const bool encrypted = crypt::IsEncryptedFlag(uint8_t(flag));
  if (flag != ' ' && flag != '*' && !(rules.encrypted_flags && encrypted))
    return RecordFit::kFails;
  if (encrypted && rules.encrypted_fields_unread) {
    if (points) *points += 1;
    return RecordFit::kConfirms;
  }
  uint64_t weight = 0;
  size_t pos = 1;
  for (const FieldEntry& f : fields) {
    if (pos + f.width > rec.size()) return RecordFit::kFails;
    const std::string_view bytes = rec.substr(pos, f.width);
    pos += f.width;
    const Verdict v =
        CheckField(f.type, bytes, rules.convention, rules.current_year);
    // A text that reads as no text is damage the scan mends, not evidence
    // against the layout: the dates and numbers decide.
    if (v == Verdict::kFails && f.type == 'C') continue;
    if (v == Verdict::kFails) return RecordFit::kFails;
    if (v != Verdict::kPasses) continue;
    if (f.type == 'D' && !IsBlank(bytes)) weight += 2;
    if (f.type == 'N' && HasDigit(bytes)) weight += 1;
  }
  if (points) *points += weight;
  return weight > 0 ? RecordFit::kConfirms : RecordFit::kFits;
}

LayoutScore ScoreLayout(RecordSource& source, const CandidateLayout& layout,
                        uint64_t records, const EvidenceRules& rules,
                        uint64_t sample) {
  LayoutScore score;
  const uint64_t size = source.size();
  if (layout.header_len >= size || sample == 0) return score;
  records = std::min(records, (size - layout.header_len) / layout.record_len);
  if (records == 0) return score;
  const uint64_t leading = std::min({records, kLeadingRecords, sample});
  const uint64_t spread = std::min(records - leading, sample - leading);
  std::string rec(layout.record_len, '\0');
  for (uint64_t i = 0; i < leading + spread; ++i) {
    // Record indexes: 0..leading-1, then `spread` evenly over the rest.
    const uint64_t r =
        i < leading ? i
                    : leading + (i - leading) * (records - leading) / spread;
    if (!source.Read(layout.header_len + r * layout.record_len, &rec)) break;
    ++score.seen;
    switch (FitOfRecord(rec, layout.fields, rules, &score.points)) {
      case RecordFit::kFails:
        ++score.fails;
        break;
      case RecordFit::kConfirms:
        ++score.confirms;
        break;
      case RecordFit::kFits:
        break;
    }
  }
  return score;
}

LayoutScore ScoreLeadingRecords(RecordSource& source,
                                const CandidateLayout& layout,
                                const EvidenceRules& rules, uint64_t sample,
                                uint64_t* lead) {
  LayoutScore score;
  bool failed = false;
  std::string rec(layout.record_len, '\0');
  for (uint64_t at = layout.header_len;
       score.seen < sample && at + layout.record_len <= source.size();
       at += layout.record_len) {
    if (!source.Read(at, &rec)) break;
    if (std::all_of(rec.begin(), rec.end(),
                    [&](char c) { return c == rec[0]; }))
      continue;
    ++score.seen;
    switch (FitOfRecord(rec, layout.fields, rules, &score.points)) {
      case RecordFit::kFails:
        ++score.fails;
        failed = true;
        break;
      case RecordFit::kConfirms:
        ++score.confirms;
        break;
      case RecordFit::kFits:
        break;
    }
    if (!failed) ++score.lead;
  }
  if (lead) *lead = score.lead;
  return score;
}

bool MostRecordsFail(const LayoutScore& score) {
  return score.fails * 2 > score.seen;
}

bool Confirmed(const LayoutScore& score) {
  return score.seen > 0 && !MostRecordsFail(score) &&
         score.fails * 2 != score.seen && score.confirms * 4 >= score.seen;
}

bool ClearlyBetter(const LayoutScore& a, const LayoutScore& b) {
  return a.points >= 2 * b.points + 1;
}

}  // namespace pamiro::repair
