// The encryption gate. The ledger is opened through the window's own
// connection; when the engine refuses it (a damaged header or index), whether
// it is encrypted is read from the header's own bytes and the password test
// reads the file's bytes instead. A plain file passes at once. An encrypted
// one asks for the password in a dialog whose test runs on the connection
// through an engine component of the dialog's own; OK with a password that
// passes unlocks it, anything else refuses it. The connection is closed on
// every path. The decryption itself waits until the repair has taken its
// safety copy: DecryptLedger.
// Invariants: (1) nothing is written to the table before its password test
// passes; (2) the password never leaves memory, and its copies are wiped once
// the decryption has used them.
#include "repair/encryption_gate.h"

#include <exception>

#include "common/cp949.h"
#include "common/detail_log.h"
#include "engine/components/tdatasource.h"
#include "platform/path.h"
#include "repair/raw_password_check.h"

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

// DatabaseName is the path up to and including the last separator, TableName
// the rest.
void PointAt(engine::TTable& table, const std::string& path) {
  if (table.Active()) table.Close();
  table.SetDatabaseName(platform::DirectoryPart(path));
  table.SetTableType(engine::TableType::ttSXFOX);
  table.SetTableName(platform::BaseName(path));
}

}  // namespace

GateOutcome PassEncryptionGate(LedgerGate& g, const std::string& path,
                               const HeaderPlan& plan) {
  PointAt(g.table, path);
  bool opened = true;
  try {
    g.table.Open();
  } catch (const std::exception& e) {
    // The header's own bytes decide; the repair mends what the engine refused.
    LogDetail("the engine does not open " + path, e.what());
    opened = false;
  }
  const bool encrypted = opened ? g.apollo.IsEncrypted(0) : plan.encrypted;
  if (!encrypted) {
    g.table.Close();
    return GateOutcome::kPlain;
  }

  // The dialog's own engine component, on a data source whose data set is the
  // table under test.
  engine::TDataSource dialog_source{&g.table, false};
  engine::TApollo dialog_apollo("", &dialog_source);
  PasswordDialogOutcome outcome =
      g.ui.RunPasswordDialog([&](const std::string& text) {
        if (opened && PasswordPasses(dialog_apollo, g.table, text)) return true;
        std::optional<std::string> password = Utf8ToCp949(text);
        if (!password) return false;
        // The first record may be the damaged one: a record near it is
        // sampled instead.
        const bool passes =
            (!opened && RawPasswordPasses(g.fs, path, plan, *password)) ||
            PasswordPassesNearStart(g.fs, path, plan, *password);
        WipeSecret(*password);
        return passes;
      });
  g.table.Close();
  if (outcome.modal_result != ModalResult::kOk) {
    WipeSecret(outcome.text);
    return GateOutcome::kRefused;
  }
  g.entered_password = Utf8ToCp949(outcome.text).value_or("");
  WipeSecret(outcome.text);
  return GateOutcome::kUnlocked;
}

bool DecryptLedger(LedgerGate& g, const std::string& path) {
  PointAt(g.table, path);
  bool decrypted = false;
  try {
    g.table.Open();
    g.apollo.SetPassword(g.entered_password);
    decrypted = g.apollo.DbfDecrypt();
  } catch (...) {
    WipeSecret(g.entered_password);
    g.table.Close();
    throw;
  }
  WipeSecret(g.entered_password);
  g.table.Close();
  if (!decrypted) g.ui.ShowMessage(kDecryptFailed);
  return decrypted;
}

}  // namespace pamiro::repair
