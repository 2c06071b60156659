// The texts of the two windows, the same in the Qt and in the Win32 window:
// the main window with its buttons, the restore's file dialog, and the
// password dialog. Labels break their lines with "\r\n"; message boxes use
// "\r" alone (ui/messages.h).
#pragma once

namespace pamiro {

// The main window.
inline constexpr const char* kMainWindowCaption = "PamiroV2 - 파일 진단치료";
inline constexpr const char* kMainLabel1Text =
    "사용중인 금전내역 파일 자체에 잘못된\r\n자료가 기록되었을 때에는 "
    "Pamiro가\r\n비정상적으로 작동합니다.";
inline constexpr const char* kMainLabel2Text =
    "아래에서 적절한 처리 작업을 실행하\r\n십시오.";
inline constexpr const char* kResetIndexesCaption = "인덱스 재생성";
inline constexpr const char* kRepairCaption = "파일 진단 치료";
inline constexpr const char* kRestoreCaption = "백업 파일 재생";
inline constexpr const char* kCloseCaption = "닫   기";  // three blanks

// The restore's file dialog: its title and its one filter (description, '|',
// pattern).
inline constexpr const char* kRestoreDialogTitle = "백업 파일 재생";
inline constexpr const char* kRestoreDialogFilter = "ZIP 파일|*.zip";

// The password dialog.
inline constexpr const char* kPasswordDialogCaption = "암호화된 파일";
inline constexpr const char* kPasswordLabel1Text =
    "암호를 아래 입력란에 입력하시고,\r\n오른쪽 [암호확인]단추를 "
    "클릭하십시오.\r\n\r\n"
    "암호가 맞으면 아래의 [확인]단추를 \r\n클릭할 수 있습니다.";
inline constexpr const char* kOkCaption = "확인";
inline constexpr const char* kCancelCaption = "취소";
inline constexpr const char* kWrongPassword = "암호가 틀립니다.";

}  // namespace pamiro
