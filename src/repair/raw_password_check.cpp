// The password test on the ledger's own bytes: the first record not marked
// deleted, decrypted with the password, sampled field by field from the
// planned layout and judged by the password sample's rule.
#include "repair/raw_password_check.h"

#include "common/cp949.h"
#include "engine/crypt/table_cipher.h"
#include "repair/password_sample.h"

namespace pamiro::repair {
namespace {

// Records of the ledger's start that the search for a readable one covers.
// (A torn first sector of 4 KiB covers about twenty.)
constexpr uint64_t kSearchedRecords = 64;

// Whether the plain record `rec` gives a sample that passes: its character
// fields, whole, until the sample is full, a NUL and what follows it in a
// field read as blanks. `rec` is wiped.
bool SamplePasses(const HeaderPlan& plan, std::string* rec) {
  PasswordSample sample;
  size_t pos = 1;
  for (const FieldEntry& f : plan.fields) {
    if (sample.Full() || pos + f.width > rec->size()) break;
    if (f.type == 'C') {
      std::string value = rec->substr(pos, f.width);
      const size_t nul = value.find('\0');
      if (nul != std::string::npos)
        value.replace(nul, std::string::npos, f.width - nul, ' ');
      sample.AddCharField(value);
      WipeSecret(value);
    }
    pos += f.width;
  }
  WipeSecret(*rec);
  return sample.ReadsAsText();
}

}  // namespace

bool PasswordPassesNearStart(platform::FileSystem& fs, const std::string& path,
                             const HeaderPlan& plan,
                             const std::string& password) {
  if (!plan.found || password.empty() || plan.record_len < 2) return false;
  auto opened =
      fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!opened.ok()) return false;
  std::string start(size_t(kSearchedRecords * plan.record_len), '\0');
  size_t got = 0;
  if (!(*opened)
           ->ReadAt(plan.header_len, start.data(), start.size(), &got)
           .ok())
    return false;
  start.resize(got);
  crypt::Key key = crypt::DeriveKey(password);
  bool accepted = false;
  for (size_t at = 0; !accepted && at + plan.record_len <= start.size(); ++at) {
    const uint8_t flag = uint8_t(start[at]);
    if (flag != crypt::kEncryptedLive) continue;
    std::string rec = start.substr(at, plan.record_len);
    crypt::DecryptRecord(key, reinterpret_cast<uint8_t*>(rec.data()),
                         rec.size());
    accepted = SamplePasses(plan, &rec);
  }
  crypt::WipeKey(&key);
  WipeSecret(start);
  return accepted;
}

bool RawPasswordPasses(platform::FileSystem& fs, const std::string& path,
                       const HeaderPlan& plan, const std::string& password) {
  if (!plan.found) return false;
  auto opened =
      fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!opened.ok()) return false;
  platform::File& file = **opened;

  // The first record that is not marked deleted; none leaves a blank record.
  std::string rec(plan.record_len, ' ');
  bool found = false;
  for (uint32_t r = 0; r < plan.record_count && !found; ++r) {
    size_t got = 0;
    if (!file.ReadAt(plan.header_len + uint64_t(r) * plan.record_len,
                     rec.data(), rec.size(), &got)
             .ok() ||
        got != rec.size()) {
      return false;
    }
    found = !crypt::IsDeletedFlag(uint8_t(rec[0]));
  }
  if (!found) rec.assign(plan.record_len, ' ');
  if (!password.empty() && crypt::IsEncryptedFlag(uint8_t(rec[0]))) {
    crypt::Key key = crypt::DeriveKey(password);
    crypt::DecryptRecord(key, reinterpret_cast<uint8_t*>(rec.data()),
                         rec.size());
    crypt::WipeKey(&key);
  }

  return SamplePasses(plan, &rec);
}

}  // namespace pamiro::repair
