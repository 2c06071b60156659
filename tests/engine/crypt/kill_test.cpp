// The kill test of the table decryption: a helper process decrypts a large
// encrypted ledger (200,000 records) and is ended with SIGKILL at moments
// spread over the decryption. After every kill the table must be, byte for
// byte, the whole encrypted original or the whole decrypted table, and a later
// decryption must finish the work and leave no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "engine/crypt/crypt_test_util.h"

extern char** environ;

namespace pamiro::crypt {
namespace {

using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using pamiro::testing::WriteFile;

constexpr uint32_t kRecords = 200000;

// A plain ledger of kRecords records: the fixture's header and its 300 records
// over and over, with the end marker after the last.
std::string LargePlainLedger() {
  const std::string fixture =
      ReadFile(testing::FixturePath("crypt/ledger-plain.dbf"));
  const auto layout = testing::LayoutOf(fixture);
  std::string out = fixture.substr(0, layout.header_len);
  out.reserve(size_t(layout.header_len) + size_t(kRecords) * layout.record_len +
              1);
  for (uint32_t r = 0; r < kRecords; ++r)
    out += testing::RecordOf(fixture, r % layout.count);
  out += '\x1A';
  EncodeLE32(reinterpret_cast<uint8_t*>(out.data()) + 4, kRecords);
  return out;
}

// A running helper, with the read end of its standard output.
struct Helper {
  pid_t pid = -1;
  int out_fd = -1;
};

Helper StartHelper(const std::string& table, const std::string& key_hex) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string exe = CRYPT_DECRYPT_HELPER;
  char* argv[] = {exe.data(), const_cast<char*>(table.c_str()),
                  const_cast<char*>(key_hex.c_str()), nullptr};
  Helper h;
  if (posix_spawn(&h.pid, exe.c_str(), &actions, nullptr, argv, environ) != 0)
    h.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  h.out_fd = fds[0];
  return h;
}

// Waits for the helper's "started" line.
bool WaitStarted(const Helper& h) {
  std::string line;
  char c;
  while (read(h.out_fd, &c, 1) == 1) {
    if (c == '\n') return line == "started";
    line += c;
  }
  return false;
}

// Reaps the helper; returns its wait status.
int Reap(Helper& h) {
  int status = 0;
  waitpid(h.pid, &status, 0);
  close(h.out_fd);
  return status;
}

TEST(DecryptKill, TableIsAlwaysOneWholeVersion) {
  const Key key = DeriveKey("gagyebu7");
  const std::string key_hex =
      testing::ToHex(std::string(reinterpret_cast<const char*>(key.data()), 8));
  const std::string plain = LargePlainLedger();
  const std::string encrypted = testing::EncryptTableImage(plain, key);
  ASSERT_NE(encrypted, plain);

  TempDir dir;
  const std::string table = dir.File("ledger.dbf");
  const std::string temp = DecryptTempPath(table);

  // One uninterrupted run tells how long a decryption takes on this machine.
  WriteFile(table, encrypted);
  auto t0 = std::chrono::steady_clock::now();
  Helper full = StartHelper(table, key_hex);
  ASSERT_GT(full.pid, 0);
  ASSERT_TRUE(WaitStarted(full));
  int status = Reap(full);
  const auto duration = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ReadFile(table) == plain);

  // Kill moments spread evenly over a little more than one run, each at a
  // random point of its slot.
  constexpr int kRounds = 12;
  std::mt19937 rng(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  int still_encrypted = 0, decrypted = 0, temp_left = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(table, encrypted);
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
        duration * (1.1 * (round + jitter(rng)) / kRounds));
    Helper h = StartHelper(table, key_hex);
    ASSERT_GT(h.pid, 0);
    ASSERT_TRUE(WaitStarted(h));
    std::this_thread::sleep_for(delay);
    kill(h.pid, SIGKILL);
    Reap(h);

    const std::string now = ReadFile(table);
    const bool is_encrypted = now == encrypted;
    const bool is_decrypted = now == plain;
    ASSERT_TRUE(is_encrypted || is_decrypted)
        << "a torn table after " << delay.count() << " us";
    if (std::filesystem::exists(temp)) ++temp_left;
    if (is_encrypted) {
      ++still_encrypted;
      // The next call removes any partial copy and finishes the job.
      Status s = DecryptTableFile(platform::FileSystem::Default(), table, key);
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_TRUE(ReadFile(table) == plain);
    } else {
      ++decrypted;
      // The rename has happened: no partial copy can be left, and the table
      // is plain, so a second decryption is refused without a change.
      Status s = DecryptTableFile(platform::FileSystem::Default(), table, key);
      EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << s.ToString();
      EXPECT_TRUE(ReadFile(table) == plain);
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
  std::printf(
      "full run %lld ms; after %d kills: %d encrypted (%d with a partial "
      "copy), %d "
      "decrypted\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(duration)
              .count()),
      kRounds, still_encrypted, temp_left, decrypted);
}

}  // namespace
}  // namespace pamiro::crypt
