// The report's decoding walks a field byte by byte only when the field as a
// whole does not decode: a field that decodes, the common case, costs one
// conversion.
#include "repair/report_text.h"

#include <cstdint>
#include <optional>

#include "common/cp949.h"

namespace pamiro::repair {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsPrintableAscii(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

void AppendText(ReportText& out, std::string_view text) {
  if (out.empty() || out.back().hex) out.push_back({false, ""});
  out.back().text.append(text);
}

void AppendHex(ReportText& out, uint8_t b) {
  out.push_back({true, std::string{kHexDigits[b >> 4], kHexDigits[b & 15]}});
}

// Whether a field decodes as a whole: it holds no control byte and the code
// page converts it.
std::optional<std::string> WholeText(std::string_view bytes) {
  for (char c : bytes) {
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return std::nullopt;
  }
  return Cp949ToUtf8(bytes);
}

}  // namespace

ReportText DecodeLedgerBytes(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  ReportText out;
  if (bytes.empty()) return out;
  if (std::optional<std::string> whole = WholeText(bytes)) {
    out.push_back({false, std::move(*whole)});
    return out;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    if (IsPrintableAscii(p[i])) {
      AppendText(out, bytes.substr(i, 1));
      ++i;
      continue;
    }
    if (p[i] >= 0x81 && i + 1 < bytes.size() && p[i + 1] >= 0x41) {
      if (std::optional<std::string> c = Cp949ToUtf8(bytes.substr(i, 2))) {
        AppendText(out, *c);
        i += 2;
        continue;
      }
    }
    AppendHex(out, p[i]);
    ++i;
  }
  return out;
}

ReportText PlainText(std::string text) {
  ReportText out;
  if (!text.empty()) out.push_back({false, std::move(text)});
  return out;
}

ReportText NeutralText(std::string text) {
  return {{false, std::move(text), true}};
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace pamiro::repair
