// The sample a password is judged on, whether the record comes through the
// engine or from the ledger's own bytes: the first visible record's character
// fields, whole and in order, until the sample holds kSampleBytes or more.
// The password passes when the sample reads as the scan reads a character
// field: readable bytes, or whole code page 949 characters (the extension
// syllables such as 똠 lie outside the readable bytes, and a ledger whose
// first entry holds one is still unlocked by its password).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pamiro::repair {

// The sample holds whole character fields until it reaches this many bytes.
inline constexpr size_t kSampleBytes = 250;

class PasswordSample {
 public:
  PasswordSample() = default;
  ~PasswordSample();  // wipes the decrypted bytes
  PasswordSample(const PasswordSample&) = delete;
  PasswordSample& operator=(const PasswordSample&) = delete;

  // True once the sample holds kSampleBytes or more: no field is added then.
  bool Full() const { return bytes_.size() >= kSampleBytes; }
  // Adds one character field's bytes, whole.
  void AddCharField(std::string_view value) { bytes_.append(value); }
  // True when the sample passes the character fields' test (field_checks.h);
  // an empty sample does.
  bool ReadsAsText() const;

 private:
  std::string bytes_;
};

}  // namespace pamiro::repair
