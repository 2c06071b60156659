// The repair report put in the order a household reads it: one sentence on
// what happened, counted as the scan's closing message counts; the entries
// changed and what is left to do about them; how to undo the repair; then
// the tables, and last the supporter's part.
#include "repair/repair_report.h"

#include <cstdio>

#include "platform/path.h"
#include "repair/report_tables.h"

namespace pamiro::repair {
namespace {

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

// The time in the application's date convention.
std::string ShownTime(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + "." + TwoDigits(t.tm_mon + 1) +
         "." + TwoDigits(t.tm_mday) + " " + TwoDigits(t.tm_hour) + ":" +
         TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
}

std::string BaseName(const std::string& path) {
  const size_t cut = platform::LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What happened, in one sentence, in the scan's closing message's counts.
std::string WhatHappened(const RepairReportInput& input,
                         const MendList& mends) {
  const std::optional<ScanSummary>& scan = mends.scan_summary();
  if (scan && scan->records_fixed > 0) {
    return input.ledger +
           "의 손상된 곳을 고쳤습니다: " + std::to_string(scan->records_fixed) +
           " 개 레코드의 " + std::to_string(scan->parts_fixed) +
           " 개 부분을 수정하였습니다.";
  }
  if (scan) {
    return input.ledger +
           "의 레코드에는 이상이 없었고, 파일 헤더와 레코드의 배치를 "
           "바로잡았습니다.";
  }
  return "치료를 마치기 전에 고친 곳을 아래에 적었습니다.";
}

// How the changed records divide: entries to correct, emptied records,
// records of which only the deletion flag was mended.
std::string HowManyEntries(const MendList& mends) {
  const std::optional<ScanSummary>& scan = mends.scan_summary();
  if (!scan || scan->records_fixed == 0) return "";
  const int64_t neutral = int64_t(mends.entries_with_neutral_values());
  const int64_t flags_only =
      scan->records_fixed - scan->records_emptied - neutral;
  // Each part as it ends a sentence and as it joins the next ("-고").
  std::vector<std::string> parts;
  if (neutral > 0)
    parts.push_back("거래 " + std::to_string(neutral) +
                    "건에는 ???, -1 또는 빈 날짜가 들어갔");
  if (flags_only > 0)
    parts.push_back("거래 " + std::to_string(flags_only) +
                    "건은 삭제 표시만 바로잡았");
  if (scan->records_emptied > 0)
    parts.push_back("내용이 남아 있지 않은 레코드 " +
                    std::to_string(scan->records_emptied) +
                    "개에는 삭제 표시를 하였");
  if (parts.empty()) return "";
  std::string text = "그중 ";
  for (size_t i = 0; i < parts.size(); ++i)
    text += parts[i] + (i + 1 < parts.size() ? "고, " : "습니다.");
  return text;
}

std::vector<std::string> Steps(const MendList& mends) {
  std::vector<std::string> steps = {
      "이 치료 프로그램을 종료한 후 PamiroV2를 실행하십시오."};
  if (mends.entries_with_neutral_values() > 0) {
    steps.push_back("아래 「" + std::string(kEntriesTitle) +
                    "」 표의 노란 칸(???, -1, 빈 날짜)을 PamiroV2에서 원래 "
                    "내용으로 고치십시오. 날짜와 금액으로 거래를 찾을 수 "
                    "있습니다.");
  }
  steps.push_back("[관리] 메뉴의 [수입/지출합 재계산]을 실행하십시오.");
  const std::optional<ScanSummary>& scan = mends.scan_summary();
  if (scan && scan->decrypted) {
    steps.push_back(kStoredWithoutPassword);
  }
  return steps;
}

}  // namespace

RepairReport BuildRepairReport(const RepairReportInput& input) {
  static const MendList kNone;
  const MendList& mends = input.mends ? *input.mends : kNone;
  RepairReport report;
  report.title = "파일 진단 치료 보고서";
  report.heading.push_back(WhatHappened(input, mends));
  if (std::string entries = HowManyEntries(mends); !entries.empty())
    report.heading.push_back(std::move(entries));
  if (!input.stopped.empty()) {
    report.heading.insert(
        report.heading.begin(),
        "치료가 끝나기 전에 오류로 멈추었습니다: " + input.stopped);
  } else {
    report.steps = Steps(mends);
  }
  report.heading.push_back(
      "치료 전 상태로 되돌리려면 [백업 파일 재생]을 누르고 " +
      BaseName(input.safety_copy) + " 파일을 고르십시오.");
  report.facts = {"장부 파일: " + input.ledger,
                  "치료 일시: " + ShownTime(input.when),
                  "안전 사본: " + input.safety_copy};
  ReportTable entries = EntriesTable(mends);
  if (mends.record_mends_not_kept() > 0) {
    entries.note = "고친 곳은 처음 " +
                   std::to_string(mends.record_mends().size()) +
                   " 개만 적었고, 나머지 " +
                   std::to_string(mends.record_mends_not_kept()) +
                   " 개는 적지 않았습니다.";
  }
  for (ReportTable t : {std::move(entries), EmptiedTable(mends)})
    if (!t.rows.empty()) report.tables.push_back(std::move(t));
  report.supporter_tables = SupporterTables(mends);
  report.detail = input.detail;
  report.detail_intro =
      input.stopped.empty()
          ? "치료가 파일을 읽으며 만난 상황을 프로그램의 말(영어) 그대로 "
            "적었습니다. 여기 적힌 오류는 대부분 치료가 찾아내어 바로잡은 "
            "손상이며, 치료가 실패했다는 뜻이 아닙니다."
          : "치료를 멈추게 한 오류와 그 앞의 기록을 프로그램의 말(영어) "
            "그대로 적었습니다.";
  return report;
}

RepairReport BuildRefusalReport(const std::string& ledger, const std::tm& when,
                                const std::string& reason,
                                std::vector<std::string> detail) {
  RepairReport report;
  report.title = "파일 진단 치료를 하지 않았습니다";
  report.heading = {"장부 파일: " + ledger, "일시: " + ShownTime(when),
                    "아무 파일도 바꾸지 않았습니다."};
  ReportTable why{"이유", {"내용"}, {}, ""};
  why.rows.push_back({PlainText(reason)});
  report.tables.push_back(std::move(why));
  report.detail = std::move(detail);
  report.detail_intro =
      "치료를 하지 않은 이유를 프로그램의 말(영어) 그대로 적었습니다.";
  return report;
}

}  // namespace pamiro::repair
