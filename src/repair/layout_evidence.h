// How well a file's records fit a candidate layout (where the records start,
// how long each is, which fields lie where). The header planner asks this of
// every layout the damage allows and keeps only one the records clearly
// confirm; it is kept apart so that any planner can test a candidate the same
// way.
//
// Blank padding reads as a record's flag ' ' and as passing text, and text
// fields accept almost anything, so passing is not enough: a record confirms
// a layout only when, on top of passing, it holds a real value where the
// layout puts a date or a number (or the flag of an encrypted record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_convention.h"
#include "engine/crypt/table_cipher.h"
#include "platform/file_system.h"
#include "repair/field_entry.h"
#include "repair/record_view.h"

namespace pamiro::repair {

struct CandidateLayout {
  uint64_t header_len = 0;
  uint32_t record_len = 0;
  std::vector<FieldEntry> fields;  // widths as the engine reads them
};

// The bytes the evidence is taken from.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `rec` (already sized) with the bytes at `offset`, the fields of an
  // encrypted record decrypted when the key is known. False when the bytes
  // are not all in the file or cannot be read.
  virtual bool Read(uint64_t offset, std::string* rec) = 0;
};

// A file's records, the fields of an encrypted record ('E' or 'D' flag)
// decrypted with `key` when there is one.
class FileRecordSource : public RecordSource {
 public:
  FileRecordSource(platform::File& file, uint64_t size,
                   const std::optional<crypt::Key>& key)
      : file_(file), size_(size), key_(key) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, std::string* rec) override;

 private:
  platform::File& file_;
  const uint64_t size_;
  const std::optional<crypt::Key>& key_;
};

struct EvidenceRules {
  DateConvention convention;
  int current_year = 2000;
  // The encrypted flags ('E', 'D') are a record's flag.
  bool encrypted_flags = false;
  // The fields of an encrypted record cannot be read (no key yet): its flag is
  // all the evidence it gives.
  bool encrypted_fields_unread = false;
};

// The verdict on one record's bytes (rec.size() is the record length): it
// fails on its flag, a date or a number; a text that reads as no text is
// damage to mend, not evidence against the layout. With
// `points`, adds the record's weight of evidence when it does not fail: two
// for each real date, one for each number with a digit and for an unread
// encrypted record. A date is worth more because a layout shifted onto blank
// padding or onto another number still reads numbers, but almost never dates.
RecordFit FitOfRecord(std::string_view rec,
                      const std::vector<FieldEntry>& fields,
                      const EvidenceRules& rules, uint64_t* points = nullptr);

struct LayoutScore {
  uint64_t seen = 0;  // records sampled (whole ones in the file)
  uint64_t fails = 0;
  uint64_t confirms = 0;
  uint64_t points = 0;  // the records' weight of evidence, see FitOfRecord
  // ScoreLeadingRecords: the records before the first that fails.
  uint64_t lead = 0;
};

// Scores up to `sample` records of the layout among its first `records`
// (capped at the whole records in the file): the first few, then records
// spread evenly over the rest. REQUIRES: layout.record_len > 0.
LayoutScore ScoreLayout(RecordSource& source, const CandidateLayout& layout,
                        uint64_t records, const EvidenceRules& rules,
                        uint64_t sample);

// Scores the first `sample` records of the layout that are not fill (a record
// whose bytes are all alike: a zeroed or blanked sector is no evidence for or
// against a layout), from its start: where the records start shows in the
// records before any damage moved them. `lead` (when given) is set to the
// number of those records before the first that fails.
LayoutScore ScoreLeadingRecords(RecordSource& source,
                                const CandidateLayout& layout,
                                const EvidenceRules& rules, uint64_t sample,
                                uint64_t* lead = nullptr);

// The threshold of both rules below: a layout under which more than half of
// the sampled records fail is wrong, not a ledger with damaged records (a
// shift or a wrong length makes nearly every record fail; real damage, even
// in a third of the records, stays well under it).
bool MostRecordsFail(const LayoutScore& score);

// The records confirm the layout: some were seen, fewer than half fail, and at
// least a quarter carry a real date or number.
bool Confirmed(const LayoutScore& score);

// Of two confirmed layouts, `a` is clearly the better fit: at least twice the
// weight of evidence.
bool ClearlyBetter(const LayoutScore& a, const LayoutScore& b);

}  // namespace pamiro::repair
