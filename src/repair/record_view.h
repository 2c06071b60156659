// One view of a ledger record, shared by the whole repair: where its flag and
// fields lie, whether its bytes fit the layout, whether they show an entry of
// the user's, and how well they read as a writer writes a record. The layout
// of the file (record_layout.h), the mend of a shift and the scan all ask
// this one view, so they never disagree about a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date_convention.h"
#include "engine/crypt/table_cipher.h"
#include "repair/field_entry.h"

namespace pamiro::repair {

enum class RecordFit : uint8_t {
  kFails,     // a bad flag, or a date or number field that fails its test
  kFits,      // passes, but holds no date and no number (blanks, text)
  kConfirms,  // passes with a real date or a number with a digit
};

class RecordView {
 public:
  struct Rules {
    DateConvention convention;
    int current_year = 2000;
    // The ledger is encrypted: its records carry the flags 'E' and 'D', and
    // their fields are read decrypted with `key` (when known: else the flag
    // is all the evidence a record gives).
    bool encrypted = false;
    std::optional<crypt::Key> key;
  };

  // REQUIRES: the fields' widths add up to at most record_len - 1.
  RecordView(std::vector<FieldEntry> fields, uint32_t record_len, Rules rules);
  ~RecordView();

  uint32_t record_len() const { return record_len_; }
  const std::vector<FieldEntry>& fields() const { return fields_; }
  bool encrypted() const { return rules_.encrypted; }

  // The record as the layout sees it: a record's flag, and every date and
  // number field passing its test (a text's bytes are mended, never a reason
  // to doubt where a record lies). It confirms with a real date; a record
  // without one fits only when it reads well (texts left-aligned in whole
  // characters, numbers right-aligned), as a blank or mended record does, and
  // confirms so with an amount. `rec` holds record_len() bytes, encrypted as
  // the file holds them.
  RecordFit FitOf(const uint8_t* rec) const;

  // The first byte of a record as the file holds it: a blank or an asterisk,
  // or one of the encrypted flags in an encrypted ledger.
  bool FlagFits(uint8_t flag) const;

  // A record to resynchronise on: it fits with a real date written as the
  // application writes it (eight digits), and its numbers are laid out as a
  // writer lays them out (right-aligned). Bytes read a few bytes off a
  // record's start almost never pass this.
  bool Anchors(const uint8_t* rec) const;

  // How well the bytes read as a record, for choosing where a shift is
  // undone: a point for the flag, for each field that passes, for each text
  // or number laid out as a writer lays it out, and two for a date written
  // as the application writes it (the strongest mark of a record's start).
  int Quality(const uint8_t* rec) const;
  // The quality of a record every field of which passes and is laid out.
  int MaxQuality() const;

  // Whether a record of a damaged stretch still holds an entry of the user's:
  // a valid date, or a record's flag with an amount and every field laid out
  // as a writer lays it out. Text that happens to pass is not enough (another
  // file's text passes as text).
  // `rec` is plain (decrypted, or of a plain ledger); `n` bytes of it lie in
  // the file. Fields not wholly inside them are not looked at.
  bool ShowsEntry(const uint8_t* rec, size_t n) const;

  // ShowsEntry for a record as the damaged file holds it (decrypted first
  // when the ledger is encrypted and the record's flag says so). Without the
  // key, an encrypted record's flag is all the evidence there is.
  bool ShowsEntryInFile(const uint8_t* rec) const;

  // Every byte blank after the flag: a blank record, which is valid.
  bool IsBlank(const uint8_t* rec, size_t n) const;

 private:
  // The plain bytes of `rec` in the view's buffer (decrypted when the
  // ledger is encrypted and the key is known), or null when the fields
  // cannot be read.
  const uint8_t* PlainOf(const uint8_t* rec) const;
  // Every text left-aligned in whole characters, every number right-aligned.
  bool ReadsWell(const uint8_t* plain) const;

  std::vector<FieldEntry> fields_;
  std::vector<uint32_t> offsets_;
  // Where the first date field of eight bytes lies, if one does.
  std::optional<uint32_t> first_date_;
  uint32_t record_len_;
  Rules rules_;
  mutable std::string plain_;
};

}  // namespace pamiro::repair
