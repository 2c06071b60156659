// The encryption gate in front of the raw scan: the file is opened through the
// engine, and an encrypted one is unlocked with the user's password, tested on
// its first record, and decrypted in place before the scan reads its bytes.
#pragma once

#include <string>

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"
#include "ui/ui.h"

namespace pamiro::repair {

inline constexpr const char* kDecryptFailed = "암호 해제 실패!";
// The sample holds whole character fields until it reaches this many bytes.
inline constexpr size_t kSampleBytes = 250;

struct GateComponents {
  engine::TTable& table1;     // the main window's own connection
  engine::TApollo& apollo1;   // its engine component
  std::string& entered_password;
  Ui& ui;
};

// Steps 3 to 10 of the gate: true when the file may be scanned (not encrypted,
// or decrypted), false when the dialog was cancelled or decryption failed.
// Table1 is closed on every path but an error, which passes to the caller.
bool PassEncryptionGate(GateComponents& g, const std::string& path);

// The password test: the password is set on `target` through `apollo`, the first
// record is read, and the first record's character fields (whole, until the
// sample reaches 250 bytes) must be readable bytes only. An error, or a text that
// has no cp949 form, rejects the password.
bool PasswordPasses(engine::TApollo& apollo, engine::TTable& target, const std::string& utf8_text);

}  // namespace pamiro::repair
