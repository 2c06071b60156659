// The shared fuzz entry points. Every entry writes its input into a scratch
// directory of its own (in memory where the system has /dev/shm, so flushes
// cost nothing), runs the parser through platform::FileSystem as the tool
// does, and checks the properties its header comment names.
#include "fuzz/fuzz_entries.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/crypt/table_cipher.h"
#include "engine/expr/expression.h"
#include "engine/table/work_area.h"
#include "fuzz/scratch.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"
#include "repair/raw_scanner.h"
#include "repair/safety_copy.h"
#include "support/dbf_image.h"
#include "support/engine_plan.h"
#include "support/header_repair_check.h"
#include "support/quiet_gauge.h"
#include "zip/central_directory.h"
#include "zip/unzdll/entry_selection.h"
#include "zip/unzdll/unz_request.h"

// Has C linkage, so the name is linked unmangled. Zip below takes a negative result as a refusal
// and any other as the number of entries extracted.
extern "C" int32_t UnzDllExec(const UnzRequest* request);

namespace pamiro::fuzz {
namespace {

namespace stdfs = std::filesystem;

// Reads n bytes, at most 4, with the lowest first. The loop starts at the last byte: for 34 12
// (hex) and n = 2, v becomes 12 and then 1234.
uint32_t LE(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// The header plan and the scan both take their convention from here, so they read the same dates
// in the same way. The separator and order have to agree with the short format.
DateConvention LedgerConvention() {
  DateConvention c;
  c.separator = '.';
  c.order = DateConvention::Order::kYearMonthDay;
  c.short_format = "yyyy.mm.dd";
  return c;
}

// The first index at which a and b differ below `limit`, or npos.
size_t FirstDifference(const std::string& a, const std::string& b,
                       size_t limit) {
  // The limit may lie past the end of either string. A difference in length alone is not reported,
  // so callers that care compare the sizes themselves.
  const size_t n = std::min({a.size(), b.size(), limit});
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return std::string::npos;
}

// ---- ledger scan

std::string CheckScan(platform::FileSystem& fs, const std::string& path,
                      const repair::HeaderPlan& plan,
                      const std::string& before) {
  const size_t header_len =
      before.size() >= 10
          ? LE(reinterpret_cast<const uint8_t*>(before.data()) + 8, 2)
          : 0;
  testing::QuietGauge gauge;
  repair::ScanOptions options;
  options.convention = LedgerConvention();
  options.current_year = 2026;
  options.block_bytes = 4096;  // several blocks even for small inputs
  // A read or write failure is reported to the user; the properties below
  // still hold for whatever was written before it.
  (void)repair::ScanAndRepair(fs, path, plan, gauge, options);
  const std::string after = ReadBytes(path);
  if (after.size() != before.size()) return "the scan changed the file's size";
  size_t at = FirstDifference(before, after, header_len);
  if (at != std::string::npos)
    return "the scan wrote into the header at byte " + std::to_string(at);
  return "";
}

}  // namespace

// A clean ledger of the application's fields, 40 records with dates, texts
// and amounts, built once.
const std::string& GoodLedger() {
  static const std::string ledger = [] {
    std::vector<std::string> records;
    for (int r = 0; r < 40; ++r) {
      std::string rec = r % 7 == 3 ? "*" : " ";
      rec += "2024" + std::string(r % 12 < 9 ? "0" : "") +
             std::to_string(r % 12 + 1) + std::to_string(10 + r % 18);
      auto put = [&rec](std::string text, size_t width) {
        text.resize(width, ' ');
        rec += text;
      };
      put("shop " + std::to_string(r), 30);
      put("식비", 30);
      put(r % 2 ? "lunch" : "", 40);
      put("카드", 30);
      put("", 30);
      const std::string min = std::to_string(r * 1370 % 9000);
      const std::string mout = r % 3 ? "0" : std::to_string(r * 11);
      rec += std::string(15 - min.size(), ' ') + min;
      rec += std::string(15 - mout.size(), ' ') + mout;
      records.push_back(rec);
    }
    return testing::DbfImage({{"GDATE", 'D', 8},
                              {"GEORAE", 'C', 30},
                              {"TYPE", 'C', 30},
                              {"CONT", 'C', 40},
                              {"STATE", 'C', 30},
                              {"WHO", 'C', 30},
                              {"MIN", 'N', 15},
                              {"MOUT", 'N', 15}},
                             records);
  }();
  return ledger;
}

// The good ledger with its header damaged where the input's first bytes say:
// up to two (offset low, offset high, value) triples.
std::string LedgerHeaderDamage(const uint8_t* data, size_t size) {
  static Scratch scratch("header");
  const std::string& good = GoodLedger();
  const size_t header_len =
      LE(reinterpret_cast<const uint8_t*>(good.data()) + 8, 2);
  std::string damaged = good;
  for (size_t i = 0; i + 3 <= std::min<size_t>(size, 6); i += 3) {
    const size_t at = (data[i] | size_t(data[i + 1]) << 8) % header_len;
    damaged[at] = char(data[i + 2]);
  }
  const testing::HeaderRepairResult r = testing::RepairDamagedHeader(
      scratch.Fresh() + "/main.dbf", good, header_len, damaged);
  if (r.outcome != testing::HeaderRepairOutcome::kFault) return "";
  return "the repair of a damaged good ledger's header broke it: " + r.fault;
}

std::string LedgerScan(const uint8_t* data, size_t size) {
  const std::string header_fault = LedgerHeaderDamage(data, size);
  if (!header_fault.empty()) return header_fault;
  static Scratch scratch("scan");
  const std::string path = scratch.Fresh() + "/main.dbf";
  const std::string input(reinterpret_cast<const char*>(data), size);
  WriteBytes(path, input);
  platform::FileSystem& fs = platform::FileSystem::Default();

  repair::HeaderPlanOptions options;
  options.convention = LedgerConvention();
  options.current_year = 2026;
  auto plan = repair::PlanHeader(fs, path, options);
  if (!plan.ok())
    return "the header plan failed to read the file: " +
           plan.status().message();
  if (plan->found && plan->encrypted) {
    options.key = crypt::DeriveKey("gagyebu7");
    plan = repair::PlanHeader(fs, path, options);
    if (!plan.ok())
      return "the header plan failed to read the file: " +
             plan.status().message();
  }
  if (ReadBytes(path) != input) return "planning the header changed the file";
  // A header the plan refuses is never scanned by the repair; the scan's
  // bounds are still tried on it as far as the engine reads it.
  if (!plan->found)
    return CheckScan(fs, path, testing::EnginePlan(input), input);

  const repair::HeaderPlan& p = *plan;
  if (p.original.size() != p.mended.size() || p.mended.size() > p.header_len)
    return "the planned header does not fit its header length";
  if (input.compare(0, p.original.size(), p.original) != 0)
    return "the plan's original header is not the file's";
  Status s = repair::WriteHeaderMends(fs, path, p);
  if (!s.ok()) return "writing the header mends failed: " + s.message();
  std::string expected = input;
  expected.replace(0, p.mended.size(), p.mended);
  if (ReadBytes(path) != expected)
    return "the header mends wrote other bytes than the planned ones";
  return CheckScan(fs, path, p, expected);
}

// ---- table and index

namespace {

// The counts include record order at index 0, followed by the tags. An order that fails adds no
// count, so index and order number agree only while `clean` holds; Table checks that on both walks
// before it compares them.
struct TagWalk {
  bool clean = true;
  std::vector<size_t> counts;  // entries seen per tag (order 1..n)
  std::string error;
};

// Enough steps for any real tag of the table; a walk longer than this goes
// round in circles.
size_t StepLimit(const engine::WorkArea& area) {
  // The cast comes first so that doubling a large 32-bit record count cannot wrap. Three records
  // allow 70 steps, and an empty table still allows 64.
  return size_t(area.record_count()) * 2 + 64;
}

Status WalkOrder(engine::WorkArea& area, size_t* count) {
  *count = 0;
  Status s = area.GoTop();
  const size_t limit = StepLimit(area);
  while (s.ok() && !area.eof()) {
    // Links that lead back to an earlier page would keep eof from ever coming. With three records
    // the 71st entry ends the walk as corruption.
    if (++*count > limit) return Status::Corruption("walk does not end");
    s = area.Skip();
  }
  return s;
}

TagWalk WalkAll(engine::WorkArea& area) {
  TagWalk walk;
  for (int n = 0; n <= area.tag_count(); ++n) {
    Status s = area.SetOrder(n);
    size_t count = 0;
    if (s.ok()) s = WalkOrder(area, &count);
    // Approaches the order from its other end as well; a failure here makes the walk unclean just
    // as one in the forward walk does.
    if (s.ok()) s = area.GoBottom();
    if (!s.ok()) {
      walk.clean = false;
      walk.error = "order " + std::to_string(n) + ": " + s.message();
      // Goes on to the next order, so one damaged tag does not keep the others from being walked.
      continue;
    }
    walk.counts.push_back(count);
  }
  return walk;
}

}  // namespace

// The input is a 4-byte length, the table's bytes and then the index's bytes. The table is walked,
// sought in and appended to, then opened afresh and walked again. Damaged input may be refused at
// any point; what counts as a fault is a contradictory seek, or an index that was clean before the
// appends and is not afterwards.
std::string Table(const uint8_t* data, size_t size) {
  static Scratch scratch("table");
  if (size < 4) return "";
  // A length beyond the data is cut to what is there. With 150 bytes and a length of 100, the
  // table gets 100 and the index 46; with a length of 500 the table gets all 146 and no index is
  // written.
  const size_t table_len = std::min<size_t>(LE(data, 4), size - 4);
  const std::string dir = scratch.Fresh();
  const std::string path = dir + "/t.dbf";
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data) + 4,
                                    table_len));
  if (size - 4 > table_len)
    WriteBytes(
        dir + "/t.cdx",
        std::string_view(reinterpret_cast<const char*>(data) + 4 + table_len,
                         size - 4 - table_len));
  platform::FileSystem& fs = platform::FileSystem::Default();

  TagWalk before;
  int appended = 0;
  {
    auto opened = engine::WorkArea::Open(fs, path);
    if (!opened.ok()) return "";
    engine::WorkArea& area = **opened;
    // Taken before any append, as the baseline for the walk after reopening.
    before = WalkAll(area);
    // Seeks in every tag: the empty key, the input's own bytes, the current
    // record's first bytes.
    for (int n = 1; n <= area.tag_count(); ++n) {
      if (!area.SetOrder(n).ok()) continue;
      (void)area.GoTop();
      // Starts at 1 to skip the deletion flag. The min keeps substr from throwing on an empty
      // record, and the copy keeps the key's bytes in place while the seeks move the area.
      std::string first =
          area.record().substr(std::min<size_t>(1, area.record().size()), 12);
      for (std::string_view key :
           {std::string_view(), std::string_view(first),
            std::string_view(reinterpret_cast<const char*>(data),
                             std::min<size_t>(size, 8))}) {
        // Errors and misses are both acceptable on arbitrary input; claiming a match while
        // standing at eof is not.
        auto found = area.Seek(key);
        if (found.ok() && *found && area.eof())
          return "a seek that found its key left no current record";
      }
    }
    // Appends through every tag: a copy of the first record, a blank one,
    // then records of letters whose keys are stored nearly whole, so that
    // leaves split and pages are taken from the free list.
    if (!area.read_only()) {
      (void)area.SetOrder(0);
      (void)area.GoTop();
      // Copied now, because starting an append replaces the current record.
      const std::string model = area.record();
      for (int i = 0; i < 8; ++i) {
        area.BeginAppend();
        char* buf = area.append_buffer();
        if (i == 0) std::memcpy(buf, model.data(), model.size());
        // Runs for i from 2 to 7 and starts at 1 to leave the deletion flag alone. For i = 2 and j
        // = 1 the letter is A plus 15, which is P.
        for (size_t j = 1; i > 1 && j < model.size(); ++j)
          buf[j] = char('A' + (i * 7 + j) % 26);
        // A refused append ends the loop without being a fault; the ones already posted still
        // count for the comparison below.
        if (!area.Post().ok()) break;
        ++appended;
      }
      (void)area.Flush();
    }
  }
  // An index that was damaged from the start promises nothing about its state after appends, so
  // there is nothing to compare.
  if (!before.clean || appended == 0) return "";
  // The first area went out of scope with the block above, so this one has to read what reached
  // the files.
  auto reopened = engine::WorkArea::Open(fs, path);
  if (!reopened.ok())
    return "the table no longer opens after appends: " +
           reopened.status().message();
  TagWalk after = WalkAll(**reopened);
  if (!after.clean)
    return "an index that walked cleanly no longer does after appends: " +
           after.error;
  // More entries are expected after appends, so just a drop is a fault. Both walks were clean, so
  // index i is order i in each.
  for (size_t i = 0; i < before.counts.size() && i < after.counts.size(); ++i) {
    if (after.counts[i] < before.counts[i])
      return "order " + std::to_string(i) + " lost entries after appends";
  }
  return "";
}

