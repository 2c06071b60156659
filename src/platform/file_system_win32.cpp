// Windows implementation of FileSystem, on the system's wide-character API.
// The semantics file_system.h describes are Windows' own, so this layer mostly
// translates: paths are UTF-8 inside the tool and UTF-16 here.
//
// Sharing modes: an exclusive open asks for no sharing at all (share mode 0),
// so it fails with a sharing violation while any other handle of the file
// exists, in any process; a shared open grants reading, writing and deleting
// to others. Granting deletion lets the tool replace a table it still has open
// itself (the decryption renames over the table its work area reads), and
// tells our own opens from other programs': a program that did not grant
// deletion holds the file (File::HeldElsewhere). Deletes test for any other
// handle first, so a file we hold ourselves is not deleted under us either.
#include <algorithm>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace pamiro::platform {
namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

Status WinStatus(const std::string& what, DWORD err) {
  std::string msg = what + ": " + SystemMessage(err);
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return Status::NotFound(msg);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Status::InUse(what + ": held by another program");
    default:
      return Status::IOError(msg);
  }
}

DWORD AttributesAt(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str());
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD share,
                  DWORD disposition) {
  return CreateFileW(Widen(path).c_str(), access, share, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sharing violation of a probe: some handle exists that the probe's sharing
// or access does not agree with.
bool ProbeConflicts(const std::string& path, DWORD access, DWORD share) {
  HANDLE h = OpenHandle(path, access, share, OPEN_EXISTING);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

class Win32File final : public File {
 public:
  Win32File(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~Win32File() override { CloseHandle(h_); }

  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      OVERLAPPED at = Position(offset + done);
      const DWORD ask = DWORD(std::min<size_t>(n - done, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(h_, static_cast<char*>(buf) + done, ask, &read, &at)) {
        const DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        *got = done;
        return WinStatus(path_, err);
      }
      if (read == 0) break;
      done += read;
    }
    *got = done;
    return Status::OK();
  }

  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      OVERLAPPED at = Position(offset + done);
      const DWORD ask = DWORD(std::min<size_t>(n - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(h_, static_cast<const char*>(buf) + done, ask, &written,
                     &at))
        return WinStatus(path_, GetLastError());
      if (written == 0) return Status::IOError(path_ + ": nothing was written");
      done += written;
    }
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = LONGLONG(size);
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end))
      return WinStatus(path_, GetLastError());
    return Status::OK();
  }

  Result<uint64_t> Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h_, &size)) return WinStatus(path_, GetLastError());
    return uint64_t(size.QuadPart);
  }

  Status Sync() override {
    if (!FlushFileBuffers(h_)) return WinStatus(path_, GetLastError());
    return Status::OK();
  }

  const std::string& path() const override { return path_; }

  // Our own shared opens grant deletion; a probe that asks for it fails only
  // while a handle that did not grant it exists: another program's (or an
  // exclusive open of ours, which then answers "held", never a guess that the
  // file is free). Shared opens of this tool elsewhere are not seen.
  bool HeldElsewhere() override {
    HANDLE h = OpenHandle(path_, DELETE, kShareAll, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
  }

 private:
  static OVERLAPPED Position(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
  }

  HANDLE h_;
  std::string path_;
};

class Win32FileSystem final : public FileSystem {
 public:
  // Windows matches names without regard to case itself; the name is only
  // brought to the letter case the directory has, for messages and listings.
  std::string Resolve(const std::string& path) override {
    const size_t sep = LastSeparator(path);
    const std::string name =
        sep == std::string::npos ? path : path.substr(sep + 1);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("*?") != std::string::npos)
      return path;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(Widen(path).c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return path;
    FindClose(h);
    const std::string real = Narrow(found.cFileName);
    if (!SameNameIgnoringCase(real, name)) return path;  // matched a short name
    return (sep == std::string::npos ? "" : path.substr(0, sep + 1)) + real;
  }

