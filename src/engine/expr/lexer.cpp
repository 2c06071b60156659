// The tokenizer. Dotted words (.T., .AND., …) are tried before numbers, so
// ".T..AND..T." reads as three tokens and ".5" as a number. Letters and digits
// are ASCII only: a cp949 byte outside a string literal starts no token.
#include "engine/expr/lexer.h"

#include "common/ascii.h"

namespace pamiro::engine {
namespace {

bool IsIdentStart(char c) { return IsAsciiAlpha(c) || c == '_'; }
bool IsIdentChar(char c) { return IsAsciiAlnum(c) || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Status ErrorAt(size_t pos, const std::string& what) {
  return Status::InvalidArgument("expression error at position " +
                                 std::to_string(pos) + ": " + what);
}

// Matches ".WORD." at i without regard to case; returns its length or 0.
size_t MatchDotted(std::string_view s, size_t i, std::string_view word) {
  if (i + word.size() + 2 > s.size() || s[i] != '.') return 0;
  for (size_t k = 0; k < word.size(); ++k)
    if (AsciiUpper(s[i + 1 + k]) != word[k]) return 0;
  return s[i + 1 + word.size()] == '.' ? word.size() + 2 : 0;
}

// Each reader below takes the token that starts at *i into *t and moves *i
// past it.

// A logical literal or operator between dots; false when there is none at *i.
bool ReadDotted(std::string_view s, size_t* i, Token* t) {
  static const struct {
    std::string_view word;
    TokenKind kind;
  } kDotted[] = {{"T", TokenKind::kTrue},  {"Y", TokenKind::kTrue},
                 {"F", TokenKind::kFalse}, {"N", TokenKind::kFalse},
                 {"AND", TokenKind::kAnd}, {"OR", TokenKind::kOr},
                 {"NOT", TokenKind::kNot}};
  for (const auto& d : kDotted) {
    if (size_t len = MatchDotted(s, *i, d.word); len != 0) {
      t->kind = d.kind;
      *i += len;
      return true;
    }
  }
  return false;
}

bool StartsNumber(std::string_view s, size_t i) {
  return IsAsciiDigit(s[i]) ||
         (s[i] == '.' && i + 1 < s.size() && IsAsciiDigit(s[i + 1]));
}

bool StartsHexNumber(std::string_view s, size_t i) {
  return s[i] == '0' && i + 2 < s.size() &&
         (s[i + 1] == 'x' || s[i + 1] == 'X') && IsAsciiHexDigit(s[i + 2]);
}

// 0x followed by hex digits.
double ReadHexValue(std::string_view s, size_t* i) {
  *i += 2;
  double v = 0;
  while (*i < s.size() && IsAsciiHexDigit(s[*i])) {
    const char h = s[(*i)++];
    v = v * 16 + (IsAsciiDigit(h) ? h - '0' : AsciiUpper(h) - 'A' + 10);
  }
  return v;
}

// Digits, then a point and digits when a digit follows the point; counts the
// digits after the point in *decimals.
double ReadDecimalValue(std::string_view s, size_t* i, int* decimals) {
  double v = 0;
  while (*i < s.size() && IsAsciiDigit(s[*i])) v = v * 10 + (s[(*i)++] - '0');
  if (*i + 1 < s.size() && s[*i] == '.' && IsAsciiDigit(s[*i + 1])) {
    ++*i;
    double digits = 0, divisor = 1;
    while (*i < s.size() && IsAsciiDigit(s[*i])) {
      digits = digits * 10 + (s[(*i)++] - '0');
      divisor *= 10;
      ++*decimals;
    }
    v += digits / divisor;
  }
  return v;
}

void ReadNumber(std::string_view s, size_t* i, Token* t) {
  t->kind = TokenKind::kNumber;
  t->number = StartsHexNumber(s, *i) ? ReadHexValue(s, i)
                                     : ReadDecimalValue(s, i, &t->decimals);
  t->text = std::string(s.substr(t->pos - 1, *i - (t->pos - 1)));
}

// "…", '…' or […], the bytes between taken as they are.
Status ReadString(std::string_view s, size_t* i, Token* t) {
  const char close = s[*i] == '[' ? ']' : s[*i];
  const size_t end = s.find(close, *i + 1);
  if (end == std::string_view::npos)
    return ErrorAt(*i + 1, "string literal not closed");
  t->kind = TokenKind::kString;
  t->text = std::string(s.substr(*i + 1, end - *i - 1));
  *i = end + 1;
  return Status::OK();
}

// An identifier, upper-cased.
void ReadIdent(std::string_view s, size_t* i, Token* t) {
  t->kind = TokenKind::kIdent;
  while (*i < s.size() && IsIdentChar(s[*i]))
    t->text.push_back(AsciiUpper(s[(*i)++]));
}

// A symbol operator of two bytes or one, or '!' as .NOT.
Status ReadSymbol(std::string_view s, size_t* i, Token* t) {
  static const std::string_view kTwo[] = {"==", "!=", "<>", "<=", ">=", "->"};
  t->kind = TokenKind::kSymbol;
  for (std::string_view op : kTwo) {
    if (s.substr(*i, 2) == op) {
      t->text = std::string(op);
      *i += 2;
      return Status::OK();
    }
  }
  const char c = s[*i];
  if (c == '!') {
    t->kind = TokenKind::kNot;
  } else if (std::string_view("+-*/%=#<>$(),").find(c) !=
             std::string_view::npos) {
    t->text = std::string(1, c);
  } else {
    return ErrorAt(*i + 1, "unexpected character");
  }
  ++*i;
  return Status::OK();
}

Status ReadToken(std::string_view s, size_t* i, Token* t) {
  const char c = s[*i];
  if (c == '.' && ReadDotted(s, i, t)) return Status::OK();
  if (StartsNumber(s, *i)) {
    ReadNumber(s, i, t);
    return Status::OK();
  }
  if (c == '"' || c == '\'' || c == '[') return ReadString(s, i, t);
  if (IsIdentStart(c)) {
    ReadIdent(s, i, t);
    return Status::OK();
  }
  return ReadSymbol(s, i, t);
}

}  // namespace

Result<std::vector<Token>> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    Token t{TokenKind::kEnd, "", 0, 0, i + 1};
    if (i >= s.size()) {
      out.push_back(std::move(t));
      return out;
    }
    Status status = ReadToken(s, &i, &t);
    if (!status.ok()) return status;
    out.push_back(std::move(t));
  }
}

}  // namespace pamiro::engine
