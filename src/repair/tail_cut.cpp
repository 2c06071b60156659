// The cut after the counted records: the end marker first, then the cut, so
// that a crash between the two leaves the file as readable as before.
#include "repair/tail_cut.h"

namespace pamiro::repair {

constexpr uint8_t kEndMarker = 0x1A;

Result<uint64_t> CutBytesPastRecords(platform::FileSystem& fs,
                                     const std::string& path,
                                     const RecordsEnd& end) {
  auto opened =
      fs.Open(path, platform::Access::kReadWrite, platform::Share::kExclusive);
  if (!opened.ok()) return opened.status();
  platform::File& file = **opened;
  auto size = file.Size();
  if (!size.ok()) return size.status();
  const uint64_t records_end =
      end.header_len + end.record_count * end.record_len;
  if (*size < records_end || *size - records_end < end.record_len)
    return uint64_t{0};
  uint8_t marker = 0;
  size_t got = 0;
  Status s = file.ReadAt(records_end, &marker, 1, &got);
  if (!s.ok()) return s;
  if (got != 1 || marker != kEndMarker) {
    s = file.WriteAt(records_end, &kEndMarker, 1);
    if (!s.ok()) return s;
  }
  s = file.Truncate(records_end + 1);
  if (!s.ok()) return s;
  s = file.Sync();
  if (!s.ok()) return s;
  return *size - records_end - 1;
}

std::string BytesCutLine(uint64_t bytes, uint64_t record_len) {
  return "레코드 뒤의 " + std::to_string(bytes) + " 바이트 (레코드 " +
         std::to_string(bytes / record_len) +
         " 개 길이)를 파일 끝에서 잘라냈습니다. 안전 사본에 남아 있습니다.";
}

}  // namespace pamiro::repair
