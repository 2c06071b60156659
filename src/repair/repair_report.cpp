// The repair report's tables, built from the mend list: one row per mend, the
// mended records sorted by the date their record holds after the repair, then
// by record number, each row with the record's ledger fields so that the user
// can find the entry in the application.
#include "repair/repair_report.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/path.h"
#include "repair/ledger_fields.h"

namespace pamiro::repair {
namespace {

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

std::string ShownTime(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + "-" + TwoDigits(t.tm_mon + 1) +
         "-" + TwoDigits(t.tm_mday) + " " + TwoDigits(t.tm_hour) + ":" +
         TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
}

std::string BaseName(const std::string& path) {
  const size_t cut = platform::LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[uint8_t(c) >> 4];
    out += kDigits[uint8_t(c) & 15];
  }
  return out;
}

// A number's bytes without the blanks that right-align it.
std::string_view Unpadded(uint8_t type, std::string_view bytes) {
  if (type != 'N') return bytes;
  const size_t first = bytes.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view()
                                         : bytes.substr(first);
}

// Bytes as shown; nothing but blanks reads "(공백)".
ReportText Shown(uint8_t type, std::string_view bytes) {
  ReportText text = DecodeLedgerBytes(Unpadded(type, bytes));
  return text.empty() ? PlainText("(공백)") : text;
}

const char* TypeName(const RecordMend& m) {
  switch (m.kind) {
    case MendKind::kFlag:
      return "삭제 표시";
    case MendKind::kRealigned:
      return "레코드 위치";
    case MendKind::kJunkRecord:
      return "레코드";
    case MendKind::kField:
      break;
  }
  switch (m.field_type) {
    case 'N':
      return "숫자";
    case 'C':
      return "문자";
    case 'D':
      return "날짜";
    default:
      return "기타";
  }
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

// A date field's bytes "YYYYMMDD" shown as "YYYY-MM-DD"; others as they are.
ReportText ShownLedgerField(const KnownField& f, std::string_view bytes) {
  if (f.type == 'D' && bytes.size() == 8 &&
      bytes.find_first_not_of("0123456789") == std::string_view::npos) {
    return PlainText(std::string(bytes.substr(0, 4)) + "-" +
                     std::string(bytes.substr(4, 2)) + "-" +
                     std::string(bytes.substr(6, 2)));
  }
  return DecodeLedgerBytes(Unpadded(f.type, bytes));
}

std::vector<ReportText> MendRow(const MendList& mends, const RecordMend& m) {
  std::vector<ReportText> row;
  row.push_back(PlainText(std::to_string(m.record)));
  row.push_back(PlainText(m.field.empty() ? "-" : m.field));
  row.push_back(PlainText(TypeName(m)));
  row.push_back(Shown(m.field_type, m.before));
  row.push_back(Shown(m.field_type, m.written));
  const std::string* after = mends.RecordAfter(m.record);
  for (const KnownField& f : kLedgerFields)
    row.push_back(ShownLedgerField(f, FieldBytes(mends, after, f.name)));
  return row;
}

ReportTable MendedRecords(const MendList& mends) {
  ReportTable table{"수정한 레코드", {}, {}, ""};
  for (const char* c : kMendColumns) table.columns.push_back(c);
  for (const KnownField& f : kLedgerFields) table.columns.push_back(f.name);
  std::vector<const RecordMend*> order;
  for (const RecordMend& m : mends.record_mends())
    if (m.kind != MendKind::kJunkRecord) order.push_back(&m);
  auto key = [&](const RecordMend* m) {
    return std::make_tuple(
        FieldBytes(mends, mends.RecordAfter(m->record), "GDATE"), m->record,
        m->offset);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const RecordMend* a, const RecordMend* b) {
                     return key(a) < key(b);
                   });
  for (const RecordMend* m : order) table.rows.push_back(MendRow(mends, *m));
  if (mends.record_mends_not_kept() > 0) {
    table.note = "처음 " + std::to_string(mends.record_mends().size()) +
                 " 개만 적었습니다. 나머지 " +
                 std::to_string(mends.record_mends_not_kept()) +
                 " 개는 적지 않았습니다.";
  }
  return table;
}

ReportTable JunkRecords(const MendList& mends) {
  ReportTable table{
      "빈 레코드로 표시한 레코드", {"레코드", "수정 전", "수정 후"}, {}, ""};
  for (const RecordMend& m : mends.record_mends()) {
    if (m.kind != MendKind::kJunkRecord) continue;
    table.rows.push_back({PlainText(std::to_string(m.record)),
                          Shown(0, m.before), Shown(0, m.written)});
  }
  return table;
}

// The header's mends in words, then each run of changed bytes.
std::vector<ReportTable> HeaderTables(const MendList& mends) {
  ReportTable lines{"파일 헤더의 수정", {"내용"}, {}, ""};
  for (const std::string& line : mends.header_lines())
    lines.rows.push_back({PlainText(line)});
  ReportTable bytes{"바꾼 헤더 바이트", {"위치", "수정 전", "수정 후"}, {}, ""};
  const std::string& a = mends.header_original();
  const std::string& b = mends.header_mended();
  for (size_t i = 0; i < std::min(a.size(), b.size());) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < std::min(a.size(), b.size()) && a[end] != b[end]) ++end;
    bytes.rows.push_back({PlainText(std::to_string(i)),
                          PlainText(HexBytes(a.substr(i, end - i))),
                          PlainText(HexBytes(b.substr(i, end - i)))});
    i = end;
  }
  return {lines, bytes};
}

