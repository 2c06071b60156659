// The report's page: a heading, a table per kind and the technical detail,
// styled by one inline style sheet. Every text is escaped, and an undecodable
// byte is shown as its hex value in a marked box.
#include "repair/repair_report.h"

namespace pamiro::repair {
namespace {

constexpr const char* kStyle =
    "body{font-family:'Malgun Gothic','Noto Sans CJK KR',Gulim,sans-serif;"
    "margin:1.5em;color:#222;font-size:14px}"
    "h1{font-size:20px}h2{font-size:16px;margin-top:1.5em}"
    "table{border-collapse:collapse;margin:.4em 0}"
    "th,td{border:1px solid #aaa;padding:2px 6px;text-align:left;"
    "vertical-align:top;white-space:pre-wrap}"
    "th{background:#e8e8e8}tr:nth-child(even) td{background:#f7f7f7}"
    ".hex{font-family:monospace;background:#fdd;color:#a00;"
    "border:1px solid #e99;padding:0 1px;margin:0 1px}"
    "pre{background:#f4f4f4;padding:.5em;white-space:pre-wrap}";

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
    } else {
      html += Escaped(piece.text);
    }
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
  html += "<table>\n<tr>";
  for (const std::string& column : table.columns)
    html += "<th>" + Escaped(column) + "</th>";
  html += "</tr>\n";
  for (const std::vector<ReportText>& row : table.rows) {
    html += "<tr>";
    for (const ReportText& cell : row) {
      html += "<td>";
      AppendText(html, cell);
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>\n";
}

}  // namespace

std::string RenderReportHtml(const RepairReport& report) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>" +
      Escaped(report.title) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>" + Escaped(report.title) + "</h1>\n";
  for (const std::string& line : report.heading)
    html += "<p>" + Escaped(line) + "</p>\n";
  for (const ReportTable& table : report.tables) AppendTable(html, table);
  if (!report.detail.empty()) {
    html += "<h2>기술 정보 (지원 담당자용)</h2>\n<pre>";
    for (const std::string& line : report.detail)
      html += EscapeHtml(line) + "\n";
    html += "</pre>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace pamiro::repair
