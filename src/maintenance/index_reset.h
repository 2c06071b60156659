// The index reset: every index file (.idx, .cdx, .nsx) directly in the data
// directory is deleted, so that the bookkeeping application builds its indexes
// again, and the deletion is then confirmed file by file.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/write_refusal.h"

namespace pamiro::maintenance {

inline constexpr const char* kIndexResetDone = "완료!";
// The failure message opens with this line, lists each file that stayed with
// its reason, then says what to do for each reason met.
inline constexpr const char* kIndexResetFailedHead =
    "기존의 인덱스 파일이 삭제되지 않습니다.!";
inline constexpr const char* kIndexResetHeldAdvice =
    "Pamiro가 실행중이거나\r"
    "다른 프로그램이 Pamiro용 파일을 사용중인지 확인하십시오.\r원인을 모르면\r"
    "컴퓨터를 재부팅하신 후에 다시 인덱스재생성을 실시하십시오.";
inline constexpr const char* kIndexResetReadOnlyAdvice =
    "파일을 마우스 오른쪽 단추로 눌러 [속성]에서\r"
    "[읽기 전용] 표시를 해제한 후 [인덱스 재생성]을 다시 실행하십시오.";
inline constexpr const char* kIndexResetDeniedAdvice =
    "이 폴더의 파일을 지울 권한이 없습니다.\r"
    "PamiroV2 폴더를 Program Files 밖(예: C:\\PamiroV2)으로\r"
    "옮긴 후 [인덱스 재생성]을 다시 실행하십시오.";

// An index file that is still there after its delete, and why: the delete's
// own refusal (held, read-only, access denied); a delete that reported
// success on a file that stays counts as held (another program's open keeps
// it).
struct UndeletedIndex {
  std::string path;
  platform::WriteRefusal why;
};

// The paths to delete, in listing order: DataDir, the separator, the whole name
// lower- cased, for every entry of DataDir (attribute mask 63) whose attribute
// value is not exactly 16, whose name does not begin with '.', and whose
// extension (from the last '.' on, lower-cased) is ".idx", ".cdx" or ".nsx".
// Empty when the directory cannot be listed.
std::vector<std::string> IndexDeletionList(platform::FileSystem& fs,
                                           const std::string& data_dir);

// Deletes every path of the list (a failure does not stop the loop), then tests
// each again: the ones that still name a file, in list order, with the reason
// their delete gave. Empty when all are gone.
std::vector<UndeletedIndex> DeleteAndConfirm(
    platform::FileSystem& fs, const std::vector<std::string>& paths);

// "완료!" when nothing stayed; otherwise the head line, one line per file
// ("<path> (<reason>)"), and the advice of each reason met, held first.
std::string IndexResetMessage(const std::vector<UndeletedIndex>& undeleted);

}  // namespace pamiro::maintenance
