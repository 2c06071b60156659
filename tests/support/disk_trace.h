// A file system over another one that writes down, in order, everything that
// changes the disk: each write, truncation and flush of a file, each create,
// delete and rename, and each flush of a directory, with marks the test adds
// (a message shown, say). From that trace it tells what a power cut at a mark
// could lose: the files whose last write was not flushed after it, and the
// folders whose last change of names was not.
//
// Files are followed by what they hold, not by the name they were opened
// under: a temporary file flushed and then renamed over a table counts as that
// table flushed, and a file made without a name is followed under the name it
// is given. Paths are compared as the base file system resolves them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "support/wrapping_file_system.h"

namespace pamiro::testing {

class DiskTrace : public WrappingFileSystem {
 public:
  using WrappingFileSystem::WrappingFileSystem;

  enum class Kind {
    kWrite,    // a write or truncation of `path`
    kSync,     // `path` flushed
    kNamed,    // `path` made, or given its name
    kRemoved,  // `path` deleted
    kRenamed,  // `path` renamed to `to`
    kDirSync,  // the folder `path` flushed
    kMark,     // the test's mark, its text in `path`
  };
  struct Event {
    Kind kind;
    std::string path;
    std::string to;
  };

  // What the trace says of one file that exists at the end: its last write,
  // and the first flush after it (0 when there is none). Positions count
  // events from 1.
  struct FileFate {
    std::string path;
    size_t writes = 0;
    size_t last_write = 0;
    size_t synced_at = 0;
  };
  // The same of one folder: its last change of names and the first flush of
  // it after that change.
  struct FolderFate {
    std::string path;
    size_t last_change = 0;
    size_t synced_at = 0;
  };

  // Adds a mark and returns its position.
  size_t Mark(const std::string& text) {
    return Record({Kind::kMark, text, ""});
  }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // Every file written that is there at the end of the trace, or at position
  // `upto`, and every folder whose names changed, by path.
  std::vector<FileFate> Files(size_t upto = SIZE_MAX) const;
  std::vector<FolderFate> Folders() const;

  // The overrides: each call goes to the base, and what it changed is noted
  // when it succeeded.
  Result<std::unique_ptr<platform::File>> Create(
      const std::string& path) override {
    return Named(base().Create(path));
  }
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& path) override {
    return Named(base().CreateNew(path));
  }
  Result<std::unique_ptr<platform::File>> CreateUnnamed(
      const std::string& dir) override {
    auto file = base().CreateUnnamed(dir);
    if (!file.ok()) return file.status();
    const std::string key = "<unnamed " + std::to_string(++unnamed_) + ">";
    return std::unique_ptr<platform::File>(
        new TracedFile(std::move(*file), *this, key));
  }
  Status RemoveFile(const std::string& path) override {
    const std::string key = Key(path);
    Status s = base().RemoveFile(path);
    if (s.ok()) Record({Kind::kRemoved, key, ""});
    return s;
  }
  Status Rename(const std::string& from, const std::string& to) override {
    const std::string key = Key(from);
    Status s = base().Rename(from, to);
    if (s.ok()) Record({Kind::kRenamed, key, Key(to)});
    return s;
  }
  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    const std::string key = Key(from);
    Status s = base().RenameNoReplace(from, to);
    if (s.ok()) Record({Kind::kRenamed, key, Key(to)});
    return s;
  }
  Status CreateDirectory(const std::string& path) override {
    const bool existed = std::filesystem::is_directory(base().Resolve(path));
    Status s = base().CreateDirectory(path);
    if (s.ok() && !existed) Record({Kind::kNamed, Key(path), ""});
    return s;
  }
  Status SyncDirectory(const std::string& dir) override {
    Status s = base().SyncDirectory(dir);
    if (s.ok()) Record({Kind::kDirSync, Key(dir), ""});
    return s;
  }

 protected:
  // A test that wraps the files in its own as well puts its wrapper inside.
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool) override {
    const std::string key = Key(file->path());
    return std::make_unique<TracedFile>(std::move(file), *this, key);
  }

 private:
  class TracedFile final : public platform::ForwardingFile {
   public:
    TracedFile(std::unique_ptr<platform::File> file, DiskTrace& trace,
               std::string key)
        : ForwardingFile(std::move(file)),
          trace_(trace),
          key_(std::move(key)) {}
    Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
      trace_.Record({Kind::kWrite, key_, ""});
      return ForwardingFile::WriteAt(offset, buf, n);
    }
    Status Truncate(uint64_t size) override {
      trace_.Record({Kind::kWrite, key_, ""});
      return ForwardingFile::Truncate(size);
    }
    Status Sync() override {
      Status s = ForwardingFile::Sync();
      if (s.ok()) trace_.Record({Kind::kSync, key_, ""});
      return s;
    }
    Status GiveName(const std::string& path) override {
      Status s = ForwardingFile::GiveName(path);
      if (!s.ok()) return s;
      const std::string named = trace_.Key(path);
      trace_.Record({Kind::kRenamed, key_, named});
      key_ = named;
      return s;
    }

   private:
    DiskTrace& trace_;
    std::string key_;
  };

  Result<std::unique_ptr<platform::File>> Named(
      Result<std::unique_ptr<platform::File>> file) {
    if (!file.ok()) return file.status();
    Record({Kind::kNamed, Key((*file)->path()), ""});
    return Wrapped(std::move(file), /*made_new=*/true);
  }

  // A path as the base resolves it, in one spelling.
  std::string Key(const std::string& path) {
    return std::filesystem::path(base().Resolve(path))
        .lexically_normal()
        .generic_string();
  }
  size_t Record(Event e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
    return events_.size();
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::atomic<int> unnamed_{0};
};

