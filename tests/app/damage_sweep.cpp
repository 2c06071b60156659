// The sweep's ledgers, damage and judge. The ledgers take their texts from
// the reference ledger's records, mixed field by field, so they read as a
// household's entries in code page 949.
#include "damage_sweep.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>

#include "engine/crypt/table_cipher.h"
#include "form_harness.h"
#include "support/temp_dir.h"

namespace pamiro::testing::sweep {
namespace {

constexpr uint32_t kHeaderLen = 290;
constexpr uint32_t kRecordLen = 199;
constexpr uint32_t kWidths[] = {8, 30, 30, 40, 30, 30, 15, 15};
constexpr uint32_t kFieldCount = 8;

const std::string& Reference() {
  static const std::string bytes = ReadFile(std::string(PAMIRO_TESTDATA) +
                                            "/fixtures/xbase/ledger-small.dbf");
  return bytes;
}

uint32_t FieldAt(uint32_t f) {
  uint32_t at = 1;
  for (uint32_t i = 0; i < f; ++i) at += kWidths[i];
  return at;
}

std::string Amount(std::mt19937& rng) {
  std::string digits = std::to_string(rng() % 2000000 + 1);
  return std::string(15 - digits.size(), ' ') + digits;
}

std::string Record(std::mt19937& rng) {
  const std::string& ref = Reference();
  std::string rec(kRecordLen, ' ');
  if (rng() % 30 == 0) rec[0] = '*';
  char date[9];
  std::snprintf(date, sizeof date, "%04u%02u%02u", 2000 + rng() % 27,
                1 + rng() % 12, 1 + rng() % 28);
  rec.replace(1, 8, date);
  for (uint32_t f = 1; f < 6; ++f) {
    const uint32_t from = kHeaderLen + (rng() % 300) * kRecordLen + FieldAt(f);
    rec.replace(FieldAt(f), kWidths[f], ref.substr(from, kWidths[f]));
  }
  const bool income = rng() % 4 == 0;
  rec.replace(FieldAt(income ? 6 : 7), 15, Amount(rng));
  return rec;
}

void PutLE32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (8 * i));
}

std::string Prose(size_t n) {
  const std::string text =
      "Dear Mr. Park, thank you for your letter of the 3rd. The parcel came "
      "on Monday and the invoice is enclosed. With kind regards, ";
  std::string out;
  while (out.size() < n) out += text;
  out.resize(n);
  return out;
}

std::string Code(size_t n) {
  const std::string text =
      "    for (int i = 0; i < count; ++i) {\r\n        total += items[i];\r\n"
      "    }\r\n    return total;\r\n";
  std::string out;
  while (out.size() < n) out += text;
  out.resize(n);
  return out;
}

std::string OtherTableRows(std::mt19937& rng, size_t n) {
  std::string out;
  for (int r = int(rng() % 50); out.size() < n; ++r) {
    std::string row = " \xc7\xd7\xb8\xf1" + std::to_string(r);
    row.resize(36, ' ');
    row += "\xbd\xc4\xba\xf1";
    row.resize(66, ' ');
    char num[8];
    std::snprintf(num, sizeof num, "%05dY", r);
    out += row + num;
  }
  out.resize(n);
  return out;
}

std::string Junk(std::mt19937& rng, size_t n) {
  switch (rng() % 5) {
    case 0: {
      std::string out(n, '\0');
      for (char& c : out) c = char(rng());
      return out;
    }
    case 1:
      return std::string(n, '\xFF');
    case 2:
      return Prose(n);
    case 3:
      return Code(n);
    default:
      return OtherTableRows(rng, n);
  }
}

void Overwrite(Damaged* d, size_t at, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size() && at + i < d->bytes.size(); ++i) {
    if (d->bytes[at + i] != bytes[i]) d->origin[at + i] = -1;
    d->bytes[at + i] = bytes[i];
  }
}

size_t InRecords(std::mt19937& rng, const Damaged& d) {
  const size_t size = d.bytes.size();
  return size > kHeaderLen + 1 ? kHeaderLen + rng() % (size - kHeaderLen - 1)
                               : kHeaderLen;
}

