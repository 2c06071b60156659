// Start-up pieces that need no window: the process's date convention, and the
// check that refuses to work where there is no ledger or while the
// bookkeeping application holds its files.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace pamiro::app {

// The tool's date convention, whatever the machine's regional settings say:
// separator '.', order year, month, day. The short format "yy.mm.dd" is widened
// to "yyyy.mm.dd" because the century setting is on. The main form gets the
// same convention from its engine settings (TApolloEnv::SetDateFormat); tests
// without a form set it here.
void ApplyDateConvention(bool century);

// The message of a failed in-use check.
inline constexpr const char* kInUseMessage =
    "먼저 PamiroV2 를 종료하신 후에\r치료 프로그램을 실행하십시오.";

enum class StartupCheck {
  kReady,          // the files are there and free
  kNotDataFolder,  // no main.dbf: this is not the data folder
  kFilesHeld,      // another program holds one of the files
};

// The in-use check. No main.dbf is kNotDataFolder. Then DataDir + "/main.dbf",
// "/cont.dbf" and "/tong.dbf" in turn, each that exists, are opened for
// reading with no sharing and closed at once: kFilesHeld at the first that
// another open holds. A missing cont.dbf or tong.dbf is no reason to refuse:
// the repair creates them again and the restore puts them back.
StartupCheck CheckDataFiles(platform::FileSystem& fs,
                            const std::string& data_dir);

}  // namespace pamiro::app
