// The refusal texts. Lines are broken with "\r", as every message box of the
// tool breaks them.
#include "ui/refusal_messages.h"

namespace pamiro {
namespace {

#ifdef _WIN32
constexpr const char* kProgramFile = "pamiro-repair.exe";
constexpr const char* kLibraryFile = "unzdll.dll";
#else
constexpr const char* kProgramFile = "pamiro-repair";
constexpr const char* kLibraryFile = "libunzdll.so";
#endif

}  // namespace

std::string RefusalReason(platform::WriteRefusal why) {
  switch (why) {
    case platform::WriteRefusal::kHeld:
      return "다른 프로그램이 사용 중";
    case platform::WriteRefusal::kReadOnly:
      return "읽기 전용";
    case platform::WriteRefusal::kDenied:
      return "접근 권한 없음";
    case platform::WriteRefusal::kNone:
      break;
  }
  return "";
}

std::string RefusalAdvice(platform::WriteRefusal why) {
  switch (why) {
    case platform::WriteRefusal::kHeld:
      return "PamiroV2와 이 파일을 쓰는 다른 프로그램을 모두 종료한 후\r"
             "다시 실행하십시오.";
    case platform::WriteRefusal::kReadOnly:
      return "파일을 마우스 오른쪽 단추로 눌러 [속성]에서\r"
             "[읽기 전용] 표시를 해제한 후 다시 실행하십시오.";
    case platform::WriteRefusal::kDenied:
      return "이 폴더에는 쓸 권한이 없습니다.\r"
             "PamiroV2 폴더를 Program Files 밖(예: C:\\PamiroV2)으로\r"
             "옮기거나 폴더에 쓰기 권한을 준 후 다시 실행하십시오.";
    case platform::WriteRefusal::kNone:
      break;
  }
  return "";
}

std::string FileRefusalMessage(const std::string& path,
                               platform::WriteRefusal why,
                               const std::string& action) {
  return path + " 파일에 쓸 수 없어 " + action + " 시작하지 않았습니다.\r(" +
         RefusalReason(why) + ")\r\r" + RefusalAdvice(why) + "\r\r" +
         kNothingChanged;
}

std::string FolderRefusalMessage(const std::string& dir,
                                 const std::string& action) {
  return dir + " 폴더에 파일을 만들 수 없어 " + action +
         " 시작하지 않았습니다.\r(" +
         RefusalReason(platform::WriteRefusal::kDenied) + ")\r\r" +
         RefusalAdvice(platform::WriteRefusal::kDenied) + "\r\r" +
         kNothingChanged;
}

std::string PathTooLongMessage(const std::string& dir) {
  return "자료 폴더의 경로가 너무 길어 치료에 필요한 파일을 만들 수 "
         "없습니다.\r" +
         dir +
         "\r\rPamiroV2 폴더를 더 짧은 경로(예: C:\\PamiroV2)로 옮긴 후\r"
         "다시 실행하십시오.\r\r" +
         kNothingChanged;
}

std::string NotDataFolderMessage(const std::string& dir, bool temporary) {
  std::string text = "이 폴더는 PamiroV2의 자료 폴더가 아닙니다.\r" + dir +
                     "\r(main.dbf 파일이 없습니다.)\r\r";
  // Only the folder is known: Windows opens a program inside a ZIP from a
  // temporary folder, but so may a user who saved it there.
  if (temporary)
    text +=
        "임시 폴더이므로 압축 파일 안에서 바로 실행한 것 같습니다.\r"
        "먼저 압축을 푸십시오.\r";
  return text + kProgramFile + "와 " + kLibraryFile +
         " 두 파일을\rmain.dbf가 있는 PamiroV2 자료 폴더에 넣고\r"
         "그 폴더에서 실행하십시오.";
}

std::string VirtualStoreMessage(const std::string& store_ledger,
                                const std::string& ledger) {
  return "Windows가 PamiroV2의 자료를 다른 곳에 옮겨 저장하고 "
         "있습니다:\r" +
         store_ledger +
         "\r\rPamiroV2는 이 파일을 쓰지만, 치료 프로그램이 치료하고\r"
         "백업 파일을 재생하는 파일은 다음 파일입니다:\r" +
         ledger +
         "\r\r두 파일이 다르면 치료 결과가 PamiroV2에 나타나지 "
         "않습니다.\rPamiroV2 폴더를 Program Files 밖(예: C:\\PamiroV2)으로 "
         "옮기는 것이 좋습니다.";
}

}  // namespace pamiro
