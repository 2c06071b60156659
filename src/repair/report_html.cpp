// The report's page: the summary, the steps and the facts, a table per kind,
// and the supporter's part in a closed fold, styled by one inline style sheet.
// It reads at any width: Korean words are not broken inside, long cells wrap,
// a narrow screen shows each row of a wide table as a card with its column
// names, and the print style fits an A4 page turned sideways. Every text is
// escaped, an undecodable byte is shown as its hex value in a marked box, and
// a neutral value the repair wrote is highlighted.
#include <algorithm>

#include "repair/repair_report.h"

namespace pamiro::repair {
namespace {

// Tables with more columns than this become cards on a narrow screen.
constexpr size_t kColumnsThatFitNarrow = 3;

constexpr const char* kStyle =
    "body{font-family:'Malgun Gothic','Noto Sans CJK KR','NanumGothic',"
    "Gulim,sans-serif;margin:1.5em auto;padding:0 1em;max-width:90em;"
    "color:#222;font-size:15px;line-height:1.5;word-break:keep-all;"
    "overflow-wrap:break-word}"
    "h1{font-size:22px}h2{font-size:17px;margin-top:1.6em}"
    ".summary{font-size:16px}.facts{color:#555;font-size:14px}"
    "table{border-collapse:collapse;margin:.4em 0}"
    "th,td{border:1px solid #aaa;padding:3px 6px;text-align:left;"
    "vertical-align:top;white-space:pre-wrap;overflow-wrap:anywhere}"
    "th{overflow-wrap:normal;white-space:normal}"
    "td.whole{overflow-wrap:normal;white-space:nowrap}"
    "th{background:#e8e8e8}tr:nth-child(even) td{background:#f7f7f7}"
    ".hex{font-family:monospace;background:#fdd;color:#a00;"
    "border:1px solid #e99;padding:0 1px;margin:0 1px}"
    "mark{background:#ffe680;color:#222;padding:0 2px}"
    "details{margin-top:2em;border-top:1px solid #aaa;padding-top:.5em}"
    "summary{font-weight:bold;cursor:pointer}"
    "pre{background:#f4f4f4;padding:.5em;white-space:pre-wrap;"
    "overflow-wrap:anywhere}"
    "@media screen and (max-width:760px){"
    "table.cards,table.cards tbody,table.cards tr,table.cards td{"
    "display:block}"
    "table.cards tr.head{display:none}"
    "table.cards tr{border:1px solid #aaa;margin:.7em 0}"
    "table.cards td{border:none;border-bottom:1px solid #e4e4e4;"
    "position:relative;padding-left:9.5em;min-height:1.5em}"
    "table.cards td::before{content:attr(data-label);position:absolute;"
    "left:6px;width:8.8em;font-size:13px;color:#666;white-space:normal}}"
    "@media print{@page{size:A4 landscape;margin:12mm}"
    "body{margin:0;padding:0;max-width:none;font-size:10pt}"
    "h1{font-size:15pt}h2{font-size:12pt}"
    "tr{break-inside:avoid}thead{display:table-header-group}"
    "table{width:100%}}";

// The text escaped, with the message's "\r" line breaks as <br>.
std::string Escaped(std::string_view text) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find('\r', from)) != std::string_view::npos;
       from = at + 1) {
    out += EscapeHtml(text.substr(from, at - from)) + "<br>";
  }
  return out + EscapeHtml(text.substr(from));
}

void AppendText(std::string& html, const ReportText& text) {
  for (const TextPiece& piece : text) {
    if (piece.hex) {
      html += "<span class=\"hex\">" + EscapeHtml(piece.text) + "</span>";
    } else if (piece.neutral) {
      html += "<mark>" + Escaped(piece.text) + "</mark>";
    } else {
      html += Escaped(piece.text);
    }
  }
}

void AppendRows(std::string& html, const ReportTable& table) {
  for (const std::vector<ReportText>& row : table.rows) {
    html += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      const bool whole =
          std::find(table.whole_columns.begin(), table.whole_columns.end(),
                    i) != table.whole_columns.end();
      html += whole ? "<td class=\"whole\" data-label=\"" : "<td data-label=\"";
      if (i < table.columns.size()) html += EscapeHtml(table.columns[i]);
      html += "\">";
      AppendText(html, row[i]);
      html += "</td>";
    }
    html += "</tr>\n";
  }
}

void AppendTable(std::string& html, const ReportTable& table) {
  html += "<h2>" + Escaped(table.title) + " (" +
          std::to_string(table.rows.size()) + ")</h2>\n";
  if (!table.note.empty()) html += "<p>" + Escaped(table.note) + "</p>\n";
  if (table.rows.empty()) {
    html += "<p>없음</p>\n";
    return;
  }
  html += table.columns.size() > kColumnsThatFitNarrow
              ? "<table class=\"cards\">\n"
              : "<table>\n";
  html += "<thead><tr class=\"head\">";
  for (const std::string& column : table.columns)
    html += "<th>" + Escaped(column) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  AppendRows(html, table);
  html += "</tbody></table>\n";
}

void AppendParagraphs(std::string& html, const std::vector<std::string>& lines,
                      const char* css_class) {
  for (const std::string& line : lines)
    html += std::string("<p class=\"") + css_class + "\">" + Escaped(line) +
            "</p>\n";
}

// The supporter's part, folded away: the lines logged are the engine's own
// words, and most of them are about damage the repair went on to mend.
void AppendSupporterPart(std::string& html, const RepairReport& report) {
  if (report.supporter_tables.empty() && report.detail.empty()) return;
  html += "<details>\n<summary>지원 담당자를 위한 기술 정보</summary>\n";
  for (const ReportTable& table : report.supporter_tables)
    AppendTable(html, table);
  if (!report.detail.empty()) {
    html += "<h2>치료 중의 기록</h2>\n<p>" + Escaped(report.detail_intro) +
            "</p>\n<pre>";
    for (const std::string& line : report.detail)
      html += EscapeHtml(line) + "\n";
    html += "</pre>\n";
  }
  html += "</details>\n";
}

}  // namespace

std::string RenderReportHtml(const RepairReport& report) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>" +
      Escaped(report.title) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>" + Escaped(report.title) + "</h1>\n";
  AppendParagraphs(html, report.heading, "summary");
  if (!report.steps.empty()) {
    html += "<h2>이제 할 일</h2>\n<ol>\n";
    for (const std::string& step : report.steps)
      html += "<li>" + Escaped(step) + "</li>\n";
    html += "</ol>\n";
  }
  AppendParagraphs(html, report.facts, "facts");
  for (const ReportTable& table : report.tables) AppendTable(html, table);
  AppendSupporterPart(html, report);
  return html + "</body>\n</html>\n";
}

}  // namespace pamiro::repair
