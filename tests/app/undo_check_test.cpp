// The repair stops before its first write when its safety copy does not read
// back as the files it copied: a broken encoder (a fault put into the deflate
// stream of the ledger's entry) and read faults of the archive while it is
// checked. The data directory stays byte for byte as it was, no archive is
// left in the backup folder, and the message says why.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/data_module.h"
#include "app/main_form.h"
#include "app/startup.h"
#include "form_harness.h"
#include "platform/forwarding_file_system.h"
#include "repair/diagnose_file.h"
#include "repair/repair_workflow.h"
#include "support/scripted_ui.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

const char kNotChanged[] =
    "치료 전에 안전 사본을 만들지 못하여 아무 파일도 바꾸지 않았습니다.\r\r";
const char kNotInflated[] =
    "치료 전 안전 사본 파일을 다시 풀어 보았으나 main.dbf ";
const char kNotRead[] = "치료 전 안전 사본 파일을 다시 읽지 못하여";

// Every regular file of `dir`, name to bytes (the backup folder aside).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file())
      files[e.path().filename().string()] = ReadFile(e.path().string());
  return files;
}

size_t BackupEntries(const TempDir& dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir.File("backup"), ec);
       !ec && it != fs::directory_iterator(); ++it)
    ++n;
  return n;
}

// A 60-record ledger whose third record has a date the repair blanks, so a
// repair that runs writes into the file; cont.dbf and tong.dbf beside it.
void LayOut(const TempDir& dir) {
  std::vector<testing::LedgerRow> rows;
  for (int i = 0; i < 60; ++i)
    rows.push_back({"202401" + std::string(i % 28 < 9 ? "0" : "") +
                        std::to_string(i % 28 + 1),
                    "\xB0\xC5\xB7\xA1" + std::to_string(i % 7), "type",
                    "cont" + std::to_string(i % 5), "state", "who",
                    std::to_string(i * 100), "0"});
  testing::WriteLedger(dir.path(), rows);
  std::fstream f(dir.File("main.dbf"),
                 std::ios::in | std::ios::out | std::ios::binary);
  unsigned char head[12];
  f.read(reinterpret_cast<char*>(head), sizeof head);
  const size_t header_len = head[8] | (head[9] << 8);
  const size_t record_len = head[10] | (head[11] << 8);
  f.seekp(std::streamoff(header_len + 2 * record_len + 1 + 4));
  f.write("XX", 2);  // 2024XX03
  f.close();
  testing::WriteFile(dir.File("cont.dbf"), "x");
  testing::WriteFile(dir.File("tong.dbf"), "x");
}

using Fault =
    std::function<void(const std::string&, uint64_t, uint8_t*, size_t)>;

struct EncoderCase {
  const char* name;
  Fault fault;
};

class BrokenEncoder : public ::testing::TestWithParam<EncoderCase> {};

int Diagnose(const TempDir& dir, testing::ScriptedUi& ui, Fault fault) {
  ApplyDateConvention(true);  // as start-up sets it
  repair::DiagnoseContext context{platform::FileSystem::Default(),
                                  ui,
                                  nullptr,
                                  2026,
                                  {"georae.dbf", "type.dbf", "cont.dbf",
                                   "state.dbf", "who.dbf", "tong.dbf"},
                                  repair::LocalNow,
                                  nullptr};
  context.safety_copy_fault_for_test = std::move(fault);
  return repair::DiagnoseFile(context, dir.File("main.dbf"));
}

TEST_P(BrokenEncoder, StopsTheRepairBeforeItsFirstWrite) {
  TempDir dir;
  LayOut(dir);
  const auto before = Snapshot(dir.path());
  testing::ScriptedUi ui;
  EXPECT_EQ(Diagnose(dir, ui, GetParam().fault), -1);
  EXPECT_TRUE(Snapshot(dir.path()) == before);
  EXPECT_EQ(BackupEntries(dir), 0u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind(std::string(kNotChanged) + kNotInflated, 0),
            0u)
      << ui.messages[0];
}

