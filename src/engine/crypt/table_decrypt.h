// Decrypts an encrypted table file as a whole, never in place: the plain table
// is written to a temporary file beside the original, flushed to the disk,
// renamed over the original, and the directory is flushed. An interruption at
// any moment leaves either the encrypted original or the complete plain table
// under the table's name, plus at worst a temporary file of ours, which the
// next open or decryption of that table removes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/status.h"
#include "engine/crypt/table_cipher.h"
#include "platform/file_system.h"

namespace pamiro::engine {

// The temporary file of a decryption of `table_path`.
std::string DecryptTempPath(const std::string& table_path);

// Removes a temporary file left by an interrupted decryption of `table_path`,
// unless some process holds it open. Missing file: OK.
Status RemoveStaleDecryptTemp(platform::FileSystem& fs, const std::string& table_path);

struct DecryptOptions {
  uint32_t records_per_chunk = 4096;
  // Called after each stage (tests interrupt the work there).
  enum class Stage { kTempCreated, kChunkWritten, kTempSynced, kRenamed };
  std::function<void(Stage)> observer;
};

// Decrypts the table at `path` with `key`: every record marked 'E' or 'D' gets
// its body decrypted and its flag set to ' ' or '*'; header byte 0 gets the
// plain version. Other bytes are copied unchanged. Corruption when the file is
// not an encrypted table; the original is untouched on every failure.
Status DecryptTableFile(platform::FileSystem& fs, const std::string& path, const CipherKey& key,
                        const DecryptOptions& options = {});

// Flushes a directory's entries (a rename inside it) to the disk.
Status SyncDirectoryOf(const std::string& path);

}  // namespace pamiro::engine
