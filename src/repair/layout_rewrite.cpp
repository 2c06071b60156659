// The rewrite, in steps:
//  1. Nothing to undo: the cut after the records alone, in place (tail_cut.h).
//  2. Otherwise a new file beside the ledger: the bytes up to the first edit,
//     the edit (bytes left out, or blanks put in), and so on, up to where the
//     last record ends; then the end marker when the rest is cut, or the rest
//     as it is (a partial record stays). Flushed, then renamed over the ledger.
#include "repair/layout_rewrite.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/file_replacement.h"
#include "platform/path.h"
#include "repair/tail_cut.h"

namespace pamiro::repair {
namespace {

constexpr size_t kCopyBlock = 4 << 20;
constexpr char kEndMarker = 0x1A;

class Rewriter {
 public:
  Rewriter(platform::File& in, platform::FileReplacement& out)
      : in_(in), out_(out) {}

  // Copies bytes [from, to) of the damaged file.
  Status Copy(uint64_t from, uint64_t to) {
    std::string block;
    for (uint64_t at = from; at < to; at += kCopyBlock) {
      block.resize(size_t(std::min<uint64_t>(kCopyBlock, to - at)));
      size_t got = 0;
      Status s = in_.ReadAt(at, block.data(), block.size(), &got);
      if (!s.ok()) return s;
      if (got != block.size())
        return Status::IOError(in_.path() + ": the file shrank");
      s = out_.Append(block.data(), block.size());
      if (!s.ok()) return s;
    }
    return Status::OK();
  }

  Status Write(const std::string& bytes) {
    return out_.Append(bytes.data(), bytes.size());
  }

 private:
  platform::File& in_;
  platform::FileReplacement& out_;
};

Status Rewrite(platform::FileSystem& fs, const std::string& path,
               const LedgerLayout& layout) {
  const std::string real = fs.Resolve(path);
  const size_t sep = platform::LastSeparator(real);
  const std::string temp =
      real.substr(0, sep + 1) + "." + real.substr(sep + 1) + ".layout-tmp";
  if (fs.FileExists(temp)) {
    Status s = fs.RemoveFile(temp);
    if (!s.ok()) return s;
  }
  auto in = fs.Open(real, platform::Access::kRead, platform::Share::kDenyNone);
  if (!in.ok()) return in.status();
  platform::FileReplacement::Options options;
  options.temp_path = temp;
  auto out = platform::FileReplacement::Begin(fs, real, options);
  if (!out.ok()) return out.status();
  Rewriter w(**in, **out);
  uint64_t at = 0;
  Status s;
  for (const LayoutEdit& e : layout.edits) {
    if (s.ok()) s = w.Copy(at, e.at);
    if (e.shift > 0) {
      at = e.at + uint64_t(e.shift);
    } else {
      if (s.ok()) s = w.Write(std::string(size_t(-e.shift), ' '));
      at = e.at;
    }
  }
  if (s.ok()) s = w.Copy(at, layout.records_end);
  if (s.ok()) {
    s = layout.CutsTail() ? w.Write(std::string(1, kEndMarker))
                          : w.Copy(layout.records_end, layout.file_size);
  }
  in->reset();
  if (s.ok()) s = (*out)->Commit([&] { return fs.IsHeld(real); });
  return s;
}

}  // namespace

Status PutRecordsInPlace(platform::FileSystem& fs, const std::string& path,
                         const LedgerLayout& layout) {
  if (layout.Rewrites()) return Rewrite(fs, path, layout);
  if (!layout.CutsTail()) return Status::OK();
  auto cut = CutBytesPastRecords(
      fs, path, {layout.header_len, layout.record_len, layout.record_count});
  return cut.status();
}

std::vector<std::string> PlacingLines(const LedgerLayout& layout) {
  std::vector<std::string> lines;
  for (const LayoutEdit& e : layout.edits) {
    const std::string n = std::to_string(std::llabs(e.shift));
    lines.push_back("레코드 " + std::to_string(e.first_moved + 1) + "번부터 " +
                    n + " 바이트 밀려 있던 레코드를 제자리로 옮겼습니다 (" +
                    std::to_string(e.at) + "번째 바이트에서 " + n +
                    " 바이트를 " + (e.shift > 0 ? "지움" : "빈칸으로 채움") +
                    ").");
  }
  if (layout.Joined() > 0)
    lines.push_back(
        "헤더의 레코드 수 뒤에 있던 레코드 " + std::to_string(layout.Joined()) +
        "개를 장부에 넣었습니다 (" + std::to_string(layout.stated_count + 1) +
        "~" + std::to_string(layout.record_count) + "번).");
  if (layout.CutsTail())
    lines.push_back(BytesCutLine(layout.TailBytes() - 1, layout.record_len));
  return lines;
}

}  // namespace pamiro::repair