// ---- zip

namespace {

struct Outcomes {
  std::vector<std::pair<int32_t, std::string>> messages;
};

// The name is copied into the list, so it need not outlive the call. The context must be the
// Outcomes that Zip puts in the request.
void OnMessage(void* context, int32_t code, const char* name,
               const char* /*detail*/) {
  static_cast<Outcomes*>(context)->messages.emplace_back(code, name);
}

}  // namespace

// Asks the library to extract up to twelve names, each to a destination name chosen here, then
// checks the result from two sides: what lies in the directories and what the messages reported.
// An archive from which nothing can be extracted passes as long as the two agree.
std::string Zip(const uint8_t* data, size_t size) {
  static Scratch scratch("zip");
  const std::string dir = scratch.Fresh();
  const std::string archive = dir + "/in.zip";
  const std::string out = dir + "/out";
  WriteBytes(archive,
             std::string_view(reinterpret_cast<const char*>(data), size));
  stdfs::create_directory(out);

  // The names the restore asks for, and the bare names the archive stores.
  std::vector<std::string> names = {"main.dbf", "georae.dbf", "tong.dbf"};
  // An unreadable directory is no fault. The extraction still runs with the three fixed names.
  auto cd = zip::ReadCentralDirectory(archive);
  if (cd.ok()) {
    for (const zip::CentralEntry& e : cd->entries) {
      // The limit includes the three fixed names, so at most nine come from the archive.
      if (names.size() >= 12) break;
      std::string bare(zip::BareName(e.name));
      if (cd->archive_start > size)
        return "the directory reader put the archive's start past the end of "
               "the file";
      if (zip::IsBareFileName(bare) &&
          std::find(names.begin(), names.end(), bare) == names.end())
        names.push_back(bare);
    }
  }
  // The items hold raw pointers into `names` and `dest`. Both vectors are complete before the
  // first pointer is taken and must stay unchanged until the library returns, since growing one
  // could move its strings.
  std::vector<UnzItem> items;
  std::vector<std::string> dest;
  for (size_t i = 0; i < names.size(); ++i)
    dest.push_back("f" + std::to_string(i));
  for (size_t i = 0; i < names.size(); ++i)
    items.push_back(UnzItem{names[i].c_str(), dest[i].c_str()});
  Outcomes outcomes;
  UnzRequest request{};
  request.struct_size = sizeof request;
  request.version = UNZ_DLL_VERSION;
  request.archive_path = archive.c_str();
  request.dest_dir = out.c_str();
  request.items = items.data();
  request.item_count = uint32_t(items.size());
  request.options = UNZ_OPT_OVERWRITE;
  request.context = &outcomes;
  request.on_message = OnMessage;
  const int32_t extracted = UnzDllExec(&request);
  if (extracted < 0) return "the unzip library refused a well-formed request";

  // Names sorts its result, so the expected list has to be in sorted order too.
  if (Names(dir) != std::vector<std::string>{"in.zip", "out"})
    return "the extraction wrote beside its destination directory";
  std::set<std::string> allowed(dest.begin(), dest.end());
  int32_t files = 0;
  for (auto& e : stdfs::directory_iterator(out)) {
    // The link test is needed because is_regular_file follows links and would accept one that
    // points to a plain file.
    if (!e.is_regular_file() || e.is_symlink())
      return "the extraction made something that is no plain file";
    if (!allowed.count(e.path().filename().string()))
      return "the extraction left a file it was not asked for";
    ++files;
  }
  if (files > extracted) return "more files in the destination than extracted";
  int32_t reported = 0;
  for (auto& [code, name] : outcomes.messages)
    reported += code == UNZ_MSG_EXTRACTED;
  if (reported != extracted) return "extracted count differs from the messages";
  return "";
}

