// Inflates a raw deflate stream with zlib, for the tests of our deflaters.
// The stream must end exactly at its final block: a stream cut short or with
// bytes after its end fails the calling test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pamiro::testing {

inline std::string InflateRaw(const void* stream, size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  std::vector<char> buf(1 << 16);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(stream));
  z.avail_in = uInt(size);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = uInt(buf.size());
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
  }
  EXPECT_EQ(r, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
  inflateEnd(&z);
  return out;
}

}  // namespace pamiro::testing