void Sector(std::mt19937& rng, Damaged* d, bool zero) {
  const size_t n = rng() % 2 ? 512 : 4096;
  const size_t sectors = (d->bytes.size() + n - 1) / n;
  const size_t at = (rng() % sectors) * n;
  Overwrite(d, at, zero ? std::string(n, '\0') : Junk(rng, n));
  d->note += (zero ? " zeroed " : " foreign ") + std::to_string(n) + "@" +
             std::to_string(at);
}

void Lose(std::mt19937& rng, Damaged* d, size_t n) {
  const size_t at = InRecords(rng, *d);
  d->bytes.erase(at, n);
  d->origin.erase(d->origin.begin() + long(at),
                  d->origin.begin() + long(at + n));
  d->note += " lost " + std::to_string(n) + "@" + std::to_string(at);
}

void Double(std::mt19937& rng, Damaged* d, size_t n) {
  const size_t at = InRecords(rng, *d);
  const std::string bytes = d->bytes.substr(at, n);
  d->bytes.insert(at, bytes);
  d->origin.insert(d->origin.begin() + long(at), n, -1);
  d->note += " doubled " + std::to_string(n) + "@" + std::to_string(at);
}

void Shift(std::mt19937& rng, Damaged* d) {
  if (rng() % 2) {
    Lose(rng, d, 1 + rng() % 3);
  } else {
    Double(rng, d, 1 + rng() % 2);
  }
}

}  // namespace

void DoubleAt(Damaged* d, size_t at, size_t n) {
  const std::string bytes = d->bytes.substr(at, n);
  d->bytes.insert(at, bytes);
  d->origin.insert(d->origin.begin() + long(at), n, -1);
}

void ZeroAt(Damaged* d, size_t at, size_t n) {
  Overwrite(d, at, std::string(n, '\0'));
}

const char* KindName(Kind k) {
  static const char* const names[] = {
      "zeroed sector",    "zeroed sectors", "foreign sector", "byte flips",
      "header bit flips", "bytes lost",     "bytes doubled",  "two shifts",
      "truncated",        "appended",       "count too low"};
  return names[int(k)];
}

Ledger MakeLedger(std::mt19937& rng, uint32_t records, bool encrypted) {
  Ledger l;
  l.records = records;
  std::string out = Reference().substr(0, kHeaderLen);
  PutLE32(&out, 4, records);
  for (uint32_t r = 0; r < records; ++r) out += Record(rng);
  out += '\x1A';
  l.plain = out;
  if (encrypted) {
    l.password = "gagyebu7";
    const crypt::Key key = crypt::DeriveKey(l.password);
    out[0] = char(0x06);
    for (uint32_t r = 0; r < records; ++r) {
      auto* rec = reinterpret_cast<uint8_t*>(out.data()) + kHeaderLen +
                  size_t(r) * kRecordLen;
      rec[0] = rec[0] == '*' ? crypt::kEncryptedDeleted : crypt::kEncryptedLive;
      crypt::EncryptBytes(key, rec + 1, kRecordLen - 1);
    }
  }
  l.file = out;
  return l;
}

Damaged Whole(const std::string& file) {
  Damaged d;
  d.bytes = file;
  d.origin.resize(file.size());
  for (size_t i = 0; i < file.size(); ++i) d.origin[i] = int64_t(i);
  return d;
}

