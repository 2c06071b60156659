// The tokenizer. Dotted words (.T., .AND., …) are tried before numbers, so
// ".T..AND..T." reads as three tokens and ".5" as a number.
#include "engine/expr/lexer.h"

#include <cctype>

namespace pamiro::engine {
namespace {

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

Status ErrorAt(size_t pos, const std::string& what) {
  return Status::InvalidArgument("expression error at position " +
                                 std::to_string(pos) + ": " + what);
}

// Matches ".WORD." at i without regard to case; returns its length or 0.
size_t MatchDotted(std::string_view s, size_t i, std::string_view word) {
  if (i + word.size() + 2 > s.size() || s[i] != '.') return 0;
  for (size_t k = 0; k < word.size(); ++k)
    if (Upper(s[i + 1 + k]) != word[k]) return 0;
  return s[i + 1 + word.size()] == '.' ? word.size() + 2 : 0;
}

}  // namespace

Result<std::vector<Token>> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
      ++i;
    Token t{TokenKind::kEnd, "", 0, 0, i + 1};
    if (i >= s.size()) {
      out.push_back(t);
      return out;
    }
    char c = s[i];
    if (c == '.') {
      static const struct {
        std::string_view word;
        TokenKind kind;
      } kDotted[] = {{"T", TokenKind::kTrue},  {"Y", TokenKind::kTrue},
                     {"F", TokenKind::kFalse}, {"N", TokenKind::kFalse},
                     {"AND", TokenKind::kAnd}, {"OR", TokenKind::kOr},
                     {"NOT", TokenKind::kNot}};
      size_t len = 0;
      for (const auto& d : kDotted) {
        if ((len = MatchDotted(s, i, d.word)) != 0) {
          t.kind = d.kind;
          break;
        }
      }
      if (len != 0) {
        i += len;
        out.push_back(t);
        continue;
      }
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < s.size() &&
         std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      t.kind = TokenKind::kNumber;
      if (c == '0' && i + 2 < s.size() &&
          (s[i + 1] == 'x' || s[i + 1] == 'X') &&
          std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        i += 2;
        double v = 0;
        while (i < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i]))) {
          char h = s[i++];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h))
                            ? h - '0'
                            : Upper(h) - 'A' + 10);
        }
        t.number = v;
      } else {
        double v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
          v = v * 10 + (s[i++] - '0');
        if (i < s.size() && s[i] == '.' && i + 1 < s.size() &&
            std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
          ++i;
          double digits = 0, divisor = 1;
          while (i < s.size() &&
                 std::isdigit(static_cast<unsigned char>(s[i]))) {
            digits = digits * 10 + (s[i++] - '0');
            divisor *= 10;
            ++t.decimals;
          }
          v += digits / divisor;
        }
        t.number = v;
      }
      t.text = std::string(s.substr(t.pos - 1, i - (t.pos - 1)));
      out.push_back(t);
      continue;
    }
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos)
        return ErrorAt(i + 1, "string literal not closed");
      t.kind = TokenKind::kString;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      i = end + 1;
      out.push_back(t);
      continue;
    }
    if (IsIdentStart(c)) {
      size_t start = i;
      while (i < s.size() && IsIdentChar(s[i])) ++i;
      t.kind = TokenKind::kIdent;
      for (size_t k = start; k < i; ++k) t.text.push_back(Upper(s[k]));
      out.push_back(t);
      continue;
    }
    static const std::string_view kTwo[] = {"==", "!=", "<>", "<=", ">=", "->"};
    t.kind = TokenKind::kSymbol;
    bool two = false;
    for (std::string_view op : kTwo) {
      if (s.substr(i, 2) == op) {
        t.text = std::string(op);
        two = true;
        break;
      }
    }
    if (two) {
      i += 2;
    } else if (c == '!') {
      t.kind = TokenKind::kNot;
      ++i;
    } else if (std::string_view("+-*/%=#<>$(),").find(c) !=
               std::string_view::npos) {
      t.text = std::string(1, c);
      ++i;
    } else {
      return ErrorAt(i + 1, "unexpected character");
    }
    out.push_back(t);
  }
}

}  // namespace pamiro::engine