inline std::string ParentFolder(const std::string& path) {
  return std::filesystem::path(path).parent_path().generic_string();
}

inline std::vector<DiskTrace::FileFate> DiskTrace::Files(size_t upto) const {
  // What each name holds: the writes and flushes of its contents so far.
  std::map<std::string, FileFate> held;
  const std::vector<Event> trace = events();
  for (size_t i = 0; i < trace.size() && i < upto; ++i) {
    const Event& e = trace[i];
    const size_t at = i + 1;
    switch (e.kind) {
      case Kind::kWrite: {
        FileFate& f = held[e.path];
        ++f.writes;
        f.last_write = at;
        f.synced_at = 0;
        break;
      }
      case Kind::kSync: {
        FileFate& f = held[e.path];
        if (f.writes > 0 && f.synced_at == 0) f.synced_at = at;
        break;
      }
      case Kind::kNamed:
        held.erase(e.path);  // a new file, or one emptied for reuse
        held[e.path];
        break;
      case Kind::kRemoved:
        held.erase(e.path);
        break;
      case Kind::kRenamed: {
        auto it = held.find(e.path);
        FileFate moved = it == held.end() ? FileFate{} : it->second;
        if (it != held.end()) held.erase(it);
        held[e.to] = moved;
        break;
      }
      case Kind::kDirSync:
      case Kind::kMark:
        break;
    }
  }
  std::vector<FileFate> files;
  for (auto& [path, fate] : held) {
    if (fate.writes == 0) continue;
    fate.path = path;
    files.push_back(fate);
  }
  return files;
}

inline std::vector<DiskTrace::FolderFate> DiskTrace::Folders() const {
  std::map<std::string, FolderFate> folders;
  const std::vector<Event> trace = events();
  auto changed = [&folders](const std::string& path, size_t at) {
    if (path.front() == '<') return;  // a file without a name yet
    FolderFate& f = folders[ParentFolder(path)];
    f.last_change = at;
    f.synced_at = 0;
  };
  for (size_t i = 0; i < trace.size(); ++i) {
    const Event& e = trace[i];
    const size_t at = i + 1;
    if (e.kind == Kind::kNamed || e.kind == Kind::kRemoved) changed(e.path, at);
    if (e.kind == Kind::kRenamed) {
      changed(e.path, at);
      changed(e.to, at);
    }
    if (e.kind == Kind::kDirSync) {
      auto it = folders.find(e.path);
      if (it != folders.end() && it->second.synced_at == 0)
        it->second.synced_at = at;
    }
  }
  std::vector<FolderFate> out;
  for (auto& [path, fate] : folders) {
    fate.path = path;
    out.push_back(fate);
  }
  return out;
}

}  // namespace pamiro::testing
