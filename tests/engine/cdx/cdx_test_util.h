// Helpers shared by the index tests: fixture paths and facts, hex, reading a
// whole tag through a cursor, and an independent walk of a file's pages that
// checks every tree rule a writer must keep.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "engine/cdx/index_file.h"
#include "engine/cdx/node.h"
#include "engine/cdx/tag_header.h"
#include "support/hex.h"
#include "support/json_value.h"
#include "support/reference_facts.h"
#include "support/temp_dir.h"

namespace pamiro::cdx::testing {

using Entry = std::pair<std::string, uint32_t>;

using pamiro::testing::FixturePath;

inline const pamiro::testing::JsonValue& Facts() {
  return pamiro::testing::ReferenceFacts();
}

using pamiro::testing::FromHex;
using pamiro::testing::ToHex;

inline KeyType KeyTypeFromLetter(const std::string& t) {
  return t == "D"   ? KeyType::kDate
         : t == "N" ? KeyType::kNumeric
                    : KeyType::kCharacter;
}

// Every entry of tag n in stored order. Stops at the first error.
inline Status ReadTag(IndexFile& index, int n, std::vector<Entry>* out) {
  auto cursor = index.NewCursor(n);
  Status s;
  for (s = cursor->First(); s.ok() && cursor->valid(); s = cursor->Next()) {
    out->emplace_back(std::string(cursor->key()), cursor->recno());
  }
  return s;
}

// The record count stored in a DBF header.
inline uint32_t DbfRecordCount(const std::string& path) {
  std::string bytes = pamiro::testing::ReadFile(path);
  if (bytes.size() < 8) return 0;
  return DecodeLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4);
}

// Walks every tree of an index file image level by level and checks: file size
// in pages, each page used once, leaves all at one depth, doubly linked levels
// with -1 at both ends, the root bit only on roots, interior entries equal to
// their child's last entry, strictly increasing entries along the leaves, and
// each leaf's bytes exactly as the encoder writes them (widths, free field,
// maximal trail and dup counts, zero gap). Returns "" or the first fault.
// `pads` gives the pad byte of each tag by name (blank when missing). The tags'
// entries in leaf order are stored in *entries when given.
inline std::string CheckIndexImage(
    const std::string& image, const std::map<std::string, uint8_t>& pads,
    std::map<std::string, std::vector<Entry>>* entries = nullptr) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(image.data());
  const uint64_t size = image.size();
  if (size % kPageSize != 0 || size < 3 * kPageSize)
    return "file size is not whole pages";
  std::set<uint32_t> used;
  auto walk = [&](uint32_t root, int key_len, uint8_t pad,
                  std::vector<Entry>* out) -> std::string {
    std::vector<uint32_t> level{root};
    std::vector<Entry> parents;  // each node's entry in its parent
    Entry prev;
    bool have_prev = false;
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth > 64) return "tree too deep";
      std::vector<uint32_t> next;
      std::vector<Entry> next_parents;
      bool leaf_level = false;
      for (size_t i = 0; i < level.size(); ++i) {
        uint32_t off = level[i];
        std::string where = " at page " + std::to_string(off);
        if (off % kPageSize || off + kPageSize > size)
          return "pointer out of range" + where;
        if (!used.insert(off).second) return "page used twice" + where;
        Node node;
        Status s = DecodeNode(base + off, key_len, pad, size, &node);
        if (!s.ok()) return s.message() + where;
        if (node.is_root() != (depth == 0)) return "root bit wrong" + where;
        if (node.left != (i == 0 ? kNoPage : level[i - 1]))
          return "left link wrong" + where;
        if (node.right != (i + 1 == level.size() ? kNoPage : level[i + 1]))
          return "right link wrong" + where;
        if (i > 0 && node.is_leaf() != leaf_level)
          return "leaves at different depths" + where;
        leaf_level = node.is_leaf();
        uint8_t page[kPageSize];
        if (!EncodeNode(node, pad, page))
          return "node does not re-encode" + where;
        size_t compare = node.is_leaf()
                             ? kPageSize
                             : kNodeHeaderSize + node.count() * (key_len + 8);
        if (std::memcmp(page, base + off, compare) != 0)
          return "node bytes differ from their encoding" + where;
        if (depth > 0) {
          if (node.count() == 0) return "empty non-root node" + where;
          Entry last{std::string(node.key(node.count() - 1)),
                     node.recnos.back()};
          if (last != parents[i])
            return "parent entry is not the child's last key" + where;
        }
        for (size_t k = 0; k < node.count(); ++k) {
          Entry e{std::string(node.key(k)), node.recnos[k]};
          if (node.is_leaf()) {
            if (have_prev &&
                CompareEntry(prev.first, prev.second, e.first, e.second) >= 0) {
              return "leaf entries out of order" + where;
            }
            prev = e;
            have_prev = true;
            if (out) out->push_back(e);
          } else {
            next.push_back(node.children[k]);
            next_parents.push_back(e);
          }
        }
      }
      level = std::move(next);
      parents = std::move(next_parents);
    }
    return "";
  };
  TagHeader dir;
  if (!DecodeTagHeader(base, &dir).ok()) return "directory header unreadable";
  used.insert(0);
  used.insert(kPageSize);
  std::vector<Entry> tags;
  std::string err = walk(dir.root, 10, ' ', &tags);
  if (!err.empty()) return "directory: " + err;
  for (const Entry& t : tags) {
    std::string name = t.first.substr(0, t.first.find_last_not_of(' ') + 1);
    uint32_t off = t.second;
    if (off % kPageSize || off + 2 * kPageSize > size)
      return "tag header out of range: " + name;
    if (!used.insert(off).second || !used.insert(off + kPageSize).second)
      return "tag header page used twice: " + name;
    TagHeader h;
    if (!DecodeTagHeader(base + off, &h).ok())
      return "tag header unreadable: " + name;
    auto pad = pads.find(name);
    std::vector<Entry> keys;
    err = walk(h.root, h.key_len, pad == pads.end() ? ' ' : pad->second, &keys);
    if (!err.empty()) return name + ": " + err;
    if (entries) (*entries)[name] = std::move(keys);
  }
  // Free pages: each once, not in use, zero after the link.
  uint32_t free = DecodeLE32(base + 4);
  while (free != 0 && free != kNoPage) {
    if (free % kPageSize || free + kPageSize > size)
      return "free list out of range";
    if (!used.insert(free).second)
      return "free page " + std::to_string(free) + " also in use";
    for (size_t i = 4; i < kPageSize; ++i) {
      if (base[free + i])
        return "free page " + std::to_string(free) + " not cleared";
    }
    free = DecodeLE32(base + free);
  }
  if (used.size() != size / kPageSize) return "pages neither used nor free";
  return "";
}

}  // namespace pamiro::cdx::testing
