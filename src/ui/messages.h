// Texts of the tool that more than one subsystem shows, and the error box rule.
#pragma once

#include <string>

namespace pamiro {

// The tool's own messages (beside the texts it has always shown, which stay as
// they are) say each thing one way, with particles attached to names
// ("PamiroV2를", "main.dbf가"):
// - the data folder: 자료 폴더; the folder of the copies: backup 폴더;
// - the repair's backup: 안전 사본 (치료 전 안전 사본, 재생 전 안전 사본
//   where a sentence names it alone);
// - quitting a program: 종료한 후;
// - trying an action again: 다시 실행하십시오 (with the button's name in
//   brackets when the message does not name the action: "[인덱스 재생성]을
//   다시 실행하십시오");
// - putting files back from a backup: 재생하다; taking a repair back:
//   "치료 전 상태로 되돌리려면 [백업 파일 재생]을 누르고 <안전 사본> 파일을
//   고르십시오.";
// - a ZIP's contents taken out: 압축을 풀다 (압축 풀기 라이브러리);
// - what could not be done: -지 못하였습니다;
// - a request to the user: -하십시오; what the tool does not know for
//   certain is said as likely ("... 것 같습니다").

// The application title: the caption of every message box.
inline constexpr const char* kApplicationTitle = "PamiroV2 치료";

// The text of the default error box for an error message: a full stop is added
// when the message's last character comes after '.' in code order.
std::string ErrorBoxText(const std::string& message);

}  // namespace pamiro
