// Start-up pieces that need no window: the process's date convention, the data
// directory, and the in-use check that refuses to work while the bookkeeping
// application holds its files.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace pamiro::app {

// The tool's date convention, whatever the machine's regional settings say:
// separator '.', order year, month, day. The short format "yy.mm.dd" is widened
// to "yyyy.mm.dd" because the century setting is on.
void ApplyDateConvention(bool century);

// The message of a failed in-use check.
inline constexpr const char* kInUseMessage =
    "먼저 PamiroV2 를 종료하신 후에\r치료 프로그램을 실행하십시오.";

// Opens DataDir + "/main.dbf", "/cont.dbf" and "/tong.dbf" in turn for reading
// with no sharing and closes each at once. False at the first that is missing
// or held by any other open.
bool FilesAreFree(platform::FileSystem& fs, const std::string& data_dir);

}  // namespace pamiro::app
