// The report's tables for a supporter, shown folded away at the end of the
// page: the header's mends in words and in bytes, the records put back in
// place, the indexes made again and the auxiliary tables created again; and
// the few words that stand for a run of damaged bytes.
#include <algorithm>
#include <string>

#include "repair/report_tables.h"

namespace pamiro::repair {
namespace {

// Runs of one repeated byte listed one by one, up to this many.
constexpr size_t kRunsListed = 3;
// The bytes shown in hex before the length when the runs are more.
constexpr size_t kBytesShown = 8;

struct Run {
  char byte;
  size_t count;
};

std::vector<Run> RunsOf(std::string_view bytes) {
  std::vector<Run> runs;
  for (char c : bytes) {
    if (!runs.empty() && runs.back().byte == c) {
      ++runs.back().count;
    } else {
      runs.push_back({c, 1});
    }
  }
  return runs;
}

// The header's mends in words, then each run of changed bytes.
std::vector<ReportTable> HeaderTables(const MendList& mends) {
  ReportTable lines{"파일 헤더의 수정", {"내용"}, {}, ""};
  for (const std::string& line : mends.header_lines())
    lines.rows.push_back({PlainText(line)});
  ReportTable bytes{
      "바꾼 헤더 바이트", {"위치", "수정 전", "수정 후"}, {}, "", {0}};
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

// Records whose bytes were moved back to where records start: the bytes
// taken out and the blanks put in.
ReportTable Realigned(const MendList& mends) {
  ReportTable table{"제자리로 옮긴 레코드",
                    {"레코드 번호", "파일 위치", "지운 바이트", "채운 바이트"},
                    {},
                    ""};
  for (const RecordMend& m : mends.record_mends()) {
    if (m.kind != MendKind::kRealigned) continue;
    table.rows.push_back({PlainText(std::to_string(m.record)),
                          PlainText(std::to_string(m.offset)),
                          PlainText(SummarisedBytes(m.before)),
                          PlainText(SummarisedBytes(m.written))});
  }
  return table;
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
  ReportTable table{"다시 만든 부속 파일", {"파일", "채운 값 (개)"}, {}, ""};
  table.note = "장부에서 읽어 다시 채운 값의 개수입니다.";
  for (const AuxTableRebuilt& aux : mends.aux_tables()) {
    table.rows.push_back(
        {PlainText(aux.table), PlainText(std::to_string(aux.values))});
  }
  return table;
}

}  // namespace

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

std::string SummarisedBytes(std::string_view bytes) {
  if (bytes.empty()) return "(없음)";
  const std::vector<Run> runs = RunsOf(bytes);
  std::string out;
  if (runs.size() <= kRunsListed) {
    for (const Run& run : runs) {
      if (!out.empty()) out += ", ";
      out += HexBytes(std::string_view(&run.byte, 1)) + " × " +
             std::to_string(run.count);
    }
    return out;
  }
  return HexBytes(bytes.substr(0, kBytesShown)) + " … (모두 " +
         std::to_string(bytes.size()) + "바이트)";
}

std::vector<ReportTable> SupporterTables(const MendList& mends) {
  std::vector<ReportTable> tables;
  for (ReportTable& t : HeaderTables(mends))
    if (!t.rows.empty()) tables.push_back(std::move(t));
  if (ReportTable t = Realigned(mends); !t.rows.empty())
    tables.push_back(std::move(t));
  tables.push_back(Indexes(mends));
  tables.push_back(AuxTables(mends));
  return tables;
}

}  // namespace pamiro::repair
