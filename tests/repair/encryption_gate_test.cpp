// The password test of the encryption gate on tables made here: which bytes
// of the first record it samples, and what it makes of a table with nothing
// to sample.
#include "repair/encryption_gate.h"

#include <gtest/gtest.h>

#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::TempDir;

// The sample: whole character fields of the first record, until 250 bytes.
TEST(EncryptionGate, SampleTakesWholeCharacterFieldsUpTo250Bytes) {
  TempDir dir;
  engine::TApollo creator("Apollo9");
  creator.CreateNew(dir.File("t.dbf"), engine::kTableTypeFox, 4);
  creator.CreateField("a", "C", 200, 0);
  creator.CreateField("n", "N", 5, 0);
  creator.CreateField("b", "C", 100, 0);
  creator.CreateField("c", "C", 30, 0);
  ASSERT_TRUE(creator.CreateExec());
  engine::TTable t("Table1");
  t.SetDatabaseName(dir.path());
  t.SetTableName("t.dbf");
  engine::TDataSource ds(&t, false);
  engine::TApollo apollo("Apollo1", &ds);
  t.Open();
  // An empty table passes: every field gives its width of blanks.
  EXPECT_TRUE(PasswordPasses(apollo, t, "anything"));
  t.Append();
  t.FieldByName("a").SetAsString("plain text");
  t.FieldByName("b").SetAsString("more text");
  t.FieldByName("c").SetAsString("\x01\x02 unreadable but never read");
  t.Post();
  EXPECT_TRUE(PasswordPasses(apollo, t, ""));
  t.Close();

  // The same with the unreadable bytes in the second field: rejected.
  TempDir dir2;
  creator.CreateNew(dir2.File("t.dbf"), engine::kTableTypeFox, 2);
  creator.CreateField("a", "C", 200, 0);
  creator.CreateField("b", "C", 100, 0);
  ASSERT_TRUE(creator.CreateExec());
  engine::TTable t2("Table1");
  t2.SetDatabaseName(dir2.path());
  t2.SetTableName("t.dbf");
  engine::TDataSource ds2(&t2, false);
  engine::TApollo apollo2("Apollo1", &ds2);
  t2.Open();
  t2.Append();
  t2.FieldByName("b").SetAsString("\xFF");
  t2.Post();
  EXPECT_FALSE(PasswordPasses(apollo2, t2, "x"));
}

TEST(EncryptionGate, TableWithoutCharacterFieldsPassesAnyPassword) {
  TempDir dir;
  engine::TApollo creator("Apollo9");
  creator.CreateNew(dir.File("n.dbf"), engine::kTableTypeFox, 1);
  creator.CreateField("n", "N", 5, 0);
  ASSERT_TRUE(creator.CreateExec());
  engine::TTable t("Table1");
  t.SetDatabaseName(dir.path());
  t.SetTableName("n.dbf");
  engine::TDataSource ds(&t, false);
  engine::TApollo apollo("Apollo1", &ds);
  t.Open();
  EXPECT_TRUE(PasswordPasses(apollo, t, "whatever"));
}

}  // namespace
}  // namespace pamiro::repair
