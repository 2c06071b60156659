// The table encryption of the FoxPro-family engines: an 8-byte working key made
// from the password, and a byte stream cipher that restarts for every record.
// Encrypted tables carry version byte (plain & 0xF0) | 0x06 and record flags
// 'E' (live) and 'D' (deleted).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::crypt {

using Key = std::array<uint8_t, 8>;

// The working key: the password's first 8 bytes (padded with 0x00), encrypted
// with themselves as the key. REQUIRES: password not empty.
Key DeriveKey(std::string_view password);

// In place, over one record body (the bytes after the flag).
void EncryptBytes(const Key& key, uint8_t* data, size_t n);
void DecryptBytes(const Key& key, uint8_t* data, size_t n);

inline constexpr uint8_t kEncryptedLive = 'E';
inline constexpr uint8_t kEncryptedDeleted = 'D';

// True for a record flag that marks an encrypted record, live or deleted.
inline bool IsEncryptedFlag(uint8_t flag) {
  return flag == kEncryptedLive || flag == kEncryptedDeleted;
}

// True for the flag of a deleted record, plain ('*') or encrypted ('D').
inline bool IsDeletedFlag(uint8_t flag) {
  return flag == '*' || flag == kEncryptedDeleted;
}

// The plain flag of an encrypted one: ' ' for a live record, '*' for a
// deleted one. REQUIRES: IsEncryptedFlag(flag).
inline uint8_t PlainFlag(uint8_t flag) {
  return flag == kEncryptedLive ? ' ' : '*';
}

// Decrypts one whole record in place (its flag, then `record_len - 1` body
// bytes) when its flag marks it encrypted, and returns whether it did; a
// record with any other flag is left as it is.
bool DecryptRecord(const Key& key, uint8_t* record, size_t record_len);

// True for a version byte whose low nibble marks an encrypted table.
bool IsEncryptedVersion(uint8_t version);
// The plain version byte of an encrypted one (0x06 -> 0x03).
uint8_t PlainVersion(uint8_t version);

// Decrypts the table file at `path` with `key`: every record whose flag is 'E'
// or 'D' is decrypted and its flag becomes ' ' or '*'; the version byte becomes
// plain; nothing else changes. The decrypted table is written to a temporary
// file beside the original, flushed to disk, and renamed over the original (the
// directory is flushed too), so that at any moment the path names either the
// whole encrypted table or the whole decrypted one. A stale temporary file of
// an earlier, interrupted call is removed first. REQUIRES: no open of the file
// is written to meanwhile.
//
// The table is never replaced while another program holds it: it is tested for
// other opens (FileSystem::IsHeld) before the copy and again just before the
// rename. `caller_open`, when given, is the caller's own open of the table,
// which does not count as a holder (it keeps reading the encrypted version
// until the caller opens the table again). On Windows the replacement itself
// fails (IOError) while that open still exists, since the system renames over
// no open file: a caller there lets go of its open after the test of other
// holders and before this call, as WorkArea::Decrypt does everywhere.
//
// Errors, each leaving the original file as it was and no temporary file:
//  - NotFound: no file at `path` (in any letter case);
//  - InUse: another open of the table exists;
//  - InvalidArgument: the table is read-only, or its version byte does not
//    mark an encrypted table (decrypting a plain table would garble any record
//    whose damaged flag happens to read 'E' or 'D');
//  - Corruption: the header's lengths or record count do not fit the file;
//  - InUse also when the temporary file is held by another open (a
//    decryption running elsewhere);
//  - IOError: reading, writing, flushing or renaming failed. When only the
//    final flush of the directory fails, the path already names the decrypted
//    table and the message says so.
Status DecryptTableFile(platform::FileSystem& fs, const std::string& path,
                        const Key& key, platform::File* caller_open = nullptr);

// The temporary file DecryptTableFile writes beside the table at `table_path`:
// the same directory, the name ".<table name>.decrypt-tmp".
std::string DecryptTempPath(const std::string& table_path);

// Overwrites a key with zeros through volatile stores the compiler keeps.
void WipeKey(Key* key);

}  // namespace pamiro::crypt

// The names the table layer uses for the same key and cipher.
namespace pamiro::engine {
using CipherKey = crypt::Key;
using crypt::DecryptBytes;
using crypt::EncryptBytes;
using crypt::WipeKey;
inline CipherKey DeriveWorkingKey(std::string_view password) {
  return crypt::DeriveKey(password);
}
}  // namespace pamiro::engine
