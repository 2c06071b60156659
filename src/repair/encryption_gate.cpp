// The gate, in steps:
//  3. Close Table1 when it is open.
//  4. Point it at the file: DatabaseName is the path up to and including the
//     last separator, TableName the rest.
//  5. Open it. When the engine refuses the file, the header's own bytes tell
//     whether it is encrypted, and the password test reads the file's bytes.
//  6. Not encrypted: step 10.
//  7. The password dialog; its test runs on Table1 through an engine component
//  of
//     the dialog's own.
//  8. OK: the accepted password is set and the table decrypted; a refusal shows
//     "암호 해제 실패!" and gives false.
//  9. Anything else: false.
// 10. Close Table1; the scan may go on.
// The decryption itself (the end of step 8) waits until the repair has taken
// its safety copy: DecryptLedger.
// Invariants: (1) nothing is written to the table before its password test
// passes; (2) the password never leaves memory, and its copies are wiped once
// the decryption has used them.
#include "repair/encryption_gate.h"

#include <exception>

#include "common/cp949.h"
#include "common/detail_log.h"
#include "engine/components/tdatasource.h"
#include "platform/path.h"
#include "repair/raw_password_test.h"

namespace pamiro::repair {

bool PasswordPasses(engine::TApollo& apollo, engine::TTable& target,
                    const std::string& utf8_text) {
  std::optional<std::string> password = Utf8ToCp949(utf8_text);
  if (!password) return false;
  bool accepted = true;
  try {
    PasswordSample sample;
    apollo.SetPassword(*password);
    target.Refresh();
    target.First();
    const int count = apollo.FieldCount();
    for (int i = 0; !sample.Full() && i < count;) {
      ++i;
      const std::string name = apollo.FieldName(i);
      if (apollo.FieldType(name) == "C")
        sample.AddCharField(apollo.PaddedString(name));
    }
    accepted = sample.ReadsAsText();
  } catch (const std::exception&) {
    accepted = false;
  }
  WipeSecret(*password);
  return accepted;
}

namespace {

// Step 4: DatabaseName is the path up to and including the last separator,
// TableName the rest.
void PointAt(engine::TTable& table, const std::string& path) {
  if (table.Active()) table.Close();
  table.SetDatabaseName(platform::DirectoryPart(path));
  table.SetTableType(engine::TableType::ttSXFOX);
  table.SetTableName(platform::BaseName(path));
}

}  // namespace

GateOutcome PassEncryptionGate(GateComponents& g, const std::string& path,
                               const HeaderPlan& plan) {
  PointAt(g.table1, path);
  bool opened = true;
  try {
    g.table1.Open();
  } catch (const std::exception& e) {
    // The header's own bytes decide; the repair mends what the engine refused.
    LogDetail("the engine does not open " + path, e.what());
    opened = false;
  }
  const bool encrypted = opened ? g.apollo1.IsEncrypted(0) : plan.encrypted;
  if (!encrypted) {
    g.table1.Close();
    return GateOutcome::kPlain;
  }

  // The dialog's own engine component, on a data source whose data set is the
  // table under test.
  engine::TDataSource dialog_source{&g.table1, false};
  engine::TApollo dialog_apollo("Apollo1", &dialog_source);
  PasswordDialogOutcome outcome =
      g.ui.RunPasswordDialog([&](const std::string& text) {
        if (opened) return PasswordPasses(dialog_apollo, g.table1, text);
        std::optional<std::string> password = Utf8ToCp949(text);
        if (!password) return false;
        const bool passes = RawPasswordPasses(g.fs, path, plan, *password);
        WipeSecret(*password);
        return passes;
      });
  g.table1.Close();
  if (outcome.modal_result != ModalResult::kOk) {
    WipeSecret(outcome.text);
    return GateOutcome::kRefused;
  }
  g.entered_password = Utf8ToCp949(outcome.text).value_or("");
  WipeSecret(outcome.text);
  return GateOutcome::kUnlocked;
}

bool DecryptLedger(GateComponents& g, const std::string& path) {
  PointAt(g.table1, path);
  bool decrypted = false;
  try {
    g.table1.Open();
    g.apollo1.SetPassword(g.entered_password);
    decrypted = g.apollo1.DbfDecrypt();
  } catch (...) {
    WipeSecret(g.entered_password);
    g.table1.Close();
    throw;
  }
  WipeSecret(g.entered_password);
  g.table1.Close();
  if (!decrypted) g.ui.ShowMessage(kDecryptFailed);
  return decrypted;
}

}  // namespace pamiro::repair
