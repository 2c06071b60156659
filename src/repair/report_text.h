// Ledger bytes as the repair report shows them: code page 949 text where the
// bytes decode, each byte that does not shown by its hex value; and the HTML
// escaping every such text goes through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pamiro::repair {

// A run of decoded text (UTF-8), or one undecodable byte as two hex digits.
// `neutral` marks a neutral value the repair wrote (-1, ???, an empty date),
// which the user must correct in the application.
struct TextPiece {
  bool hex = false;
  std::string text;
  bool neutral = false;

  bool operator==(const TextPiece&) const = default;
};

using ReportText = std::vector<TextPiece>;

// Printable ASCII stays as it is; a two-byte character is decoded when code
// page 949 has it; any other byte (a control byte, a lone lead byte, a pair
// the code page lacks) becomes a hex piece. Trailing blanks are dropped.
ReportText DecodeLedgerBytes(std::string_view bytes);

// A text of the report's own (already UTF-8) as one piece.
ReportText PlainText(std::string text);

// The text as one piece marked as a neutral value the repair wrote.
ReportText NeutralText(std::string text);

// The text with &, <, >, " and ' written as character references.
std::string EscapeHtml(std::string_view text);

}  // namespace pamiro::repair