// Each piece of the ledger's stream is damaged; the other entries are sound.
Fault OnLedger(std::function<void(uint8_t*, size_t)> damage) {
  return [damage](const std::string& name, uint64_t, uint8_t* bytes, size_t n) {
    if (name == "main.dbf") damage(bytes, n);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenEncoder,
    ::testing::Values(
        EncoderCase{"one_bit_flipped",
                    OnLedger([](uint8_t* b, size_t n) { b[n / 2] ^= 0x10; })},
        EncoderCase{"a_run_zeroed", OnLedger([](uint8_t* b, size_t n) {
                      std::memset(b + n / 3, 0, std::min<size_t>(16, n / 3));
                    })},
        EncoderCase{"bytes_swapped", OnLedger([](uint8_t* b, size_t n) {
                      std::swap(b[n / 4], b[n / 2]);
                    })}),
    [](const auto& info) { return std::string(info.param.name); });

// The same ledger with a sound encoder is repaired: the damaged date is
// written, so the cases above show a repair that stopped, not one with nothing
// to do.
TEST(BrokenEncoderControl, ASoundEncoderLetsTheRepairWrite) {
  TempDir dir;
  LayOut(dir);
  const std::string before = ReadFile(dir.File("main.dbf"));
  testing::ScriptedUi ui;
  EXPECT_EQ(Diagnose(dir, ui, nullptr), 1);
  EXPECT_NE(ReadFile(dir.File("main.dbf")), before);
  EXPECT_EQ(BackupEntries(dir), 1u);
}

// ---------------------------------------------------------------------------
// Read faults of the archive while it is checked, through the repair button.

enum class ReadFault { kOpen, kEveryRead, kEntryData };

// Forwards to the real file system; the safety copy's temporary archive,
// opened for reading (only the check does that), fails as asked.
class ArchiveReadFaults final : public platform::ForwardingFileSystem {
 public:
  explicit ArchiveReadFaults(ReadFault fault) : fault_(fault) {}

  Result<std::unique_ptr<platform::File>> Open(const std::string& p,
                                               platform::Access a,
                                               platform::Share s) override {
    const bool archive =
        p.find("~repair-") != std::string::npos && a == platform::Access::kRead;
    if (archive && fault_ == ReadFault::kOpen)
      return Status::IOError(p + ": open fault");
    auto f = base().Open(p, a, s);
    if (!archive || !f.ok()) return f;
    return std::unique_ptr<platform::File>(
        new FaultyArchive(std::move(*f), fault_));
  }

 private:
  class FaultyArchive final : public platform::ForwardingFile {
   public:
    FaultyArchive(std::unique_ptr<platform::File> inner, ReadFault fault)
        : ForwardingFile(std::move(inner)), fault_(fault) {}
    Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      // The ledger's entry comes first: its local header is at 0 and its data
      // right after it. Both readers of the directory read this small archive
      // whole, from 0.
      if (fault_ == ReadFault::kEveryRead ||
          (fault_ == ReadFault::kEntryData && offset > 0 && offset < 64))
        return Status::IOError("read fault");
      return ForwardingFile::ReadAt(offset, buf, n, got);
    }

   private:
    ReadFault fault_;
  };

  ReadFault fault_;
};

TEST(UndoCheckReadFaults, TheRepairButtonChangesNothingAndSaysWhy) {
  struct Case {
    ReadFault fault;
    const char* sentence;
  } cases[] = {{ReadFault::kOpen, kNotRead},
               {ReadFault::kEveryRead, kNotRead},
               {ReadFault::kEntryData, kNotInflated}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fault));
    TempDir dir;
    LayOut(dir);
    const auto before = Snapshot(dir.path());
    ArchiveReadFaults faulty(c.fault);
    testing::FormHarness h(dir.path(), faulty);
    testing::ScriptedUi& ui = h.ui;

    h.form.SpeedButton1Click();
    EXPECT_TRUE(ui.errors.empty());
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].rfind(std::string(kNotChanged) + c.sentence, 0),
              0u)
        << ui.messages[0];
    EXPECT_EQ(ui.messages[1], repair::kRepairNotRun);
    EXPECT_TRUE(Snapshot(dir.path()) == before);
    EXPECT_EQ(BackupEntries(dir), 0u);
  }
}

}  // namespace
}  // namespace pamiro::app
