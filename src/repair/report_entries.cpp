// The report's tables for the household: the entries changed, in the columns
// the application shows them (date as yyyy.mm.dd, the five texts, amounts with
// thousands separators), with what was changed in each; and the records marked
// as holding nothing, their bytes summed up in a few words.
#include <algorithm>
#include <map>
#include <tuple>

#include "repair/ledger_fields.h"
#include "repair/report_tables.h"

namespace pamiro::repair {
namespace {

struct FieldLabel {
  const char* name;
  const char* korean;
};

// The application's own words for the ledger's columns.
constexpr FieldLabel kFieldLabels[] = {
    {"GDATE", "날짜"}, {"GEORAE", "거래처"}, {"TYPE", "분류"}, {"CONT", "내용"},
    {"STATE", "결제"}, {"WHO", "사람"},      {"MIN", "수입"},  {"MOUT", "지출"},
};

constexpr const char* kBlankShown = "(공백)";
constexpr const char* kEmptyDateShown = "(빈 날짜)";

// A number's bytes without the blanks that right-align it.
std::string_view Unpadded(uint8_t type, std::string_view bytes) {
  if (type != 'N') return bytes;
  const size_t first = bytes.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view()
                                         : bytes.substr(first);
}

// Undecodable bytes a field may show one box each; more are summed up.
constexpr size_t kHexBoxesShown = 8;
// A run of this many boxes of one byte or more becomes one box "00 × 18".
constexpr size_t kRunInOneBox = 3;

ReportText RunsInOneBox(const ReportText& text) {
  ReportText out;
  for (size_t i = 0, j; i < text.size(); i = j) {
    j = i + 1;
    while (text[i].hex && j < text.size() && text[j].hex &&
           text[j].text == text[i].text)
      ++j;
    if (j - i >= kRunInOneBox) {
      out.push_back({true, text[i].text + " × " + std::to_string(j - i)});
    } else {
      out.insert(out.end(), text.begin() + i, text.begin() + j);
    }
  }
  return out;
}

// Bytes a mend found or wrote; nothing but blanks reads "(공백)".
ReportText Shown(uint8_t type, std::string_view bytes) {
  if (type == 'D' && ShownDate(bytes) != bytes)
    return PlainText(ShownDate(bytes));
  ReportText text = RunsInOneBox(DecodeLedgerBytes(Unpadded(type, bytes)));
  if (text.empty()) return PlainText(kBlankShown);
  const size_t boxes = std::count_if(text.begin(), text.end(),
                                     [](const TextPiece& p) { return p.hex; });
  if (boxes > kHexBoxesShown) {
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
    return PlainText(SummarisedBytes(bytes));
  }
  return text;
}

// The bytes of field `name` in the record's bytes after the repair; empty when
// the record or the field is not known.
std::string_view FieldBytes(const MendList& mends, const std::string* record,
                            std::string_view name) {
  if (!record) return {};
  for (const RecordField& f : mends.fields()) {
    if (f.name != name) continue;
    if (f.offset + f.width > record->size()) return {};
    return std::string_view(*record).substr(f.offset, f.width);
  }
  return {};
}

// A ledger field of the record as it reads after the repair; marked when the
// repair wrote its neutral value there.
ReportText EntryCell(const KnownField& f, std::string_view bytes, bool mended) {
  if (f.type == 'D') {
    const bool blank = bytes.find_first_not_of(' ') == std::string_view::npos;
    if (blank) return mended ? NeutralText(kEmptyDateShown) : ReportText{};
    return PlainText(ShownDate(bytes));
  }
  ReportText text = DecodeLedgerBytes(Unpadded(f.type, bytes));
  if (f.type == 'N' && text.size() == 1 && !text[0].hex)
    text[0].text = ShownAmount(text[0].text);
  if (mended)
    for (TextPiece& piece : text) piece.neutral = true;
  return text;
}

// One line of the changes' cell: "<label>: <before> → <written>".
void AppendChange(ReportText& cell, const RecordMend& m) {
  if (!cell.empty()) cell.push_back({false, "\r"});
  const std::string label = m.kind == MendKind::kFlag ? "삭제 표시"
                            : m.kind == MendKind::kRealigned
                                ? "레코드 위치"
                                : LedgerFieldLabel(m.field);
  cell.push_back({false, label + ": "});
  for (TextPiece& p : Shown(m.field_type, m.before)) cell.push_back(p);
  cell.push_back({false, " → "});
  for (TextPiece& p : Shown(m.field_type, m.written)) cell.push_back(p);
}

// The mends of one record, in the order they were written.
using MendsOfRecord = std::vector<const RecordMend*>;

std::vector<ReportText> EntryRow(const MendList& mends, uint64_t record,
                                 const MendsOfRecord& of_record) {
  std::vector<ReportText> row;
  const std::string* after = mends.RecordAfter(record);
  for (const KnownField& f : kLedgerFields) {
    bool mended = false;
    for (const RecordMend* m : of_record)
      mended = mended || (m->kind == MendKind::kField && m->field == f.name);
    row.push_back(EntryCell(f, FieldBytes(mends, after, f.name), mended));
  }
  row.push_back(PlainText(std::to_string(record)));
  ReportText changes;
  for (const RecordMend* m : of_record) AppendChange(changes, *m);
  row.push_back(std::move(changes));
  return row;
}

}  // namespace

std::string LedgerFieldLabel(std::string_view name) {
  for (const FieldLabel& l : kFieldLabels)
    if (name == l.name) return std::string(l.korean) + " (" + l.name + ")";
  return std::string(name);
}

std::string ShownDate(std::string_view bytes) {
  if (bytes.size() != 8 ||
      bytes.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(bytes);
  return std::string(bytes.substr(0, 4)) + "." +
         std::string(bytes.substr(4, 2)) + "." +
         std::string(bytes.substr(6, 2));
}

std::string ShownAmount(std::string_view text) {
  const size_t sign = text.starts_with('-') ? 1 : 0;
  const size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(sign, point - sign);
  const std::string_view rest = text.substr(point);
  if (whole.empty() ||
      whole.find_first_not_of("0123456789") != std::string_view::npos ||
      rest.substr(std::min<size_t>(1, rest.size()))
              .find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(text);
  std::string out(text.substr(0, sign));
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  return out + std::string(rest);
}

ReportTable EntriesTable(const MendList& mends) {
  ReportTable table{kEntriesTitle, {}, {}, ""};
  for (const KnownField& f : kLedgerFields)
    table.columns.push_back(LedgerFieldLabel(f.name));
  table.columns.push_back(kEntryRecordColumn);
  table.columns.push_back(kEntryChangesColumn);
  // The date, the two amounts and the record's number.
  table.whole_columns = {0, kLedgerFieldCount - 2, kLedgerFieldCount - 1,
                         kLedgerFieldCount};
  std::map<uint64_t, MendsOfRecord> records;
  for (const RecordMend& m : mends.record_mends())
    if (m.kind == MendKind::kFlag || m.kind == MendKind::kField)
      records[m.record].push_back(&m);
  std::vector<uint64_t> order;
  for (const auto& [record, of_record] : records) order.push_back(record);
  auto key = [&](uint64_t record) {
    return std::make_tuple(
        FieldBytes(mends, mends.RecordAfter(record), "GDATE"), record);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](uint64_t a, uint64_t b) { return key(a) < key(b); });
  for (uint64_t record : order)
    table.rows.push_back(EntryRow(mends, record, records[record]));
  return table;
}

ReportTable EmptiedTable(const MendList& mends) {
  ReportTable table{kEmptiedTitle, {"레코드 번호", "원래 바이트"}, {}, "", {0}};
  table.note =
      "이 레코드에는 거래 내용이 남아 있지 않아(0으로 지워진 부분, 다른 "
      "파일의 바이트 등) 거래로 되살리지 않았습니다. 삭제 표시(*)를 하고 "
      "빈 값으로 채웠으므로 PamiroV2에는 나타나지 않습니다.";
  // Consecutive records with the same bytes share a row.
  uint64_t first = 0, last = 0;
  std::string summary;
  auto flush = [&] {
    if (first == 0) return;
    std::string records = std::to_string(first);
    if (last > first)
      records += " ~ " + std::to_string(last) + " (" +
                 std::to_string(last - first + 1) + "개)";
    table.rows.push_back({PlainText(records), PlainText(summary)});
  };
  for (const RecordMend& m : mends.record_mends()) {
    if (m.kind != MendKind::kJunkRecord) continue;
    std::string s = SummarisedBytes(m.before);
    if (first != 0 && m.record == last + 1 && s == summary) {
      last = m.record;
      continue;
    }
    flush();
    first = last = m.record;
    summary = std::move(s);
  }
  flush();
  return table;
}

}  // namespace pamiro::repair
