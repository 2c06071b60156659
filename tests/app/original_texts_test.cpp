// The texts users of the bookkeeping application have always read in this
// tool stay byte for byte as they were: the window and dialog captions, the
// labels, and the messages of each action. Each is taken where the code keeps
// it and compared with the text written out here, so a rewording of the
// tool's own added lines can never touch one of them.
#include <gtest/gtest.h>

#include <string>

#include "app/startup.h"
#include "data/restore_backup.h"
#include "maintenance/index_reset.h"
#include "repair/encryption_gate.h"
#include "repair/repair_workflow.h"
#include "repair/scan_report.h"
#include "ui/messages.h"
#include "ui/window_texts.h"

namespace pamiro {
namespace {

std::string RestoredWhole() {
  RestoreOutcome outcome;
  outcome.archive_read = true;
  outcome.restored = 14;
  return RestoreDoneText(outcome);
}

std::string ScanWithRepairs() {
  repair::ScanCounts counts;
  counts.records_fixed = 1;
  counts.parts_fixed = 2;
  return repair::ScanClosingMessage("C:\\PamiroV2\\main.dbf", counts);
}

std::string ScanClean() {
  return repair::ScanClosingMessage("C:\\PamiroV2\\main.dbf", {});
}

std::string IndexResetFailed() {
  return std::string(maintenance::kIndexResetFailedHead) + "\r\r" +
         maintenance::kIndexResetHeldAdvice;
}

TEST(OriginalTexts, AreUnchangedByteForByte) {
  const struct {
    const char* what;
    std::string shown;
    const char* expected;
  } cases[] = {
      {"application title", kApplicationTitle, "PamiroV2 치료"},
      {"main window caption", kMainWindowCaption, "PamiroV2 - 파일 진단치료"},
      {"Label1", kMainLabel1Text,
       "사용중인 금전내역 파일 자체에 잘못된\r\n자료가 기록되었을 때에는 "
       "Pamiro가\r\n비정상적으로 작동합니다."},
      {"Label2", kMainLabel2Text,
       "아래에서 적절한 처리 작업을 실행하\r\n십시오."},
      {"SpeedButton4", kResetIndexesCaption, "인덱스 재생성"},
      {"SpeedButton1", kRepairCaption, "파일 진단 치료"},
      {"SpeedButton2", kRestoreCaption, "백업 파일 재생"},
      {"SpeedButton3", kCloseCaption, "닫   기"},
      {"open dialog title", kRestoreDialogTitle, "백업 파일 재생"},
      {"open dialog filter", kRestoreDialogFilter, "ZIP 파일|*.zip"},
      {"password dialog caption", kPasswordDialogCaption, "암호화된 파일"},
      {"password dialog Label1", kPasswordLabel1Text,
       "암호를 아래 입력란에 입력하시고,\r\n오른쪽 [암호확인]단추를 "
       "클릭하십시오.\r\n\r\n암호가 맞으면 아래의 [확인]단추를 \r\n클릭할 수 "
       "있습니다."},
      {"OK", kOkCaption, "확인"},
      {"Cancel", kCancelCaption, "취소"},
      {"wrong password", kWrongPassword, "암호가 틀립니다."},
      {"decryption refused", repair::kDecryptFailed, "암호 해제 실패!"},
      {"files held at start", app::kInUseMessage,
       "먼저 PamiroV2 를 종료하신 후에\r치료 프로그램을 실행하십시오."},
      {"clean ledger", ScanClean(),
       "C:\\PamiroV2\\main.dbf 파일은 이상없습니다. "},
      {"repaired ledger", ScanWithRepairs(),
       "1 개 레코드의 \r2 개 부분을 수정하였습니다.\r\r오류가 있는 "
       "부분은...\r\r숫자항목: -1\r문자항목: ???\r날짜항목: (삭제)  으로 "
       "바꾸어 입력되었습니다."},
      {"repair not run", repair::kRepairNotRun,
       "파일 진단/치료를 실행하지 못하였습니다."},
      {"auxiliary files next", repair::kRegeneratingAux,
       "이어서 부속파일을 재생성합니다."},
      {"repair done", repair::kRepairDone,
       "부속 파일 재생성 완료.\r\r파일 진단/치료작업을 마칩니다.\r\r치료 "
       "프로그램을 종료하고, Pamiro를 실행 한 후\r[관리]메뉴의 [수입/지출합 "
       "재계산]을\r실행해주십시오."},
      {"backup restored", RestoredWhole(), "백업 파일을 재생하였습니다."},
      {"indexes deleted", maintenance::kIndexResetDone, "완료!"},
      {"indexes left", IndexResetFailed(),
       "기존의 인덱스 파일이 삭제되지 않습니다.!\r\rPamiro가 "
       "실행중이거나\r다른 "
       "프로그램이 Pamiro용 파일을 사용중인지 확인하십시오.\r원인을 "
       "모르면\r컴퓨터를 재부팅하신 후에 다시 인덱스재생성을 실시하십시오."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
}

}  // namespace
}  // namespace pamiro