// ---- expression

namespace {

// One record layout covering the field types C, N, D, L and F. Offsets start at 1, after the
// deletion flag, so the fields lie at 1, 11, 23, 31, 32 and 332 and the record is 352 bytes long.
const engine::DbfLayout& ExprLayout() {
  static const engine::DbfLayout layout = [] {
    engine::DbfLayout l;
    std::vector<engine::FieldDef> fields = {
        {"NAME", 'C', 0, 10, 0},  {"AMOUNT", 'N', 0, 12, 2},
        {"GDATE", 'D', 0, 8, 0},  {"OK", 'L', 0, 1, 0},
        {"WIDE", 'C', 0, 300, 0}, {"RATE", 'F', 0, 20, 8},
    };
    uint32_t offset = 1;
    for (auto& f : fields) {
      f.offset = offset;
      offset += f.width;
    }
    l.fields = std::move(fields);
    l.record_len = uint16_t(offset);
    return l;
  }();
  return layout;
}

// The field numbers follow the order in ExprLayout. Each text must fit its field's width, or it
// would run into the next field; shorter ones leave the rest blank.
std::string FilledRecord() {
  const engine::DbfLayout& l = ExprLayout();
  std::string r(l.record_len, ' ');
  auto put = [&](int field, std::string_view text) {
    r.replace(l.fields[field].offset, text.size(), text);
  };
  put(0, "\xb0\xa1Kim");
  put(1, "  -123456.78");
  put(2, "20240229");
  put(3, "T");
  put(4, std::string(300, 'x'));
  put(5, "  99999999.99999999");
  return r;
}

}  // namespace

