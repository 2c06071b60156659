// A sound ledger through the layout and the rewrite the fuzz target runs:
// one run of every record at the header's end, nothing damaged, nothing to
// undo, and the file left byte for byte as it was.
#include <gtest/gtest.h>

#include "fuzz/layout_entry.h"
#include "fuzz/scratch.h"

namespace pamiro::fuzz {
namespace {

struct SoundCase {
  const char* name;
  uint32_t records;
  bool short_header;
  bool encrypted;
  bool end_marker;
};

class SoundLedger : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundLedger, IsOneRunAndStaysAsItIs) {
  const SoundCase& c = GetParam();
  LayoutLedger ledger;
  ledger.short_header = c.short_header;
  ledger.encrypted = c.encrypted;
  ledger.stated_count = c.records;
  ledger.body = SoundRecords(c.records, c.encrypted);
  if (c.end_marker) ledger.body += '\x1A';
  static Scratch scratch("layout-sound");
  const LayoutOutcome out = LayOutAndPlace(scratch.Fresh(), ledger);

  ASSERT_EQ(out.fault, "");
  ASSERT_TRUE(out.layout.has_value());
  const repair::LedgerLayout& layout = *out.layout;
  const uint64_t header_len = c.short_header ? 289 : 290;
  EXPECT_TRUE(layout.found);
  EXPECT_EQ(layout.record_count, c.records);
  EXPECT_EQ(layout.records_end, header_len + uint64_t(c.records) * 199);
  if (c.records > 0) {
    ASSERT_EQ(layout.runs.size(), 1u);
    EXPECT_EQ(layout.runs[0].offset, header_len);
    EXPECT_EQ(layout.runs[0].slot, 0u);
    EXPECT_EQ(layout.runs[0].count, c.records);
  } else {
    EXPECT_TRUE(layout.runs.empty());
  }
  EXPECT_TRUE(layout.damaged.empty());
  EXPECT_TRUE(layout.edits.empty());
  EXPECT_EQ(layout.junk_records, 0u);
  EXPECT_TRUE(out.after == out.before) << "the sound ledger was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundLedger,
    ::testing::Values(SoundCase{"Plain", 40, false, false, true},
                      SoundCase{"HeaderOf289", 40, true, false, true},
                      SoundCase{"Encrypted", 40, false, true, true},
                      SoundCase{"EncryptedHeaderOf289", 12, true, true, true},
                      SoundCase{"OneRecord", 1, false, false, true},
                      SoundCase{"NoEndMarker", 40, false, false, false},
                      SoundCase{"NoRecords", 0, false, false, true}),
    [](const ::testing::TestParamInfo<SoundCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace pamiro::fuzz
