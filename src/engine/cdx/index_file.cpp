// The index file: the directory header at offset 0 and its tree (tag names to
// tag header offsets), one TagTree per tag, a shared page cache and free list.
// Opening checks the directory and every tag header before anything is used;
// tag builds sort their keys with KeySorter and lay pages out with BulkLoader.
#include "engine/cdx/index_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/ascii.h"
#include "common/coding.h"
#include "common/detail_log.h"
#include "engine/cdx/bulk_loader.h"
#include "engine/cdx/free_list.h"
#include "engine/cdx/key_sorter.h"
#include "engine/cdx/page_cache.h"
#include "engine/cdx/page_sink.h"
#include "engine/cdx/tag_cursor_impl.h"
#include "engine/cdx/tag_header.h"
#include "engine/cdx/tag_tree.h"
#include "platform/open_for_update.h"

namespace pamiro::cdx {

uint8_t PadByteFor(KeyType type) {
  return type == KeyType::kCharacter ? 0x20 : 0x00;
}

std::unique_ptr<TagCursor> TagTree::NewCursor() {
  return std::make_unique<TagCursorImpl>(this);
}

namespace {

constexpr int kNameLen = 10;
constexpr uint32_t kDirectoryRoot = 0x400;

// A tag name as the directory stores it: upper case, cut or blank-padded to 10.
std::string DirectoryKey(std::string_view name) {
  std::string key(kNameLen, ' ');
  for (size_t i = 0; i < name.size() && i < size_t(kNameLen); ++i) {
    key[i] = AsciiUpper(name[i]);
  }
  return key;
}

class IndexFileImpl;

}  // namespace

bool SameTagName(std::string_view a, std::string_view b) {
  return DirectoryKey(a) == DirectoryKey(b);
}

namespace {

class TagBuilderImpl : public TagBuilder {
 public:
  TagBuilderImpl(IndexFileImpl* file, TagInfo info, KeyType type,
                 uint32_t record_count, const IndexOptions& options)
      : file_(file),
        info_(std::move(info)),
        type_(type),
        record_count_(record_count),
        sorter_(std::in_place, info_.key_len, options.sort_memory,
                options.temp_dir) {
    sorter_->Reserve(record_count);
  }
  Status Add(std::string_view key, uint32_t recno) override {
    return sorter_->Add(key, recno);
  }
  Status Sort() override { return sorter_->Finish(); }
  Status Stage() override;
  Result<int> Finish() override;

 private:
  IndexFileImpl* file_;
  TagInfo info_;
  KeyType type_;
  uint32_t record_count_;
  std::optional<KeySorter> sorter_;  // gone once the pages are staged
  std::unique_ptr<StagedPages> staged_;
  uint32_t staged_root_ = kNoPage;
  bool finished_ = false;
};

// Lays the sorted keys out as a tag's tree through `pages` and returns the
// root's offset there. A unique tag keeps the first entry of each key.
Result<uint32_t> LoadSortedKeys(KeySorter& sorter, const TagInfo& info,
                                uint8_t pad, uint32_t record_count,
                                PageSink* pages) {
  Status s = sorter.Finish();
  if (!s.ok()) return s;
  BulkLoader loader(pages, info.key_len, pad,
                    std::max(record_count, sorter.max_recno()));
  s = loader.Start();
  if (!s.ok()) return s;
  std::vector<uint8_t> prev(info.key_len);
  bool have_prev = false;
  for (;;) {
    const uint8_t* key;
    uint32_t recno;
    auto more = sorter.Next(&key, &recno);
    if (!more.ok()) return more.status();
    if (!*more) break;
    if (info.unique && have_prev &&
        std::memcmp(prev.data(), key, info.key_len) == 0)
      continue;
    std::memcpy(prev.data(), key, info.key_len);
    have_prev = true;
    s = loader.Add(key, recno);
    if (!s.ok()) return s;
  }
  return loader.Finish();
}

class IndexFileImpl : public IndexFile {
 public:
  IndexFileImpl(std::unique_ptr<platform::File> file, uint64_t size,
                const IndexOptions& options, bool read_only)
      : options_(options),
        read_only_(read_only),
        file_(std::move(file)),
        cache_(file_.get(), size, options.cache_pages),
        free_list_(&cache_) {
    cache_.set_before_write(options.before_write);
  }
  // The last resort of an owner that did not Flush: a failure can only be
  // logged here.
  ~IndexFileImpl() override {
    Status s = Flush();
    if (!s.ok())
      LogDetail(file_->path(),
                "index pages not written at close: " + s.message());
  }