// Compiles the input with and without a table layout and evaluates what compiles on a blank and a
// filled record, with exact off and on, so up to eight evaluations. Text that does not compile is
// no fault.
std::string Expr(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string blank(ExprLayout().record_len, ' ');
  static const std::string filled = FilledRecord();
  for (const engine::DbfLayout* layout :
       {&ExprLayout(), static_cast<const engine::DbfLayout*>(nullptr)}) {
    auto compiled = engine::Expression::Compile(text, layout);
    if (!compiled.ok()) continue;
    for (const std::string* record : {&blank, &filled}) {
      for (bool exact : {false, true}) {
        engine::EvalContext ctx;
        // Without a layout the expression was compiled with no fields, so it gets no record
        // either.
        ctx.record = layout ? record->data() : nullptr;
        ctx.recno = 7;
        ctx.exact = exact;
        const engine::Value& v = compiled->Evaluate(ctx);
        if (v.type != compiled->type())
          return "an expression's value has another type than it was compiled "
                 "to";
      }
    }
  }
  return "";
}

// ---- cipher

std::string Cipher(const uint8_t* data, size_t size) {
  static Scratch scratch("cipher");
  const std::string dir = scratch.Fresh();
  const std::string path = dir + "/c.dbf";
  const std::string input(reinterpret_cast<const char*>(data), size);
  WriteBytes(path, input);
  static const crypt::Key key = crypt::DeriveKey("gagyebu7");
  Status s =
      crypt::DecryptTableFile(platform::FileSystem::Default(), path, key);
  // Checked ahead of the status, so a file left behind is caught whether the decryption succeeded
  // or was refused.
  if (Names(dir) != std::vector<std::string>{"c.dbf"})
    return "decryption left another file beside the table";
  const std::string after = ReadBytes(path);
  if (!s.ok()) {
    if (after != input) return "a refused decryption changed the table";
    return "";
  }
  if (after.size() != input.size())
    return "decryption changed the table's size";
  // Also guards the reads of the version byte and header length from the input below.
  if (size < 32) return "decryption accepted a file shorter than a header";
  const size_t header_len = LE(data + 8, 2);
  // Byte 0 is dropped from both strings because the version byte is meant to change, so the limit
  // is one less than the header length: a header of 97 bytes has 96 compared.
  if (FirstDifference(input.substr(1), after.substr(1), header_len - 1) !=
      std::string::npos)
    return "decryption changed the header beyond the version byte";
  if (!crypt::IsEncryptedVersion(data[0]) ||
      uint8_t(after[0]) != crypt::PlainVersion(data[0]))
    return "decryption left a wrong version byte";
  return "";
}

