// The layout and the rewrite by it, with the checks of what the repair
// relies on. The checks only read the layout's fields and the file's bytes;
// the place of every run after the rewrite is worked out here from the edits
// alone, so a layout whose edits do not undo its shifts is caught even where
// the rewrite writes what the layout says.
#include "fuzz/layout_entry.h"

#include <algorithm>
#include <vector>

#include "engine/crypt/table_cipher.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/scratch.h"
#include "platform/file_system.h"
#include "repair/layout_rewrite.h"
#include "repair/record_view.h"
#include "support/dbf_image.h"

namespace pamiro::fuzz {
namespace {

constexpr uint32_t kRecordLen = 199;
constexpr char kEndMarker = 0x1A;

const std::vector<testing::ImageField>& LedgerFields() {
  static const std::vector<testing::ImageField> fields = {
      {"GDATE", 'D', 8}, {"GEORAE", 'C', 30}, {"TYPE", 'C', 30},
      {"CONT", 'C', 40}, {"STATE", 'C', 30},  {"WHO", 'C', 30},
      {"MIN", 'N', 15},  {"MOUT", 'N', 15}};
  return fields;
}

const crypt::Key& LayoutKey() {
  static const crypt::Key key = crypt::DeriveKey(LayoutKeyPassword());
  return key;
}

uint64_t HeaderLenOf(const LayoutLedger& ledger) {
  return ledger.short_header ? 289 : 290;
}

repair::RecordView ViewOf(const LayoutLedger& ledger) {
  std::vector<repair::FieldEntry> fields;
  for (const testing::ImageField& f : LedgerFields())
    fields.push_back({uint8_t(f.type), f.width, f.name});
  repair::RecordView::Rules rules;
  rules.convention.separator = '.';
  rules.convention.order = DateConvention::Order::kYearMonthDay;
  rules.convention.short_format = "yyyy.mm.dd";
  rules.current_year = 2026;
  rules.encrypted = ledger.encrypted;
  if (ledger.encrypted && ledger.key_known) rules.key = LayoutKey();
  return repair::RecordView(std::move(fields), kRecordLen, rules);
}

std::string At(const char* what, uint64_t n) {
  return std::string(what) + " " + std::to_string(n);
}

// Where byte `x` of the damaged file lands once the edits are undone: past
// the bytes deleted before it and the blanks put in at or before it. False
// when the edits delete the byte itself.
bool PlaceOf(const repair::LedgerLayout& layout, uint64_t x, uint64_t* placed) {
  int64_t moved = 0;
  for (const repair::LayoutEdit& e : layout.edits) {
    if (e.shift > 0) {
      if (e.at <= x && x < e.at + uint64_t(e.shift)) return false;
      if (e.at + uint64_t(e.shift) <= x) moved -= e.shift;
    } else if (e.at <= x) {
      moved -= e.shift;
    }
  }
  *placed = uint64_t(int64_t(x) + moved);
  return true;
}

// What the record layout's header promises, and what the rewrite and the scan
// rely on, for a found layout of `file`.
std::string CheckLayout(const repair::LedgerLayout& layout,
                        const std::string& file, const repair::RecordView& view,
                        uint64_t header_len, uint32_t stated) {
  const uint64_t l = kRecordLen;
  const uint64_t size = file.size();
  if (layout.header_len != header_len || layout.record_len != l ||
      layout.file_size != size || layout.stated_count != stated)
    return "the layout names another header length, record length, file "
           "size or count than it was given";
  if (!layout.found) return "";
  if (layout.records_end > size)
    return "the records end past the end of the file";
  if (layout.records_end < header_len)
    return "the records end inside the header";

  // Runs: in order, of records that fit, inside the file.
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  for (size_t i = 0; i < layout.runs.size(); ++i) {
    const repair::RecordRun& run = layout.runs[i];
    if (run.count == 0) return At("run", i) + " holds no record";
    if (run.offset < header_len) return At("run", i) + " starts in the header";
    if (run.offset > size || run.count > (size - run.offset) / l)
      return At("run", i) + " runs past the end of the file";
    if (run.slot + run.count > layout.record_count)
      return At("run", i) + " holds records past the ledger's count";
    if (i > 0) {
      const repair::RecordRun& prev = layout.runs[i - 1];
      if (run.offset <= prev.offset)
        return At("run", i) + " does not start after the run before it";
      if (run.slot < prev.slot + prev.count)
        return At("run", i) + " overlaps the records of the run before it";
    }
    for (uint64_t r = 0; r < run.count; ++r)
      if (view.FitOf(bytes + run.offset + r * l) == repair::RecordFit::kFails)
        return At("record", run.slot + r) + " of a run does not fit the view";
  }

  // Damaged stretches: in order, inside the ledger's records.
  for (size_t i = 0; i < layout.damaged.size(); ++i) {
    const repair::DamagedStretch& d = layout.damaged[i];
    if (d.slot > layout.record_count || d.count > layout.record_count - d.slot)
      return At("damaged stretch", i) +
             " holds records past the ledger's count";
    if (i > 0) {
      const repair::DamagedStretch& prev = layout.damaged[i - 1];
      if (d.slot < prev.slot + prev.count)
        return At("damaged stretch", i) +
               " does not start after the stretch before it";
    }
  }

  // Every record of the repaired ledger in exactly one run or stretch.
  std::vector<std::pair<uint64_t, uint64_t>> parts;
  for (const repair::RecordRun& run : layout.runs)
    parts.emplace_back(run.slot, run.count);
  for (const repair::DamagedStretch& d : layout.damaged)
    if (d.count > 0) parts.emplace_back(d.slot, d.count);
  std::sort(parts.begin(), parts.end());
  uint64_t covered = 0;
  for (const auto& [slot, count] : parts) {
    if (slot != covered)
      return slot < covered
                 ? At("record", slot) + " lies in a run and a damaged stretch"
                 : At("record", covered) + " lies in no run and no stretch";
    covered += count;
  }
  if (covered != layout.record_count)
    return At("record", covered) + " lies in no run and no stretch";

  // Edits: in order, not overlapping, inside the records, deleting the file's
  // own bytes.
  uint64_t done = header_len;
  for (size_t i = 0; i < layout.edits.size(); ++i) {
    const repair::LayoutEdit& e = layout.edits[i];
    if (e.shift == 0) return At("edit", i) + " moves nothing";
    if (e.at < done)
      return At("edit", i) +
             " lies in the header or before the end of the edit before it";
    const uint64_t deleted = e.shift > 0 ? uint64_t(e.shift) : 0;
    if (e.at > layout.records_end || deleted > layout.records_end - e.at)
      return At("edit", i) + " lies past the end of the records";
    if (e.shift > 0 && e.deleted != file.substr(e.at, deleted))
      return At("edit", i) + " deletes other bytes than the file holds there";
    if (e.shift < 0 && !e.deleted.empty())
      return At("edit", i) + " inserts blanks yet names bytes it deletes";
    done = e.at + deleted;
  }

  // Every run, and the end of the records, at their places once the edits
  // are undone.
  for (size_t i = 0; i < layout.runs.size(); ++i) {
    const repair::RecordRun& run = layout.runs[i];
    uint64_t placed = 0;
    if (!PlaceOf(layout, run.offset, &placed))
      return At("run", i) + " starts in bytes an edit deletes";
    if (placed != header_len + run.slot * l)
      return At("run", i) + " is not at its records' place once the edits " +
             "are undone (byte " + std::to_string(placed) + ", record " +
             std::to_string(run.slot) + ")";
  }
  uint64_t end = 0;
  if (!PlaceOf(layout, layout.records_end, &end) ||
      end != header_len + layout.record_count * l)
    return "the records do not end after the ledger's count once the edits "
           "are undone";
  return "";
}

// The file as the layout puts it: the edits applied up to the end of the
// records, then the end marker when the tail is cut, else the rest.
std::string Placed(const repair::LedgerLayout& layout,
                   const std::string& file) {
  std::string out;
  uint64_t at = 0;
  for (const repair::LayoutEdit& e : layout.edits) {
    out.append(file, at, e.at - at);
    if (e.shift > 0) {
      at = e.at + uint64_t(e.shift);
    } else {
      out.append(size_t(-e.shift), ' ');
      at = e.at;
    }
  }
  out.append(file, at, layout.records_end - at);
  if (layout.CutsTail()) {
    out += kEndMarker;
  } else {
    out.append(file, layout.records_end, std::string::npos);
  }
  return out;
}

}  // namespace

const char* LayoutKeyPassword() { return "gagyebu7"; }

std::string LedgerFileOf(const LayoutLedger& ledger) {
  std::string header = testing::DbfImage(LedgerFields(), {});
  header.resize(HeaderLenOf(ledger));  // drops the end marker (and the 0x00)
  header[8] = char(header.size());
  header[9] = char(header.size() >> 8);
  for (int i = 0; i < 4; ++i)
    header[4 + i] = char(ledger.stated_count >> (8 * i));
  if (ledger.encrypted) header[0] = 0x06;
  return header + ledger.body;
}

std::string SoundRecords(uint32_t count, bool encrypted) {
  static const char* const kTexts[] = {"\xbd\xc4\xba\xf1", "\xc7\xd7\xb8\xf1 3",
                                       "shop 12", "lunch", ""};
  std::string out;
  for (uint32_t r = 0; r < count; ++r) {
    std::string rec = r % 7 == 3 ? "*" : " ";
    const uint32_t month = r % 12 + 1, day = 1 + r * 5 % 28;
    rec += std::to_string(2019 + r % 7) + (month < 10 ? "0" : "") +
           std::to_string(month) + (day < 10 ? "0" : "") + std::to_string(day);
    for (uint32_t width : {30u, 30u, 40u, 30u, 30u}) {
      std::string text = kTexts[(r + width) % 5];
      text.resize(width, ' ');
      rec += text;
    }
    const std::string amount = std::to_string(1 + r * 1370 % 90000);
    const std::string blank(15, ' ');
    const std::string number = std::string(15 - amount.size(), ' ') + amount;
    rec += r % 4 == 0 ? number + blank : blank + number;
    if (encrypted) {
      auto* p = reinterpret_cast<uint8_t*>(rec.data());
      p[0] = p[0] == '*' ? crypt::kEncryptedDeleted : crypt::kEncryptedLive;
      crypt::EncryptBytes(LayoutKey(), p + 1, rec.size() - 1);
    }
    out += rec;
  }
  return out;
}

LayoutOutcome LayOutAndPlace(const std::string& dir,
                             const LayoutLedger& ledger) {
  LayoutOutcome out;
  const std::string path = dir + "/main.dbf";
  out.before = LedgerFileOf(ledger);
  WriteBytes(path, out.before);
  platform::FileSystem& fs = platform::FileSystem::Default();
  const repair::RecordView view = ViewOf(ledger);
  const uint64_t header_len = HeaderLenOf(ledger);
  {
    auto opened =
        fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
    if (!opened.ok()) {
      out.fault = "the ledger did not open: " + opened.status().message();
      return out;
    }
    auto laid = repair::LayOutRecords(**opened, out.before.size(), view,
                                      header_len, ledger.stated_count);
    if (!laid.ok()) {
      out.fault =
          "the layout failed to read the file: " + laid.status().message();
      return out;
    }
    out.layout = std::move(*laid);
  }
  const repair::LedgerLayout& layout = *out.layout;
  out.fault =
      CheckLayout(layout, out.before, view, header_len, ledger.stated_count);
  if (!out.fault.empty()) return out;
  if (!layout.found) {
    // The repair refuses: nothing is put in place.
    out.after = ReadBytes(path);
    if (out.after != out.before) out.fault = "laying out changed the file";
    return out;
  }
  (void)repair::PlacingLines(layout);
  const Status placed = repair::PutRecordsInPlace(fs, path, layout);
  out.after = ReadBytes(path);
  if (!placed.ok()) {
    out.fault = "putting the records in place failed: " + placed.message();
    return out;
  }
  if (out.after.size() < header_len ||
      out.after.compare(0, header_len, out.before, 0, header_len) != 0) {
    out.fault = "putting the records in place changed the header";
    return out;
  }
  const std::string expected = Placed(layout, out.before);
  if (out.after.size() != expected.size()) {
    out.fault = "the ledger put in place is " +
                std::to_string(out.after.size()) + " bytes, its layout makes " +
                std::to_string(expected.size());
    return out;
  }
  if (out.after != expected) {
    const auto diff =
        std::mismatch(out.after.begin(), out.after.end(), expected.begin());
    out.fault = "the ledger put in place differs from its layout at byte " +
                std::to_string(diff.first - out.after.begin());
    return out;
  }
  if (Names(dir) != std::vector<std::string>{"main.dbf"})
    out.fault =
        "putting the records in place left another file beside the "
        "ledger";
  return out;
}

// Input: a byte of options (bit 0 a 289-byte header, bit 1 encrypted, bit 2
// the key not known), the header's count (4 bytes, little endian), then the
// bytes after the header.
std::string Layout(const uint8_t* data, size_t size) {
  static Scratch scratch("layout");
  if (size < 5) return "";
  LayoutLedger ledger;
  ledger.short_header = data[0] & 1;
  ledger.encrypted = data[0] & 2;
  ledger.key_known = !(data[0] & 4);
  ledger.stated_count = uint32_t(data[1]) | uint32_t(data[2]) << 8 |
                        uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  ledger.body.assign(reinterpret_cast<const char*>(data) + 5, size - 5);
  return LayOutAndPlace(scratch.Fresh(), ledger).fault;
}

}  // namespace pamiro::fuzz