  Status Load();
  Status Initialize();

  bool read_only() const override { return read_only_; }
  int tag_count() const override { return int(tags_.size()); }
  const TagInfo& tag(int n) const override { return tags_[n - 1].info; }
  int FindTag(std::string_view name) const override {
    std::string key = DirectoryKey(name);
    for (size_t i = 0; i < tags_.size(); ++i) {
      if (DirectoryKey(tags_[i].info.name) == key) return int(i) + 1;
    }
    return 0;
  }
  Status SetKeyType(int n, KeyType type) override {
    if (n < 1 || n > tag_count()) return Status::InvalidArgument("no such tag");
    TagTree& tree = *tags_[n - 1].tree;
    // Gathered keys go in under the pad they were made for. Each is tried
    // even when one fails, so none waits any more and the new pad holds for
    // every later use of the tag.
    Status applied = tree.ApplyPending();
    tree.set_pad(PadByteFor(type));
    return applied;
  }
  Result<std::unique_ptr<TagBuilder>> StartTag(const TagInfo& info,
                                               KeyType type,
                                               uint32_t record_count) override;
  Status Insert(int n, std::string_view key, uint32_t recno) override;
  Status Delete(int n, std::string_view key, uint32_t recno) override;
  std::unique_ptr<TagCursor> NewCursor(int n) override {
    if (n < 1 || n > tag_count()) return nullptr;
    return tags_[n - 1].tree->NewCursor();
  }
  // Gathered inserts go into their trees first; the pages follow.
  Status Flush() override {
    Status first;
    for (Tag& tag : tags_) {
      Status s = tag.tree->ApplyPending();
      if (first.ok() && !s.ok()) first = s;
    }
    Status s = cache_.Flush();
    return first.ok() ? s : first;
  }
  Status Sync() override {
    Status s = Flush();
    return s.ok() ? cache_.Sync() : s;
  }

  // The tag's tree from its sorted keys, or from its staged pages when
  // `staged` is given (laid out from the keys by TagBuilder::Stage).
  Result<int> FinishTag(const TagInfo& info, KeyType type,
                        uint32_t record_count, KeySorter* sorter,
                        StagedPages* staged, uint32_t staged_root);

 private:
  struct Tag {
    TagInfo info;
    uint32_t header_offset;
    std::unique_ptr<TagTree> tree;
  };
  Status DropTag(int n);
  // The tree of a tag, gathering its inserts as the options say.
  std::unique_ptr<TagTree> NewTagTree(uint32_t root, int key_len, uint8_t pad);
  // Puts tags_ in header-offset order.
  void SortTags();
  // Runs before the first change: Corruption, for this change and every
  // later one, when the free-page list read from the file loops, leaves the
  // file or holds a page in use (FreeList::Verify). Reads go on working.
  Status VerifyFreeList();
  Status CheckFreeList();
  Status RefuseChange() const {
    return Status::IOError(file_->path() + ": opened read-only");
  }

