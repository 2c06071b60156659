// The index reset: every index file (.idx, .cdx, .nsx) directly in the data
// directory is deleted, so that the bookkeeping application builds its indexes
// again, and the deletion is then confirmed file by file.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pamiro::maintenance {

inline constexpr const char* kIndexResetDone = "완료!";
inline constexpr const char* kIndexResetFailed =
    "기존의 인덱스 파일이 삭제되지 않습니다.!\r\rPamiro가 실행중이거나\r"
    "다른 프로그램이 Pamiro용 파일을 사용중인지 확인하십시오.\r원인을 모르면\r"
    "컴퓨터를 재부팅하신 후에 다시 인덱스재생성을 실시하십시오.";

// The paths to delete, in listing order: DataDir, the separator, the whole name
// lower- cased, for every entry of DataDir (attribute mask 63) whose attribute
// value is not exactly 16, whose name does not begin with '.', and whose
// extension (from the last '.' on, lower-cased) is ".idx", ".cdx" or ".nsx".
// Empty when the directory cannot be listed.
std::vector<std::string> IndexDeletionList(platform::FileSystem& fs,
                                           const std::string& data_dir);

// Deletes every path of the list (a failure does not stop the loop), then tests
// each again: true when none of them still names a file.
bool DeleteAndConfirm(platform::FileSystem& fs,
                      const std::vector<std::string>& paths);

}  // namespace pamiro::maintenance
