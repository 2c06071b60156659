// ASCII letter case and character classes, the same in every process locale.
// The tables hold cp949 text: a byte of 0x80 or more is part of a Korean
// character, never a letter, digit or anything else these functions name, and
// the case functions return it unchanged. <cctype> gives no such promise: its
// answers follow the locale the process runs under.
#pragma once

#include <string>

namespace pamiro {

constexpr bool IsAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiAlpha(unsigned char c) {
  return IsAsciiUpper(c) || IsAsciiLower(c);
}
constexpr bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlnum(unsigned char c) {
  return IsAsciiAlpha(c) || IsAsciiDigit(c);
}
// 0-9, A-F and a-f.
constexpr bool IsAsciiHexDigit(unsigned char c) {
  return IsAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// a-z to A-Z; every other byte as it is.
constexpr unsigned char AsciiUpper(unsigned char c) {
  return IsAsciiLower(c) ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
constexpr char AsciiUpper(char c) {
  return static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
}
// A-Z to a-z; every other byte as it is.
constexpr unsigned char AsciiLower(unsigned char c) {
  return IsAsciiUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
constexpr char AsciiLower(char c) {
  return static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
}
// The text with A-Z made a-z and every other byte kept.
inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

}  // namespace pamiro