void Apply(Kind kind, std::mt19937& rng, Damaged* d, uint32_t records) {
  switch (kind) {
    case Kind::kZeroedSector:
      return Sector(rng, d, true);
    case Kind::kZeroedSectors:
      for (int i = 0, n = 2 + int(rng() % 3); i < n; ++i) Sector(rng, d, true);
      return;
    case Kind::kForeignSector:
      return Sector(rng, d, false);
    case Kind::kByteFlips:
      for (int i = 0, n = 1 + int(rng() % 5); i < n; ++i) {
        const size_t at = InRecords(rng, *d);
        Overwrite(d, at,
                  std::string(1, char(d->bytes[at] ^ (1 + rng() % 255))));
        d->note += " flip@" + std::to_string(at);
      }
      return;
    case Kind::kHeaderBitFlips:
      for (int i = 0, n = 1 + int(rng() % 2); i < n; ++i) {
        const size_t at = rng() % kHeaderLen;
        Overwrite(d, at,
                  std::string(1, char(d->bytes[at] ^ (1 << (rng() % 8)))));
        d->note += " bit@" + std::to_string(at);
      }
      return;
    case Kind::kBytesLost:
      return Lose(rng, d, 1 + rng() % 3);
    case Kind::kBytesDoubled:
      return Double(rng, d, 1 + rng() % 2);
    case Kind::kTwoShifts:
      Shift(rng, d);
      return Shift(rng, d);
    case Kind::kTruncated: {
      const size_t at = InRecords(rng, *d);
      d->bytes.resize(at);
      d->origin.resize(at);
      d->note += " cut@" + std::to_string(at);
      return;
    }
    case Kind::kAppended: {
      const size_t n = 1 + rng() % 3000;
      const std::string tail = rng() % 2 ? std::string(n, '\0') : Junk(rng, n);
      d->bytes += tail;
      d->origin.insert(d->origin.end(), n, -1);
      d->note += " appended " + std::to_string(n);
      return;
    }
    case Kind::kCountTooLow: {
      const uint32_t low = records - 1 - uint32_t(rng() % (records / 2));
      std::string count(4, '\0');
      PutLE32(&count, 0, low);
      Overwrite(d, 4, count);
      d->note += " count " + std::to_string(low);
      return;
    }
  }
}

std::vector<uint32_t> IntactRecords(const Damaged& d, uint32_t records,
                                    uint32_t header_len) {
  std::vector<int64_t> first(size_t(header_len) + size_t(records) * kRecordLen,
                             -1);
  for (size_t i = d.origin.size(); i-- > 0;) {
    const int64_t o = d.origin[i];
    if (o >= 0 && size_t(o) < first.size()) first[size_t(o)] = int64_t(i);
  }
  std::vector<uint32_t> intact;
  for (uint32_t r = 0; r < records; ++r) {
    const size_t start = header_len + size_t(r) * kRecordLen;
    const int64_t p = first[start];
    if (p < 0 || size_t(p) + kRecordLen > d.origin.size()) continue;
    bool whole = true;
    for (uint32_t i = 0; i < kRecordLen && whole; ++i)
      whole = d.origin[size_t(p) + i] == int64_t(start + i);
    if (whole) intact.push_back(r);
  }
  return intact;
}

Case MakeCase(uint64_t seed) {
  std::mt19937 rng(uint32_t(seed * 2654435761u + 17));
  Case c;
  c.seed = seed;
  const int kinds = rng() % 2 ? 1 : 2;
  for (int i = 0; i < kinds; ++i) c.kinds.push_back(Kind(rng() % kKinds));
  // 50 to 5,000 records, spread evenly over the orders of magnitude.
  c.records = uint32_t(50 * std::pow(100.0, (rng() % 1000) / 1000.0));
  c.encrypted = rng() % 4 == 0;
  c.label = "seed " + std::to_string(seed) + ", " + std::to_string(c.records) +
            (c.encrypted ? " encrypted records," : " records,");
  for (Kind k : c.kinds) c.label += std::string(" ") + KindName(k);
  return c;
}

namespace {

uint32_t LE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}
uint32_t LE16(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

}  // namespace

std::string SafetyCopyOfLedger(const std::string& dir, std::string* why) {
  std::string zip_path;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/backup")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("repair-") && name.ends_with(".zip"))
      zip_path = e.path().string();
  }
  int err = 0;
  zip_t* za = zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    *why = "no safety copy";
    return "";
  }
  std::string bytes;
  zip_stat_t st;
  if (zip_stat(za, "main.dbf", ZIP_FL_NOCASE, &st) == 0) {
    zip_file_t* f = zip_fopen(za, "main.dbf", ZIP_FL_NOCASE);
    bytes.resize(size_t(st.size));
    if (!f || zip_fread(f, bytes.data(), bytes.size()) != zip_int64_t(st.size))
      *why = "the safety copy's ledger does not read";
    if (f) zip_fclose(f);
  } else {
    *why = "no ledger in the safety copy";
  }
  zip_close(za);
  return bytes;
}