// ---- safety copy

// How the ledger's part of a safety-copy input is grown past the copy's
// 1 MiB blocks and its sampling threshold.
enum class Growth { kAsIs, kRepeated, kScrambled, kHalfScrambled };

// `part` repeated until the result is at least `size` bytes; with
// `scramble_from`, each repetition from that offset on is XORed with a
// keystream of its own, so that it packs no better than noise.
std::string Grow(const std::string& part, size_t size, size_t scramble_from) {
  std::string out;
  if (part.empty()) return out;
  out.reserve(size + part.size());
  uint32_t x = 2463534242u;
  while (out.size() < size) {
    const size_t at = out.size();
    out += part;
    if (at < scramble_from) continue;
    for (size_t i = at; i < out.size(); ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;  // xorshift32
      out[i] = char(out[i] ^ char(x));
    }
  }
  return out;
}

std::string Grown(const std::string& part, Growth growth) {
  constexpr size_t kMiB = size_t(1) << 20;
  switch (growth) {
    case Growth::kAsIs:
      return part;
    case Growth::kRepeated:
      return Grow(part, kMiB + kMiB / 2, std::string::npos);
    case Growth::kScrambled:
      return Grow(part, kMiB + kMiB / 2, 0);
    case Growth::kHalfScrambled:
      return Grow(part, 2 * kMiB + kMiB / 4, kMiB + kMiB / 8);
  }
  return part;
}

