// The Korean texts of a refusal before anything is changed: a file or folder
// that will not take the tool's writes, a data folder whose path is too long
// for the names the tool creates, a folder that is no data folder at all, and
// a redirected copy of the ledger that the tool will not touch. Each names
// the file or folder, says why, and says what the user can do.
#pragma once

#include <string>

#include "platform/write_refusal.h"

namespace pamiro {

// The closing line of every refusal.
inline constexpr const char* kNothingChanged = "파일은 바꾸지 않았습니다.";

// The reason, in a few words: "다른 프로그램이 사용 중", "읽기 전용",
// "접근 권한 없음".
std::string RefusalReason(platform::WriteRefusal why);

// What the user can do about it, one or two lines.
std::string RefusalAdvice(platform::WriteRefusal why);

// `path` refuses the writes of the action named by `action`, given with its
// object particle ("치료를", "백업 파일 재생을"): the file, the reason, the
// advice, nothing changed.
std::string FileRefusalMessage(const std::string& path,
                               platform::WriteRefusal why,
                               const std::string& action);

// The folder `dir` takes no new files.
std::string FolderRefusalMessage(const std::string& dir,
                                 const std::string& action);

// The names the tool creates in `dir` would not fit the engine's or the
// system's limit; the user is asked to move the folder to a shorter path.
std::string PathTooLongMessage(const std::string& dir);

// Started where there is no main.dbf: this folder is not the data folder.
// `temporary` (the folder lies in the system's temporary folder, where a file
// opened straight from a ZIP lands) adds that the ZIP must be extracted first.
std::string NotDataFolderMessage(const std::string& dir, bool temporary);

// A VirtualStore copy of the ledger exists: the bookkeeping application's
// writes went there, and the tool works on `ledger`, the other copy.
std::string VirtualStoreMessage(const std::string& store_ledger,
                                const std::string& ledger);

}  // namespace pamiro
