// The gate, in steps:
//  3. Close Table1 when it is open.
//  4. Point it at the file: DatabaseName is the path up to and including the
//     last separator, TableName the rest.
//  5. Open it (an error passes to the caller).
//  6. Not encrypted: step 10.
//  7. The password dialog; its test runs on Table1 through an engine component of
//     the dialog's own.
//  8. OK: the accepted password is set and the table decrypted; a refusal shows
//     "암호 해제 실패!" and gives false.
//  9. Anything else: false.
// 10. Close Table1; the scan may go on.
// Invariants: (1) nothing is written to the table before its password test
// passes; (2) the password never leaves memory, and its copies are wiped once
// the decryption has used them.
#include "repair/encryption_gate.h"

#include <exception>

#include "common/cp949.h"
#include "engine/components/tdatasource.h"
#include "repair/field_checks.h"

namespace pamiro::repair {

bool PasswordPasses(engine::TApollo& apollo, engine::TTable& target, const std::string& utf8_text) {
  std::optional<std::string> password = Utf8ToCp949(utf8_text);
  if (!password) return false;
  bool accepted = true;
  try {
    std::string sample;
    apollo.SetPassword(*password);
    target.Refresh();
    target.First();
    const int count = apollo.FieldCount();
    for (int i = 0; sample.size() < kSampleBytes && i < count;) {
      ++i;
      const std::string name = apollo.FieldName(i);
      if (apollo.FieldType(name) == "C") sample += apollo.PaddedString(name);
    }
    for (unsigned char b : sample) accepted = accepted && IsReadableByte(b);
  } catch (const std::exception&) {
    accepted = false;
  }
  WipeSecret(*password);
  return accepted;
}

bool PassEncryptionGate(GateComponents& g, const std::string& path) {
  if (g.table1.Active()) g.table1.Close();
  const size_t cut = path.find_last_of("/:");
  g.table1.SetDatabaseName(cut == std::string::npos ? "" : path.substr(0, cut + 1));
  g.table1.SetTableType(engine::TableType::ttSXFOX);
  g.table1.SetTableName(cut == std::string::npos ? path : path.substr(cut + 1));
  g.table1.Open();
  if (!g.apollo1.IsEncrypted(0)) {
    g.table1.Close();
    return true;
  }

  // The dialog's own engine component, on a data source whose data set is the
  // table under test.
  engine::TDataSource dialog_source{&g.table1, false};
  engine::TApollo dialog_apollo("Apollo1", &dialog_source);
  PasswordDialogOutcome outcome = g.ui.RunPasswordDialog(
      [&](const std::string& text) { return PasswordPasses(dialog_apollo, g.table1, text); });
  if (outcome.modal_result != 1) {
    WipeSecret(outcome.text);
    g.table1.Close();
    return false;
  }
  g.entered_password = Utf8ToCp949(outcome.text).value_or("");
  WipeSecret(outcome.text);
  g.apollo1.SetPassword(g.entered_password);
  const bool decrypted = g.apollo1.DbfDecrypt();
  WipeSecret(g.entered_password);
  if (!decrypted) {
    g.ui.ShowMessage(kDecryptFailed);
    g.table1.Close();
    return false;
  }
  g.table1.Close();
  return true;
}

}  // namespace pamiro::repair