  bool FileExists(const std::string& path) override {
    const DWORD attr = AttributesAt(path);
    return attr != kNoAttributes && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  Result<std::unique_ptr<File>> Open(const std::string& path, Access access,
                                     Share share) override {
    const std::string real = Resolve(path);
    const DWORD attr = AttributesAt(real);
    if (attr == kNoAttributes) return WinStatus(real, GetLastError());
    if (attr & FILE_ATTRIBUTE_DIRECTORY)
      return Status::InvalidArgument(real + ": not a file");
    if (access == Access::kReadWrite && (attr & FILE_ATTRIBUTE_READONLY))
      return Status::InvalidArgument(real + ": read-only");
    const DWORD rights =
        access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE h =
        OpenHandle(real, rights, share == Share::kExclusive ? 0 : kShareAll,
                   OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return WinStatus(real, GetLastError());
    return std::unique_ptr<File>(new Win32File(h, real));
  }

  // The file is emptied under an exclusive handle - InUse while any other
  // handle exists - and then used with the sharing of a shared open, as the
  // POSIX implementation does: the exclusive test is made once, at creation.
  Result<std::unique_ptr<File>> Create(const std::string& path) override {
    const std::string real = Resolve(path);
    HANDLE h = OpenHandle(real, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return WinStatus(real, GetLastError());
    {
      Win32File emptied(h, real);
      Status s = emptied.Truncate(0);
      if (!s.ok()) return s;
    }
    h = OpenHandle(real, GENERIC_READ | GENERIC_WRITE, kShareAll,
                   OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return WinStatus(real, GetLastError());
    return std::unique_ptr<File>(new Win32File(h, real));
  }

  Status RemoveFile(const std::string& path) override {
    const std::string real = Resolve(path);
    const DWORD attr = AttributesAt(real);
    if (attr == kNoAttributes) return WinStatus(real, GetLastError());
    if (attr & FILE_ATTRIBUTE_DIRECTORY)
      return Status::InvalidArgument(real + ": is a directory");
    if (attr & FILE_ATTRIBUTE_READONLY)
      return Status::InvalidArgument(real + ": read-only");
    // A handle that granted deletion would let the delete through and leave
    // the name until it closes: any handle at all refuses the delete.
    if (IsHeld(real)) return Status::InUse(real + ": held by another program");
    if (!DeleteFileW(Widen(real).c_str()))
      return WinStatus(real, GetLastError());
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    const std::string real_from = Resolve(from);
    const std::string real_to = Resolve(to);
    if (!MoveFileExW(Widen(real_from).c_str(), Widen(real_to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return WinStatus(real_to, GetLastError());
    return Status::OK();
  }

  bool IsHeld(const std::string& path) override {
    return ProbeConflicts(Resolve(path), GENERIC_READ, 0);
  }

  Status CreateDirectory(const std::string& path) override {
    const std::string real = Resolve(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const DWORD attr = AttributesAt(real);
      if (attr != kNoAttributes) {
        if (attr & FILE_ATTRIBUTE_DIRECTORY) return Status::OK();
        return Status::InvalidArgument(real + ": exists and is no directory");
      }
      if (CreateDirectoryW(Widen(real).c_str(), nullptr)) return Status::OK();
      // Somebody else made the name in between: look at what it is.
      const DWORD err = GetLastError();
      if (err != ERROR_ALREADY_EXISTS) return WinStatus(real, err);
    }
    return Status::InvalidArgument(real + ": exists and is no directory");
  }

  // CREATE_NEW fails on any entry of the name, a symbolic link included, and
  // never follows one.
  Result<std::unique_ptr<File>> CreateNew(const std::string& path) override {
    HANDLE h =
        OpenHandle(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
        return Status::InvalidArgument(path + ": exists");
      return WinStatus(path, err);
    }
    return std::unique_ptr<File>(new Win32File(h, path));
  }

  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    const std::string real_from = Resolve(from);
    if (!MoveFileExW(Widen(real_from).c_str(), Widen(to).c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
        return Status::InvalidArgument(to + ": exists");
      return WinStatus(to, err);
    }
    return Status::OK();
  }

  // Windows has no call that flushes a directory's entries: FlushFileBuffers
  // wants write access, which a directory handle is not given. Nothing is
  // left to flush either: renames here go through MoveFileExW with
  // MOVEFILE_WRITE_THROUGH, which returns once the rename is on the disk, and
  // NTFS records every change of a name in its journal before making it.
  Status SyncDirectory(const std::string& dir) override {
    const DWORD attr = AttributesAt(dir.empty() ? "." : dir);
    if (attr == kNoAttributes) return WinStatus(dir, GetLastError());
    // The system keeps a directory's entries itself; only its kind is checked.
    if (!(attr & FILE_ATTRIBUTE_DIRECTORY))
      return Status::InvalidArgument(dir + ": not a directory");
    return Status::OK();
  }

  Result<std::vector<DirEntry>> List(const std::string& dir,
                                     const std::string& pattern,
                                     uint32_t mask) override {
    const std::string base = dir.empty() ? "." : dir;
    const std::string all =
        IsPathSeparator(base.back()) ? base + "*" : JoinPath(base, "*");
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(Widen(all).c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES)
        return std::vector<DirEntry>{};
      return WinStatus(dir, err);
    }
    std::vector<DirEntry> out;
    do {
      DirEntry entry;
      entry.name = Narrow(found.cFileName);
      if (!WildcardMatch(pattern, entry.name)) continue;
      entry.attr = uint32_t(found.dwFileAttributes) & kAttrAnyFile;
      entry.size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      if (!ListedUnderMask(entry.attr, mask)) continue;
      out.push_back(std::move(entry));
    } while (FindNextFileW(h, &found));
    const DWORD err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES) return WinStatus(dir, err);
    return out;
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  static Win32FileSystem fs;
  return fs;
}

std::string TemporaryDirectory() {
  std::vector<wchar_t> buf(MAX_PATH + 2);
  DWORD n = GetTempPathW(DWORD(buf.size()), buf.data());
  if (n > buf.size()) {
    buf.resize(n + 1);
    n = GetTempPathW(DWORD(buf.size()), buf.data());
  }
  if (n == 0) return ".";
  std::string dir = Narrow(std::wstring(buf.data(), n));
  while (dir.size() > 3 && IsPathSeparator(dir.back())) dir.pop_back();
  return dir;
}

// FILE_FLAG_DELETE_ON_CLOSE: the system removes the file when its last handle
// goes, also when the process is ended.
Result<std::unique_ptr<File>> CreateScratchFile(const std::string& dir_in) {
  const std::string dir = dir_in.empty() ? TemporaryDirectory() : dir_in;
  wchar_t name[MAX_PATH + 1];
  if (!GetTempFileNameW(Widen(dir).c_str(), L"pam", 0, name))
    return WinStatus("cannot create a scratch file in " + dir, GetLastError());
  HANDLE h = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    DeleteFileW(name);
    return WinStatus("cannot create a scratch file in " + dir, err);
  }
  return std::unique_ptr<File>(new Win32File(h, Narrow(name)));
}

Status CopyAccessRules(const std::string& /*from*/, const std::string& /*to*/) {
  return Status::OK();
}

}  // namespace pamiro::platform
