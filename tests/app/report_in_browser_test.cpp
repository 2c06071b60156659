// The report of a repair with every kind of table (a torn first sector rebuilt,
// a zeroed sector in the middle, mended fields with long Korean texts and
// undecodable bytes) opened in headless Chromium as a user's browser opens it:
// no sideways scrolling at a desktop's width nor at a phone's, and no column
// cut off when it is printed on A4. The screenshots stay in the build tree to
// be looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>

#include "form_harness.h"
#include "repair/ledger_fields.h"
#include "repair/repair_report.h"
#include "support/command_output.h"
#include "support/reference_ledger.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr size_t kSector = 4096;

void PutField(std::string* dbf, uint32_t record, const char* name,
              std::string bytes) {
  size_t at = 1;
  for (const repair::KnownField& f : repair::kLedgerFields) {
    if (std::string(name) == f.name) {
      bytes.resize(f.width, ' ');
      dbf->replace(testing::kLedgerHeaderLen +
                       (record - 1) * testing::kLedgerRecordLen + at,
                   f.width, bytes);
      return;
    }
    at += f.width;
  }
  FAIL() << name;
}

// The first sector zeroed (the header rebuilt, its records emptied), a sector
// zeroed mid-file, and fields that fail their rules, some of them long.
std::string Damaged() {
  std::string dbf = ReadFile(testing::ReferenceLedgerPath());
  std::fill(dbf.begin(), dbf.begin() + kSector, '\0');
  std::fill(dbf.begin() + 5 * kSector, dbf.begin() + 6 * kSector, '\0');
  // 가나다라마바사아자차카타 (twelve syllables), then a control byte.
  std::string korean;
  for (const char* s :
       {"\xB0\xA1", "\xB3\xAA", "\xB4\xD9", "\xB6\xF3", "\xB8\xB6", "\xB9\xD9",
        "\xBB\xE7", "\xBE\xC6", "\xC0\xDA", "\xC2\xF7", "\xC4\xAB", "\xC5\xB8"})
    korean += s;
  PutField(&dbf, 40, "GEORAE", korean + "\x07");
  PutField(&dbf, 41, "CONT", korean + korean.substr(0, 10) + "\xFF");
  PutField(&dbf, 60, "MIN", "   12x");
  PutField(&dbf, 70, "GDATE", "2023023x");
  PutField(&dbf, 70, "MOUT", "1,000");
  PutField(&dbf, 80, "WHO", std::string(30, '\x01'));
  return dbf;
}

std::string Chromium(const std::string& profile) {
  return std::string(
             "chromium --headless --disable-gpu --no-first-run "
             "--disable-background-networking --disable-component-update "
             "--disable-sync ") +
         (geteuid() == 0 ? "--no-sandbox " : "") +
         "--user-data-dir=" + profile + " ";
}

// A copy of the report with a script that measures the page, its fold closed
// and then open, and leaves the fold open (for the print). The report itself
// has no script.
std::string MeasuringCopy(const std::string& html) {
  const std::string script =
      "<script>function m(){return document.documentElement.scrollWidth+' '+"
      "window.innerWidth}var a=m();document.querySelectorAll('details')."
      "forEach(function(d){d.open=true});var b=m();document.body."
      "insertAdjacentHTML('beforeend','<p id=\"measured\">'+a+' '+b+'</p>')"
      "</script>";
  std::string copy = html;
  copy.insert(copy.rfind("</body>"), script);
  return copy;
}

struct Measured {
  int closed_scroll = 0, closed_width = 0, open_scroll = 0, open_width = 0;
};

std::optional<Measured> Measure(const std::string& chromium,
                                const std::string& page, int width) {
  const auto dom = testing::CommandOutput(
      chromium + "--dump-dom --window-size=" + std::to_string(width) +
      ",900 file://" + page);
  if (!dom) return std::nullopt;
  Measured m;
  const size_t at = dom->rfind("<p id=\"measured\">");
  if (at == std::string::npos ||
      std::sscanf(dom->c_str() + at + 17, "%d %d %d %d", &m.closed_scroll,
                  &m.closed_width, &m.open_scroll, &m.open_width) != 4)
    return std::nullopt;
  return m;
}

// The words of a PDF with the right edge of each, and the page's width.
struct PdfWords {
  double page_width = 0;
  std::vector<std::pair<std::string, double>> words;  // text, xMax
};