  IndexOptions options_;
  bool read_only_;
  std::unique_ptr<platform::File> file_;
  PageCache cache_;
  FreeList free_list_;
  std::unique_ptr<TagTree> directory_;
  std::vector<Tag> tags_;  // in header-offset order
  // The outcome of VerifyFreeList(), once it ran. A new file's list is empty.
  std::optional<Status> free_list_verified_;
};

Status TagBuilderImpl::Stage() {
  if (finished_ || staged_) return Status::OK();
  auto staged = std::make_unique<StagedPages>(info_.key_len);
  auto root = LoadSortedKeys(*sorter_, info_, PadByteFor(type_), record_count_,
                             staged.get());
  if (!root.ok()) return root.status();
  staged_ = std::move(staged);
  staged_root_ = *root;
  sorter_.reset();  // its memory is not needed any more
  return Status::OK();
}

Result<int> TagBuilderImpl::Finish() {
  if (finished_) return Status::InvalidArgument("tag build already finished");
  finished_ = true;
  Result<int> n = file_->FinishTag(info_, type_, record_count_,
                                   sorter_ ? &*sorter_ : nullptr, staged_.get(),
                                   staged_root_);
  staged_.reset();
  return n;
}

// `s` with the tag header at `offset` named, its kind kept.
Status AtTagHeader(const Status& s, uint32_t offset) {
  return s.WithContext(" (tag header at " + std::to_string(offset) + ")");
}

Status ReadHeader(PageCache* cache, uint32_t offset, TagHeader* header) {
  uint8_t bytes[kTagHeaderSize];
  Status s = cache->Read(offset, bytes);
  if (s.ok()) s = cache->Read(offset + kPageSize, bytes + kPageSize);
  if (!s.ok()) return s;
  s = DecodeTagHeader(bytes, header);
  if (!s.ok()) return AtTagHeader(s, offset);
  if (header->root % kPageSize != 0 ||
      uint64_t(header->root) + kPageSize > cache->size()) {
    return AtTagHeader(Status::Corruption("tag root outside the index file"),
                       offset);
  }
  // The root is marked as one and has no siblings. A header naming another
  // node of the tree would make a part of the tag look like all of it, and
  // the tree would be rebuilt around it on the first split.
  uint8_t root[kPageSize];
  s = cache->Read(header->root, root);
  if (!s.ok()) return s;
  if (!(DecodeLE16(root + kNodeAttrOffset) & kAttrRoot) ||
      DecodeLE32(root + kNodeLeftOffset) != kNoPage ||
      DecodeLE32(root + kNodeRightOffset) != kNoPage) {
    return AtTagHeader(Status::Corruption("tag root is no root node"), offset);
  }
  return Status::OK();
}

Status WriteHeader(PageCache* cache, uint32_t offset, const TagHeader& header,
                   bool directory) {
  uint8_t bytes[kTagHeaderSize];
  EncodeTagHeader(header, directory, bytes);
  Status s = cache->Write(offset, bytes);
  if (s.ok()) s = cache->Write(offset + kPageSize, bytes + kPageSize);
  return s;
}

Status IndexFileImpl::Load() {
  TagHeader dir;
  Status s = ReadHeader(&cache_, 0, &dir);
  if (!s.ok()) return s;
  if (dir.key_len != kNameLen)
    return Status::Corruption("index directory key length is not 10");
  directory_ =
      std::make_unique<TagTree>(&cache_, &free_list_, dir.root, kNameLen, ' ');
  auto cursor = directory_->NewCursor();
  std::unordered_set<uint32_t> offsets;
  for (s = cursor->First(); s.ok() && cursor->valid(); s = cursor->Next()) {
    uint32_t off = cursor->recno();
    if (off < 2 * kPageSize || off % kPageSize != 0 ||
        uint64_t(off) + kTagHeaderSize > cache_.size()) {
      return Status::Corruption("index directory points outside the file");
    }
    if (!offsets.insert(off).second)
      return Status::Corruption("two tags share one header");
    TagHeader h;
    s = ReadHeader(&cache_, off, &h);
    if (!s.ok()) return s;
    Tag tag;
    std::string_view name = cursor->key();
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
      name.remove_suffix(1);
    tag.info.name = std::string(name);
    tag.info.key_expr = h.key_expr;
    tag.info.for_expr = h.for_expr;
    tag.info.key_len = h.key_len;
    tag.info.unique = h.options & kOptUnique;
    tag.info.descending = h.descending;
    tag.header_offset = off;
    tag.tree = NewTagTree(h.root, h.key_len, ' ');
    tags_.push_back(std::move(tag));
  }
  if (!s.ok()) return s;
  SortTags();
  return Status::OK();
}

Status IndexFileImpl::VerifyFreeList() {
  if (free_list_verified_) return *free_list_verified_;
  free_list_verified_ = CheckFreeList();
  return *free_list_verified_;
}

Status IndexFileImpl::CheckFreeList() {
  auto empty = free_list_.Empty();
  if (!empty.ok()) return empty.status();
  if (*empty) return Status::OK();
  // The pages in use: both headers' pages and every tree's nodes. Read only
  // when the list holds pages, which a freshly built index never does.
  std::vector<uint32_t> pages = {0, kPageSize};
  Status s = directory_->CollectPages(&pages);
  for (const Tag& tag : tags_) {
    if (!s.ok()) break;
    pages.push_back(tag.header_offset);
    pages.push_back(tag.header_offset + kPageSize);
    s = tag.tree->CollectPages(&pages);
  }
  if (!s.ok()) return s;
  return free_list_.Verify(
      std::unordered_set<uint32_t>(pages.begin(), pages.end()));
}

Status IndexFileImpl::Initialize() {
  auto h0 = free_list_.AllocateHeader();
  if (!h0.ok()) return h0.status();
  auto root = cache_.Append();
  if (!root.ok()) return root.status();
  TagHeader dir;
  dir.root = kDirectoryRoot;
  dir.key_len = kNameLen;
  dir.options = kOptCompact | kOptCompound | kOptDirectory;
  Status s = WriteHeader(&cache_, 0, dir, true);
  if (!s.ok()) return s;
  directory_ = std::make_unique<TagTree>(&cache_, &free_list_, kDirectoryRoot,
                                         kNameLen, ' ');
  Node leaf;
  leaf.attr = kAttrRoot | kAttrLeaf;
  leaf.key_len = kNameLen;
  leaf.widths = LeafWidthsFor(kNameLen, 1);
  return directory_->WriteNode(kDirectoryRoot, leaf);
}

Result<std::unique_ptr<TagBuilder>> IndexFileImpl::StartTag(
    const TagInfo& info, KeyType type, uint32_t record_count) {
  if (read_only_) return RefuseChange();
  if (Status s = VerifyFreeList(); !s.ok()) return s;
  if (info.name.empty()) return Status::InvalidArgument("tag name is empty");
  if (info.key_len == 0 || info.key_len > kMaxKeyLen) {
    return Status::InvalidArgument("key length must be 1 to 240 bytes");
  }
  if (info.key_expr.empty() ||
      info.key_expr.size() + info.for_expr.size() > 510 ||
      info.key_expr.find('\0') != std::string::npos ||
      info.for_expr.find('\0') != std::string::npos) {
    return Status::InvalidArgument(
        "key and FOR expressions must fit in 510 bytes");
  }
  if (int n = FindTag(info.name)) {
    Status s = DropTag(n);
    if (!s.ok()) return s;
  }
  TagInfo normalized = info;
  normalized.name = DirectoryKey(info.name);
  while (!normalized.name.empty() && normalized.name.back() == ' ')
    normalized.name.pop_back();
  return std::unique_ptr<TagBuilder>(std::make_unique<TagBuilderImpl>(
      this, normalized, type, record_count, options_));
}

Result<int> IndexFileImpl::FinishTag(const TagInfo& info, KeyType type,
                                     uint32_t record_count, KeySorter* sorter,
                                     StagedPages* staged,
                                     uint32_t staged_root) {
  if (FindTag(info.name))
    return Status::InvalidArgument("tag " + info.name + " already exists");
  auto header_off = free_list_.AllocateHeader();
  if (!header_off.ok()) return header_off.status();
  const uint8_t pad = PadByteFor(type);
  // The pages take the same places either way: those the free list hands out
  // next, in the order the loader asks for them.
  auto root = [&]() -> Result<uint32_t> {
    if (staged) return staged->PlaceInFile(&free_list_, &cache_, staged_root);
    FilePageSink pages(&free_list_, &cache_);
    return LoadSortedKeys(*sorter, info, pad, record_count, &pages);
  }();
  if (!root.ok()) return root.status();
  Status s;
  TagHeader h;
  h.root = *root;
  h.key_len = info.key_len;
  h.options = kOptCompact | kOptCompound | (info.unique ? kOptUnique : 0) |
              (info.for_expr.empty() ? 0 : kOptFor);
  h.descending = info.descending;
  h.key_expr = info.key_expr;
  h.for_expr = info.for_expr;
  s = WriteHeader(&cache_, *header_off, h, false);
  if (s.ok()) s = directory_->Insert(DirectoryKey(info.name), *header_off);
  if (!s.ok()) return s;
  Tag tag;
  tag.info = info;
  tag.header_offset = *header_off;
  tag.tree = NewTagTree(h.root, info.key_len, pad);
  tags_.push_back(std::move(tag));
  SortTags();
  return FindTag(info.name);
}

std::unique_ptr<TagTree> IndexFileImpl::NewTagTree(uint32_t root, int key_len,
                                                   uint8_t pad) {
  auto tree =
      std::make_unique<TagTree>(&cache_, &free_list_, root, key_len, pad);
  tree->set_buffered(options_.gather_inserts);
  return tree;
}

void IndexFileImpl::SortTags() {
  std::sort(tags_.begin(), tags_.end(), [](const Tag& a, const Tag& b) {
    return a.header_offset < b.header_offset;
  });
}

Status IndexFileImpl::DropTag(int n) {
  Tag& tag = tags_[n - 1];
  std::vector<uint32_t> pages;
  tag.tree->DiscardPending();
  Status s = tag.tree->CollectPages(&pages);
  if (!s.ok()) return s;
  s = directory_->Delete(DirectoryKey(tag.info.name), tag.header_offset);
  if (!s.ok()) return s;
  pages.push_back(tag.header_offset);
  pages.push_back(tag.header_offset + kPageSize);
  for (uint32_t page : pages) {
    s = free_list_.Free(page);
    if (!s.ok()) return s;
  }
  tags_.erase(tags_.begin() + (n - 1));
  return Status::OK();
}

Status IndexFileImpl::Insert(int n, std::string_view key, uint32_t recno) {
  if (read_only_) return RefuseChange();
  if (n < 1 || n > tag_count()) return Status::InvalidArgument("no such tag");
  if (Status s = VerifyFreeList(); !s.ok()) return s;
  Tag& tag = tags_[n - 1];
  if (tag.info.unique) {
    auto cursor = tag.tree->NewCursor();
    Status s = cursor->Seek(key);
    if (!s.ok()) return s;
    if (cursor->valid() && cursor->key() == key) return Status::OK();
  }
  return tag.tree->Insert(key, recno);
}

Status IndexFileImpl::Delete(int n, std::string_view key, uint32_t recno) {
  if (read_only_) return RefuseChange();
  if (n < 1 || n > tag_count()) return Status::InvalidArgument("no such tag");
  if (Status s = VerifyFreeList(); !s.ok()) return s;
  return tags_[n - 1].tree->Delete(key, recno);
}

}  // namespace

Result<std::unique_ptr<IndexFile>> IndexFile::Open(
    platform::FileSystem& fs, const std::string& path,
    const IndexOptions& options) {
  // As a table opens: reading and writing, or reading only when the file may
  // not be written (read-only, or no write permission for us).
  bool read_only = options.read_only;
  auto file = platform::OpenForUpdateOrRead(fs, path, &read_only);
  if (!file.ok()) return file.status();
  auto size = (*file)->Size();
  if (!size.ok()) return size.status().WithContext(": " + path);
  if (*size < 3 * kPageSize || *size % kPageSize != 0 ||
      *size > 0xFFFFFE00ull) {
    return Status::Corruption(
        "index file size is not a whole number of pages: " + path);
  }
  auto impl = std::make_unique<IndexFileImpl>(std::move(*file), *size, options,
                                              read_only);
  Status s = impl->Load();
  if (!s.ok()) return s.WithContext(": " + path);
  return std::unique_ptr<IndexFile>(std::move(impl));
}

Result<std::unique_ptr<IndexFile>> IndexFile::Create(
    platform::FileSystem& fs, const std::string& path,
    const IndexOptions& options) {
  auto file = fs.Create(path);
  if (!file.ok()) return file.status();
  auto impl = std::make_unique<IndexFileImpl>(std::move(*file), 0, options,
                                              /*read_only=*/false);
  Status s = impl->Initialize();
  if (s.ok()) s = impl->Flush();
  if (!s.ok()) return s;
  return std::unique_ptr<IndexFile>(std::move(impl));
}

Result<std::unique_ptr<IndexFile>> IndexFile::Open(platform::FileSystem& fs,
                                                   const std::string& path) {
  return Open(fs, path, IndexOptions());
}

Result<std::unique_ptr<IndexFile>> IndexFile::Create(platform::FileSystem& fs,
                                                     const std::string& path) {
  return Create(fs, path, IndexOptions());
}

}  // namespace pamiro::cdx
