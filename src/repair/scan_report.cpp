#include "repair/scan_report.h"

namespace pamiro::repair {
namespace {

// An empty list would still yield the heading, so both calls are made only after testing for
// mends.
std::string MendLines(const std::vector<std::string>& mends) {
  std::string text = "\r\r파일 헤더를 바로잡았습니다:";
  for (const std::string& line : mends) text += "\r" + line;
  return text;
}

std::string EmptiedLines(int64_t emptied) {
  if (emptied == 0) return "";
  return "\r\r읽을 내용이 없는 레코드를 삭제 표시하였습니다:\r" +
         std::to_string(emptied) + " 개 레코드 (빈 값으로 채움)";
}

std::string FileMendLines(const std::vector<std::string>& mends) {
  std::string text;
  if (mends.empty()) return text;
  text = "\r\r파일의 레코드 배치를 바로잡았습니다:";
  for (const std::string& line : mends) text += "\r" + line;
  return text;
}

}  // namespace

std::string ScanClosingMessage(const std::string& path,
                               const ScanCounts& counts,
                               const std::vector<std::string>& header_mends,
                               const std::vector<std::string>& file_mends) {
  if (counts.records_fixed == 0) {
    if (header_mends.empty() && file_mends.empty())
      return path + " 파일은 이상없습니다. ";
    std::string text = path + " 파일의 레코드는 이상없습니다. ";
    if (!header_mends.empty()) text += MendLines(header_mends);
    return text + FileMendLines(file_mends);
  }
  std::string text =
      std::to_string(counts.records_fixed) + " 개 레코드의 " + "\r" +
      std::to_string(counts.parts_fixed) + " 개 부분을 수정하였습니다." + "\r" +
      "\r" + "오류가 있는 부분은..." + "\r" + "\r" + "숫자항목: -1" + "\r" +
      "문자항목: ???" + "\r" + "날짜항목: (삭제)  으로 바꾸어 입력되었습니다.";
  text += EmptiedLines(counts.records_emptied);
  if (!header_mends.empty()) text += MendLines(header_mends);
  return text + FileMendLines(file_mends);
}

}  // namespace pamiro::repair
