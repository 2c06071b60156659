// Inputs for the deflate tests: table-like records that pack well and noise
// that does not, the same bytes for the same size on every run.
#pragma once

#include <random>
#include <string>

namespace pamiro::testing {

// Table-like bytes: fixed-width records whose fields repeat often.
inline std::string Records(size_t n) {
  std::mt19937 rng(7);
  const char* words[] = {"식비    ", "교통비  ", "salary  ", "rent    "};
  std::string out;
  while (out.size() < n) {
    out += ' ';
    out += words[rng() % 4];
    out += std::to_string(20200101 + rng() % 1000);
    out += std::string(rng() % 5, ' ') + std::to_string(rng() % 100000);
  }
  out.resize(n);
  return out;
}

// Bytes that do not pack.
inline std::string Noise(size_t n) {
  std::mt19937 rng(11);
  std::string out(n, '\0');
  for (char& c : out) c = char(rng());
  return out;
}

}  // namespace pamiro::testing
