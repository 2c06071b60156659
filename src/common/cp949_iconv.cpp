// Code page 949 through iconv.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "common/cp949.h"

namespace pamiro {
namespace {

// One conversion descriptor per direction and thread, opened on first use:
// opening one costs far more than converting a field's few bytes.
class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Descriptor() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The descriptor in its initial state, or iconv_t(-1).
  iconv_t Reset() {
    if (cd_ != iconv_t(-1)) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
};

std::optional<std::string> Convert(Descriptor& descriptor,
                                   std::string_view in) {
  iconv_t cd = descriptor.Reset();
  if (cd == iconv_t(-1)) return std::nullopt;
  std::vector<char> out(in.size() * 4 + 8);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  bool ok = r != size_t(-1) && src_left == 0;
  // A conversion that stopped inside a character is incomplete, not done.
  if (ok) ok = iconv(cd, nullptr, nullptr, &dst, &dst_left) != size_t(-1);
  std::string result(out.data(), out.size() - dst_left);
  WipeBytes(out.data(), out.size());
  if (!ok) {
    WipeSecret(result);
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  thread_local Descriptor to_cp949("CP949", "UTF-8");
  return Convert(to_cp949, utf8);
}

std::optional<std::string> Cp949ToUtf8(std::string_view cp949) {
  thread_local Descriptor to_utf8("UTF-8", "CP949");
  return Convert(to_utf8, cp949);
}

}  // namespace pamiro
