// Wording of the zip component's messages.
#include "zip/zip_texts.h"

#include "zip/unzdll/unz_request.h"

namespace pamiro::zip {
namespace {

std::string Reason(const std::string& detail) {
  return detail.empty() ? "" : " (" + detail + ")";
}

const char* CodeText(int32_t code) {
  switch (code) {
    case UNZ_ERR_BAD_REQUEST:
      return "풀기 요청이 잘못되었습니다";
    case UNZ_ERR_OPEN_ARCHIVE:
      return "압축 파일을 열 수 없습니다";
    case UNZ_ERR_SPLIT:
      return "여러 조각으로 나뉜 압축 파일은 풀 수 없습니다";
    case UNZ_ERR_ENCRYPTED:
      return "암호가 걸린 파일은 풀 수 없습니다";
    case UNZ_ERR_NOT_FILE:
      return "보통 파일이 아닌 항목(링크, 폴더, 장치)은 풀지 않습니다";
    case UNZ_ERR_METHOD:
      return "지원하지 않는 압축 방식입니다";
    case UNZ_ERR_DATA:
      return "압축 데이터가 손상되었거나 읽을 수 없습니다(CRC, 크기 또는 "
             "읽기 오류)";
    case UNZ_ERR_WRITE:
      return "파일을 쓸 수 없습니다";
    case UNZ_ERR_CANCELLED:
      return "풀기가 중단되었습니다";
    case UNZ_ERR_IN_USE:
      return "다른 프로그램이 사용 중이어서 바꾸지 못하였습니다";
    case kNoUsableLibrary:
      return "압축 풀기 라이브러리를 쓸 수 없습니다";
    default:
      return "알 수 없는 오류입니다";
  }
}

}  // namespace

std::string LibraryLoadFailedText(const std::string& name,
                                  const std::string& reason) {
  return "압축 풀기 라이브러리(" + name + ")를 불러올 수 없습니다." +
         Reason(reason);
}

std::string EntryPointMissingText(const std::string& entry_point) {
  return "압축 풀기 라이브러리에 " + entry_point + " 함수가 없습니다.";
}

std::string LibraryVersionText(uint32_t version) {
  return "압축 풀기 라이브러리의 버전(" + std::to_string(version) +
         ")이 맞지 않습니다.";
}

std::string LibraryLoadedText(const std::string& name, uint32_t version) {
  return "압축 풀기 라이브러리(" + name + ", 버전 " + std::to_string(version) +
         ")를 불러왔습니다.";
}

std::string ArchiveUnreadableText(const std::string& path,
                                  const std::string& reason) {
  return "압축 파일을 읽을 수 없습니다.\r" + path + Reason(reason);
}

std::string SplitArchiveText(const std::string& path) {
  return "여러 조각으로 나뉜 압축 파일은 풀 수 없습니다.\r" + path;
}

std::string ExtraBytesText(const std::string& path, bool before, bool after) {
  const char* where = before && after ? "앞과 뒤에" : before ? "앞에" : "뒤에";
  std::string text = "압축 파일의 ";
  text.append(where).append(
      " 압축과 관계없는 데이터가 있습니다. 이를 건너뛰고 계속합니다.\r");
  return text.append(path);
}

std::string NoArchiveNameText() {
  return "풀 압축 파일이 지정되지 않았습니다.";
}

std::string UnsupportedOptionsText() {
  return "지원하지 않는 풀기 설정입니다(폴더 이름 유지, 새 파일만 풀기).";
}

std::string LibraryUnusableText() {
  return "압축을 풀지 못하였습니다. 압축 풀기 라이브러리를 쓸 수 없습니다.";
}

std::string ExtractFailedHeading() {
  return "압축을 풀지 못하였습니다. 아래 파일은 원래 내용 그대로 남아 "
         "있습니다.";
}

std::string ExtractFailureLine(const std::string& name, int32_t code,
                               const std::string& detail) {
  std::string line;
  if (!name.empty()) line.append(name).append(": ");
  return line.append(FailureReason(code, detail));
}

std::string FailureReason(int32_t code, const std::string& detail) {
  return CodeText(code) + Reason(detail);
}

std::string NoticeText(const std::string& name, int32_t code) {
  switch (code) {
    case UNZ_MSG_EXTRACTED:
      return name + ": 풀었습니다.";
    case UNZ_MSG_NOT_IN_ARCHIVE:
      return name + ": 압축 파일에 없습니다.";
    case UNZ_MSG_KEPT_EXISTING:
      return name + ": 이미 있어서 그대로 두었습니다.";
    default:
      return name;
  }
}

}  // namespace pamiro::zip