namespace {

bool IsBlank(const std::string& s) {
  return s.find_first_not_of(' ') == std::string::npos;
}

// A live record holds, at its place, a field of the sound ledger's record.
bool HoldsSomethingOfTheUsers(const std::string& rec, const std::string& plain,
                              uint32_t header_len, uint32_t slot,
                              uint32_t records) {
  if (slot >= records) return false;
  const size_t base = header_len + size_t(slot) * kRecordLen;
  for (uint32_t f = 0; f < kFieldCount; ++f) {
    const std::string field = rec.substr(FieldAt(f), kWidths[f]);
    if (!IsBlank(field) && field == plain.substr(base + FieldAt(f), kWidths[f]))
      return true;
  }
  return false;
}

}  // namespace

std::string JudgeRepair(const std::string& plain, uint32_t records,
                        const std::vector<uint32_t>& intact,
                        const std::string& after, bool header_length_lost) {
  const uint32_t sound_hl = LE16(plain, 8);
  if (after.size() < sound_hl + 1) return "the ledger is gone";
  const uint32_t hl = LE16(after, 8), rl = LE16(after, 10);
  const uint32_t count = LE32(after, 4);
  const bool hl_fits =
      hl == sound_hl || (header_length_lost && (hl == 289 || hl == 290));
  if (!hl_fits || rl != kRecordLen)
    return "header length " + std::to_string(hl) + ", record length " +
           std::to_string(rl);
  if ((after.size() - hl) / rl != count)
    return "the header counts " + std::to_string(count) + ", the size holds " +
           std::to_string((after.size() - hl) / rl);
  for (uint32_t r : intact) {
    const size_t at = hl + size_t(r) * kRecordLen;
    const size_t was = sound_hl + size_t(r) * kRecordLen;
    if (r >= count || after.compare(at, kRecordLen, plain, was, kRecordLen))
      return "intact record " + std::to_string(r + 1) + " lost or changed";
  }
  for (uint32_t s = 0; s < count; ++s) {
    const std::string rec = after.substr(hl + size_t(s) * rl, rl);
    if (rec[0] != ' ') continue;
    const size_t was = sound_hl + size_t(s) * kRecordLen;
    if (s < records && plain.compare(was, kRecordLen, rec) == 0) continue;
    if (!HoldsSomethingOfTheUsers(rec, plain, sound_hl, s, records)) {
      if (std::getenv("PAMIRO_SWEEP_DUMP")) {
        std::string dump;
        for (char ch : rec) dump += (ch >= 32 && ch < 127) ? ch : '.';
        std::fprintf(stderr, "[%s]\n", dump.c_str());
      }
      return "live record " + std::to_string(s + 1) + " made of junk";
    }
  }
  return "";
}

Outcome RunCase(const Case& c) {
  std::mt19937 rng(uint32_t(c.seed));
  const Ledger l = MakeLedger(rng, c.records, c.encrypted);
  Damaged d = Whole(l.file);
  for (Kind k : c.kinds) Apply(k, rng, &d, c.records);
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, d.bytes);
  WriteFile(dir.File("cont.dbf"), "");
  WriteFile(dir.File("tong.dbf"), "");
  Outcome out;
  int result = -1;
  {
    FormHarness h(dir.path());
    if (c.encrypted) h.ui.password_attempts.push_back(l.password);
    result = h.form.DiagnoseFile(path);
    if (result < 0 && !h.ui.messages.empty()) out.why = h.ui.messages[0];
  }
  const std::string after = ReadFile(path);
  if (result < 0) {
    out.verdict = after == d.bytes ? Verdict::kRefused : Verdict::kViolated;
    if (after != d.bytes) out.why = "a refusal changed the file";
    out.why += " |" + d.note;
    return out;
  }
  std::string why = JudgeRepair(l.plain, c.records, IntactRecords(d, c.records),
                                after, d.origin[8] != 8 || d.origin[9] != 9);
  if (why.empty()) {
    const std::string copy = SafetyCopyOfLedger(dir.path(), &why);
    if (why.empty() && copy != d.bytes)
      why = "the safety copy does not give back the damaged file";
  }
  out.verdict = why.empty() ? Verdict::kKept : Verdict::kViolated;
  out.why = why + " |" + d.note;
  return out;
}

}  // namespace pamiro::testing::sweep