std::optional<PdfWords> WordsOf(const std::string& pdf) {
  const auto bbox = testing::CommandOutput("pdftotext -bbox " + pdf + " -");
  if (!bbox) return std::nullopt;
  PdfWords out;
  std::smatch m;
  if (!std::regex_search(*bbox, m, std::regex("<page width=\"([0-9.]+)\"")))
    return std::nullopt;
  out.page_width = std::stod(m[1]);
  const std::regex word("xMax=\"([0-9.-]+)\"[^>]*>([^<]*)</word>");
  for (auto it = std::sregex_iterator(bbox->begin(), bbox->end(), word);
       it != std::sregex_iterator(); ++it)
    out.words.push_back({(*it)[2], std::stod((*it)[1])});
  return out;
}

TEST(ReportInBrowser, NoSidewaysScrollAndPrintedOnA4NoColumnIsCut) {
  if (!testing::CommandOutput("command -v chromium") ||
      !testing::CommandOutput("command -v pdftotext"))
    GTEST_SKIP() << "chromium or pdftotext is not installed";
  TempDir dir;
  WriteFile(dir.File("main.dbf"), Damaged());
  testing::FormHarness h(dir.path());
  h.form.SpeedButton1Click();
  ASSERT_EQ(h.ui.messages.size(), 3u) << h.ui.messages[0];
  const std::string& done = h.ui.messages[2];
  const std::string said = "보고서에 적었습니다:\r";
  const size_t at = done.find(said);
  ASSERT_NE(at, std::string::npos) << done;
  const std::string report = done.substr(at + said.size());
  const std::string html = ReadFile(report);
  // The repair this page is meant to show: every kind of table.
  for (const char* title : {repair::kEntriesTitle, repair::kEmptiedTitle,
                            "바꾼 헤더 바이트", "다시 만든 부속 파일"})
    ASSERT_NE(html.find(std::string("<h2>") + title + " ("), std::string::npos)
        << title;

  const std::string out = std::string(PAMIRO_SCREENSHOT_DIR) + "/report";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  WriteFile(out + "/report.html", html);
  WriteFile(out + "/measured.html", MeasuringCopy(html));
  TempDir profile;
  const std::string chromium = Chromium(profile.path());
  for (int width : {1280, 600}) {
    SCOPED_TRACE(width);
    const auto m = Measure(chromium, out + "/measured.html", width);
    ASSERT_TRUE(m) << "the page was not measured";
    EXPECT_EQ(m->closed_width, width);
    EXPECT_LE(m->closed_scroll, m->closed_width) << "fold closed";
    EXPECT_LE(m->open_scroll, m->open_width) << "fold open";
    const std::string png = out + "/report-" + std::to_string(width) + ".png";
    ASSERT_TRUE(testing::CommandOutput(
        chromium + "--screenshot=" + png + " --window-size=" +
        std::to_string(width) + ",2400 file://" + out + "/report.html"));
    EXPECT_TRUE(std::filesystem::exists(png));
  }

  // Printed with the fold open: every word on the page, and every column's
  // heading among them.
  const std::string pdf = out + "/report.pdf";
  ASSERT_TRUE(testing::CommandOutput(
      chromium + "--no-pdf-header-footer --print-to-pdf=" + pdf + " file://" +
      out + "/measured.html"));
  const auto info = testing::CommandOutput("pdfinfo " + pdf);
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("(A4)"), std::string::npos) << *info;
  const auto words = WordsOf(pdf);
  ASSERT_TRUE(words);
  ASSERT_FALSE(words->words.empty());
  for (const auto& [text, right] : words->words)
    EXPECT_LE(right, words->page_width) << text << " runs off the page";
  std::vector<std::string> headings = {repair::kEntryRecordColumn,
                                       repair::kEntryChangesColumn};
  for (const repair::KnownField& f : repair::kLedgerFields)
    headings.push_back(repair::LedgerFieldLabel(f.name));
  for (const std::string& heading : headings) {
    for (size_t from = 0; from < heading.size();) {
      const size_t blank = std::min(heading.find(' ', from), heading.size());
      const std::string token = heading.substr(from, blank - from);
      from = blank + 1;
      bool found = false;
      for (const auto& [text, right] : words->words)
        found = found || text == token;
      EXPECT_TRUE(found) << token << " of " << heading
                         << " is not on the printed page";
    }
  }
}

}  // namespace
}  // namespace pamiro::app
