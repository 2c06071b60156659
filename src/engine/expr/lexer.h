// Splits an xBase expression into tokens: numbers (decimal, 0x hex), string
// literals in the three forms "…", '…' and […] (no escapes; the bytes between
// the delimiters are taken raw, cp949 included), identifiers, the logical
// literals and operators written between dots, and the symbol operators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace pamiro::engine {

enum class TokenKind {
  kNumber,
  kString,
  kIdent,
  kTrue,
  kFalse,
  kAnd,
  kOr,
  kNot,     // .NOT. or !
  kSymbol,  // + - * / % = == != <> # < <= > >= $ ( ) , ->
  kEnd,
};

struct Token {
  TokenKind kind;
  std::string text;  // literal bytes, upper-cased identifier, or the symbol
  double number = 0;
  int decimals = 0;  // digits after the point of a number literal
  size_t pos = 0;    // 1-based byte position in the expression
};

// Tokens of `expr`, ending with kEnd. InvalidArgument naming the position of
// an unterminated literal or a byte that starts no token.
Result<std::vector<Token>> Tokenize(std::string_view expr);

}  // namespace pamiro::engine
