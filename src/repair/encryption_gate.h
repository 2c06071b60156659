// The encryption gate in front of the raw scan: the file is opened through the
// engine, and an encrypted one is unlocked with the user's password, tested on
// its first record, and decrypted in place before the scan reads its bytes.
#pragma once

#include <string>

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"
#include "repair/diagnose_file.h"
#include "repair/header_plan.h"
#include "repair/password_sample.h"
#include "ui/ui.h"

namespace pamiro::repair {

inline constexpr const char* kDecryptFailed = "암호 해제 실패!";

struct GateComponents {
  engine::TTable& table1;    // the main window's own connection
  engine::TApollo& apollo1;  // its engine component
  std::string& entered_password;
  Ui& ui;
  platform::FileSystem& fs;
};

// Steps 3 to 9 of the gate, up to the accepted password: nothing is written.
// The file is opened through Table1; when the engine refuses it (a damaged
// header or index), whether it is encrypted is read from the header's own
// bytes (`plan`) and the password is tested on the bytes of its first visible
// record. Table1 is closed on every path.
GateOutcome PassEncryptionGate(GateComponents& g, const std::string& path,
                               const HeaderPlan& plan);

// Step 8.3 to 8.5, once the repair may write: Table1 opens the file again, the
// accepted password is set on Apollo1 and the table decrypted in place. A
// refusal shows "암호 해제 실패!" and gives false. The password is wiped either
// way, and Table1 is closed.
bool DecryptLedger(GateComponents& g, const std::string& path);

// The password test: the password is set on `target` through `apollo`, the
// first record is read, and the first record's character fields (whole, until
// the sample reaches 250 bytes) must be readable bytes only. An error, or a
// text that has no cp949 form, rejects the password.
bool PasswordPasses(engine::TApollo& apollo, engine::TTable& target,
                    const std::string& utf8_text);

}  // namespace pamiro::repair