ReportTable Indexes(const MendList& mends) {
  ReportTable table{"다시 만든 인덱스", {"파일", "태그"}, {}, ""};
  for (const IndexRebuilt& index : mends.indexes()) {
    std::string tags;
    for (const std::string& tag : index.tags)
      tags += (tags.empty() ? "" : ", ") + tag;
    table.rows.push_back({PlainText(index.file), PlainText(tags)});
  }
  return table;
}

ReportTable AuxTables(const MendList& mends) {
  ReportTable table{"다시 만든 부속 파일", {"파일", "받은 값"}, {}, ""};
  for (const AuxTableRebuilt& aux : mends.aux_tables()) {
    table.rows.push_back(
        {PlainText(aux.table), PlainText(std::to_string(aux.values))});
  }
  return table;
}

}  // namespace

RepairReport BuildRepairReport(const RepairReportInput& input) {
  static const MendList kNone;
  const MendList& mends = input.mends ? *input.mends : kNone;
  RepairReport report;
  report.title = "파일 진단 치료 보고서";
  report.heading = {
      "원장 파일: " + input.ledger,
      "치료 일시: " + ShownTime(input.when),
      "안전 사본: " + input.safety_copy,
      "치료 전 상태로 되돌리려면 [백업 파일 재생]을 누르고 " +
          BaseName(input.safety_copy) + " 파일을 고르십시오.",
      "수정한 부분: " + std::to_string(mends.record_mend_total()) + " 개",
  };
  if (!input.stopped.empty()) {
    report.heading.insert(
        report.heading.begin(),
        "치료가 끝나기 전에 오류로 멈추었습니다: " + input.stopped);
  }
  for (ReportTable& t : HeaderTables(mends))
    if (!t.rows.empty()) report.tables.push_back(std::move(t));
  for (ReportTable t : {MendedRecords(mends), JunkRecords(mends)})
    if (!t.rows.empty()) report.tables.push_back(std::move(t));
  report.tables.push_back(Indexes(mends));
  report.tables.push_back(AuxTables(mends));
  report.detail = input.detail;
  return report;
}

RepairReport BuildRefusalReport(const std::string& ledger, const std::tm& when,
                                const std::string& reason,
                                std::vector<std::string> detail) {
  RepairReport report;
  report.title = "파일 진단 치료를 하지 않았습니다";
  report.heading = {"원장 파일: " + ledger, "일시: " + ShownTime(when),
                    "아무 파일도 바꾸지 않았습니다."};
  ReportTable why{"이유", {"내용"}, {}, ""};
  why.rows.push_back({PlainText(reason)});
  report.tables.push_back(std::move(why));
  report.detail = std::move(detail);
  return report;
}

}  // namespace pamiro::repair
