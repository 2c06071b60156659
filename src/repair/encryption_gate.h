// The encryption gate in front of the raw scan: the file is opened through the
// engine, and an encrypted one is unlocked with the user's password, tested on
// its first record, and decrypted in place before the scan reads its bytes.
#pragma once

#include <string>

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"
#include "repair/password_sample.h"
#include "ui/ui.h"

namespace pamiro::repair {

inline constexpr const char* kDecryptFailed = "암호 해제 실패!";

enum class GateOutcome {
  kRefused,   // the dialog was closed without a confirmed password
  kPlain,     // not encrypted
  kUnlocked,  // encrypted; the accepted password is known
};

// What the gate works through: the main window's own connection to the ledger
// and the password the user entered, which the gate sets and the decryption
// wipes.
struct LedgerGate {
  engine::TTable& table;
  engine::TApollo& apollo;
  std::string& entered_password;
  Ui& ui;
  platform::FileSystem& fs;
};

// The gate up to the accepted password: nothing is written. The file is opened
// through the gate's connection; when the engine refuses it (a damaged header
// or index), whether it is encrypted is read from the header's own bytes
// (`plan`) and the password is tested on the bytes of its first visible
// record. The connection is closed on every path.
GateOutcome PassEncryptionGate(LedgerGate& g, const std::string& path,
                               const HeaderPlan& plan);

// Once the repair may write: the gate's connection opens the file again, the
// accepted password is set on its engine component and the table decrypted in
// place. A refusal shows "암호 해제 실패!" and gives false. The password is
// wiped either way, and the connection is closed.
bool DecryptLedger(LedgerGate& g, const std::string& path);

// The password test: the password is set on `target` through `apollo`, the
// first record is read, and the first record's character fields (whole, until
// the sample reaches 250 bytes) must be readable bytes only. An error, or a
// text that has no cp949 form, rejects the password.
bool PasswordPasses(engine::TApollo& apollo, engine::TTable& target,
                    const std::string& utf8_text);

}  // namespace pamiro::repair
