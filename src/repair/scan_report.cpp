#include "repair/scan_report.h"

namespace pamiro::repair {

std::string ScanClosingMessage(const std::string& path, const ScanCounts& counts) {
  if (counts.records_fixed == 0) return path + " 파일은 이상없습니다. ";
  return std::to_string(counts.records_fixed) + " 개 레코드의 " + "\r" +
         std::to_string(counts.parts_fixed) + " 개 부분을 수정하였습니다." + "\r" + "\r" +
         "오류가 있는 부분은..." + "\r" + "\r" + "숫자항목: -1" + "\r" + "문자항목: ???" + "\r" +
         "날짜항목: (삭제)  으로 바꾸어 입력되었습니다.";
}

}  // namespace pamiro::repair