// The compression method the copy's sampling must choose for the ledger's
// entry, when the way it was grown decides it: noise past the sampling
// threshold is stored, a short pattern repeated deflates.
std::optional<int32_t> ExpectedMethod(const std::string& part, Growth growth,
                                      int level) {
  if (level == 0 || part.empty()) return std::nullopt;
  if (growth == Growth::kScrambled) return ZIP_CM_STORE;
  if (growth == Growth::kRepeated && part.size() <= 1024) return ZIP_CM_DEFLATE;
  return std::nullopt;
}

// What is wrong with the safety copy at `path`, read back with libzip, for
// `files` (name, bytes) and the ledger's expected compression method; empty
// when nothing is.
std::string ArchiveProblem(
    const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& files,
    std::optional<int32_t> method) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!za) return "the safety copy is no readable archive";
  std::string problem;
  if (zip_get_num_entries(za, 0) != zip_int64_t(files.size()))
    problem = "the archive has another number of entries";
  for (size_t i = 0; problem.empty() && i < files.size(); ++i) {
    zip_stat_t st;
    if (zip_stat(za, files[i].first.c_str(), 0, &st) != 0 ||
        st.size != files[i].second.size()) {
      problem =
          "the archive lacks " + files[i].first + " or has it at another size";
      break;
    }
    if (i == 0 && method && st.comp_method != *method) {
      problem = "the ledger's entry has compression method " +
                std::to_string(st.comp_method);
      break;
    }
    std::string bytes(files[i].second.size(), '\0');
    zip_file_t* f = zip_fopen(za, files[i].first.c_str(), 0);
    zip_int64_t got = f ? zip_fread(f, bytes.data(), bytes.size()) : -1;
    if (f) zip_fclose(f);
    if (got != zip_int64_t(bytes.size()) || bytes != files[i].second)
      problem = "the archive's " + files[i].first + " differs from the file";
  }
  zip_discard(za);
  return problem;
}

std::string SafetyCopy(const uint8_t* data, size_t size) {
  static Scratch scratch("safety");
  const std::string dir = scratch.Fresh();
  if (size < 1) return "";
  // The first byte picks the deflate level, data[0] % 3: 0 stores, 1 is the
  // quick deflate, 2 zlib at level 2 (the levels fast enough to fuzz); and,
  // (data[0] / 3) % 4, how the ledger's part is grown (Growth), so that the
  // copy deflates it in several blocks and samples it.
  repair::SafetyCopyRequest request;
  request.data_dir = dir;
  request.deflate_level = data[0] % 3;
  const Growth growth = Growth((data[0] / 3) % 4);
  std::string ledger_part;
  request.when = std::tm{};
  request.when.tm_year = 126;
  request.when.tm_mon = 11;
  request.when.tm_mday = 16;
  std::vector<std::pair<std::string, std::string>> files;
  size_t pos = 1;
  for (const char* name : repair::kRepairedTables) {
    if (pos + 2 > size) break;
    const size_t len = std::min<size_t>(LE(data + pos, 2), size - pos - 2);
    std::string part(reinterpret_cast<const char*>(data) + pos + 2, len);
    if (files.empty()) {
      ledger_part = part;
      part = Grown(part, growth);
    }
    files.emplace_back(name, std::move(part));
    pos += 2 + len;
  }
  const std::optional<int32_t> method =
      ExpectedMethod(ledger_part, growth, request.deflate_level);
  for (auto& [name, bytes] : files) WriteBytes(dir + "/" + name, bytes);
  request.files.assign(std::begin(repair::kRepairedTables),
                       std::end(repair::kRepairedTables));

  auto written =
      repair::WriteSafetyCopy(platform::FileSystem::Default(), request);
  if (!written.ok())
    return "the safety copy failed on readable files: " +
           written.status().message();
  for (auto& [name, bytes] : files)
    if (ReadBytes(dir + "/" + name) != bytes)
      return "the safety copy changed " + name;
  if (Names(dir + "/backup") !=
      std::vector<std::string>{stdfs::path(*written).filename().string()})
    return "the backup folder holds more than the one archive";

  return ArchiveProblem(*written, files, method);
}

}  // namespace pamiro::fuzz
