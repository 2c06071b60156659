// Replays every input under tests/fuzz/corpus/<target>/ through the entry
// point its target fuzzes: the seeds and every input that ever found a fault.
// Built by the normal build, so the corpus runs with the normal compiler and
// again under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"

namespace pamiro::fuzz {

void PrintTo(const NamedEntry& e, std::ostream* os) { *os << e.name; }

namespace {

std::vector<std::filesystem::path> CorpusOf(const std::string& target) {
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(
           std::string(PAMIRO_FUZZ_CORPUS) + "/" + target))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusReplay : public ::testing::TestWithParam<NamedEntry> {};

TEST_P(CorpusReplay, EveryInputKeepsItsProperties) {
  const NamedEntry target = GetParam();
  const auto files = CorpusOf(target.name);
  ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size()),
              "")
        << file.filename().string();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<NamedEntry>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pamiro::fuzz
