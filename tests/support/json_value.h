// A small JSON reader for the reference facts the tests compare with.
// It reads objects, arrays, strings (with the common escapes), numbers,
// booleans and null; a malformed document throws std::runtime_error.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pamiro::testing {

struct JsonValue {
  enum class Kind {
    kNull,
    kBool,
    kNumber,
    kString,
    kArray,
    kObject
  } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  const JsonValue& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (it == members.end())
      throw std::runtime_error("missing JSON member " + key);
    return it->second;
  }
  const JsonValue& operator[](size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return members.count(key) > 0; }
  size_t size() const {
    return kind == Kind::kArray ? items.size() : members.size();
  }
  int as_int() const { return int(number); }
};

class JsonParser {
 public:
  static JsonValue Parse(const std::string& text) {
    JsonParser p(text);
    JsonValue v = p.Value();
    p.Space();
    if (p.pos_ != text.size()) throw std::runtime_error("trailing JSON text");
    return v;
  }

 private:
  explicit JsonParser(const std::string& t) : t_(t) {}
  void Space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\n' ||
                                t_[pos_] == '\r' || t_[pos_] == '\t'))
      ++pos_;
  }
  char Peek() {
    Space();
    if (pos_ >= t_.size()) throw std::runtime_error("JSON ends early");
    return t_[pos_];
  }
  void Expect(char c) {
    if (Peek() != c)
      throw std::runtime_error(std::string("JSON expected ") + c);
    ++pos_;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (pos_ < t_.size() && t_[pos_] != '"') {
      char c = t_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = t_.at(pos_++);
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned cp = std::stoul(t_.substr(pos_, 4), nullptr, 16);
          pos_ += 4;
          if (cp < 0x80) {
            out += char(cp);
          } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
          } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
          }
          break;
        }
        default:
          out += e;
      }
    }
    Expect('"');
    return out;
  }
  JsonValue Value() {
    JsonValue v;
    char c = Peek();
    if (c == '{') {
      v.kind = JsonValue::Kind::kObject;
      ++pos_;
      if (Peek() == '}') return ++pos_, v;
      for (;;) {
        std::string key = String();
        Expect(':');
        v.members[key] = Value();
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Kind::kArray;
      ++pos_;
      if (Peek() == ']') return ++pos_, v;
      for (;;) {
        v.items.push_back(Value());
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      v.text = String();
      return v;
    }
    if (t_.compare(pos_, 4, "true") == 0) {
      pos_ += 4;
      v.kind = JsonValue::Kind::kBool;
      v.boolean = true;
      return v;
    }
    if (t_.compare(pos_, 5, "false") == 0) {
      pos_ += 5;
      v.kind = JsonValue::Kind::kBool;
      return v;
    }
    if (t_.compare(pos_, 4, "null") == 0) {
      pos_ += 4;
      return v;
    }
    char* end = nullptr;
    v.number = std::strtod(t_.c_str() + pos_, &end);
    if (end == t_.c_str() + pos_) throw std::runtime_error("bad JSON value");
    v.kind = JsonValue::Kind::kNumber;
    pos_ = size_t(end - t_.c_str());
    return v;
  }
  const std::string& t_;
  size_t pos_ = 0;
};

}  // namespace pamiro::testing
