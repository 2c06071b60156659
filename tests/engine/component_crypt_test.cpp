// Encrypted reference tables through the components, as the password gate
// uses them: recognised, read with the password after Refresh, garbage with a
// wrong one, decrypted byte for byte to the plain reference with the open table
// going on with the new file; and a partial copy left by an interrupted
// decryption is removed by the next open.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine/crypt/table_cipher.h"
#include "engine_test_util.h"
#include "support/held_by_child.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using testing::Expected;
using testing::FixturePath;
using testing::FromHex;

struct Gate {
  explicit Gate(const std::string& dir)
      : source(&table, false), apollo("Apollo1", &source) {
    table.SetDatabaseName(dir);
    table.SetTableName(
        "LEDGER.DBF");  // the copy is named ledger.dbf: any case opens it
    table.Open();
  }
  // The character fields of the current record in their stored widths.
  std::string Sample() {
    std::string s;
    for (int i = 1; i <= apollo.FieldCount(); ++i)
      if (apollo.FieldType(apollo.FieldName(i)) == "C")
        s += apollo.PaddedString(apollo.FieldName(i));
    return s;
  }
  TTable table{"Table1"};
  TDataSource source;
  TApollo apollo;
};

class CryptFixture : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    facts_ = &Expected()["crypt"]["files"][size_t(GetParam())];
    std::filesystem::copy_file(FixturePath((*facts_)["file"].text),
                               dir_.File("ledger.dbf"));
  }
  std::string Password() const {
    return FromHex((*facts_)["password_hex"].text);
  }
  const pamiro::testing::JsonValue* facts_;
  TempDir dir_;
  testing::SettingsGuard settings_{false};
};

TEST_P(CryptFixture, ReadsWithThePasswordAndDecryptsToThePlainTable) {
  const std::string plain = ReadFile(FixturePath("crypt/ledger-plain.dbf"));
  std::string plain_sample;
  {
    TempDir p;
    std::filesystem::copy_file(FixturePath("crypt/ledger-plain.dbf"),
                               p.File("ledger.dbf"));
    Gate g(p.path());
    EXPECT_FALSE(g.apollo.IsEncrypted(0));
    plain_sample = g.Sample();
  }
  Gate g(dir_.path());
  ASSERT_TRUE(g.apollo.IsEncrypted(0));
  EXPECT_NE(g.Sample(), plain_sample);  // no password: the raw bytes

  g.apollo.SetPassword("wrong");
  g.table.Refresh();
  g.table.First();
  EXPECT_NE(g.Sample(), plain_sample);

  g.apollo.SetPassword(Password());
  g.table.Refresh();
  g.table.First();
  EXPECT_EQ(g.Sample(), plain_sample);

  ASSERT_TRUE(g.apollo.DbfDecrypt());
  EXPECT_EQ(ReadFile(dir_.File("ledger.dbf")), plain);
  EXPECT_FALSE(g.apollo.IsEncrypted(0));
  g.table.First();  // the open table goes on with the new file
  EXPECT_EQ(g.Sample(), plain_sample);
  EXPECT_FALSE(g.apollo.DbfDecrypt());  // a plain table is not decrypted again
  EXPECT_EQ(ReadFile(dir_.File("ledger.dbf")), plain);
}

TEST_P(CryptFixture, ATableAnotherProgramHoldsIsNotDecrypted) {
  const std::string encrypted = ReadFile(dir_.File("ledger.dbf"));
  Gate g(dir_.path());
  g.apollo.SetPassword(Password());
  g.table.Refresh();
  g.table.First();
  const std::string sample = g.Sample();
  {
    pamiro::testing::HeldByChild held(dir_.File("ledger.dbf"), O_RDONLY);
    EXPECT_FALSE(g.apollo.DbfDecrypt());
  }
  EXPECT_TRUE(ReadFile(dir_.File("ledger.dbf")) == encrypted);
  EXPECT_FALSE(
      std::filesystem::exists(crypt::DecryptTempPath(dir_.File("ledger.dbf"))));
  // The open table goes on as it was; let go of, the table is decrypted.
  EXPECT_TRUE(g.apollo.IsEncrypted(0));
  g.table.First();
  EXPECT_EQ(g.Sample(), sample);
  EXPECT_TRUE(g.apollo.DbfDecrypt());
  EXPECT_EQ(ReadFile(dir_.File("ledger.dbf")),
            ReadFile(FixturePath("crypt/ledger-plain.dbf")));
}

INSTANTIATE_TEST_SUITE_P(EachEncryptedFile, CryptFixture,
                         ::testing::Values(0, 1, 2));

TEST(CryptComponent, DecryptWithoutPasswordIsRefusedAndChangesNothing) {
  TempDir dir;
  std::filesystem::copy_file(FixturePath("crypt/ledger-ascii.dbf"),
                             dir.File("ledger.dbf"));
  const std::string before = ReadFile(dir.File("ledger.dbf"));
  Gate g(dir.path());
  EXPECT_FALSE(g.apollo.DbfDecrypt());
  EXPECT_EQ(ReadFile(dir.File("ledger.dbf")), before);
}

TEST(CryptComponent, OpenRemovesAPartialCopyOfAnInterruptedDecryption) {
  TempDir dir;
  std::filesystem::copy_file(FixturePath("crypt/ledger-ascii.dbf"),
                             dir.File("ledger.dbf"));
  const std::string temp = crypt::DecryptTempPath(dir.File("ledger.dbf"));
  pamiro::testing::WriteFile(temp, "half a table");
  Gate g(dir.path());
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(g.apollo.IsEncrypted(0));
}

}  // namespace
}  // namespace pamiro::engine
