// Where every field of an index file's pages lies: the 512-byte tree nodes
// and the 1024-byte tag headers. Offsets count from the start of the page or
// header; integers are little-endian unless a table says BE.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pamiro::cdx {

inline constexpr uint32_t kPageSize = 512;
// A page pointer that points nowhere (a missing sibling, for one).
inline constexpr uint32_t kNoPage = 0xFFFFFFFF;

// clang-format off
//
// Node page, both kinds:
//   off  size  field
//     0     2  attributes: bit 0 root, bit 1 leaf
//     2     2  key count
//     4     4  left sibling on the same level, -1 for none
//     8     4  right sibling on the same level, -1 for none
//
// Interior node: entries of key_len + 8 bytes from offset 12, no gaps.
//   off in entry  size     field
//   0             key_len  the full key, padded with the pad byte
//   key_len       4        record number of that key (BE)
//   key_len + 4   4        offset of the child node (BE)
//
// Leaf node, after the node header:
//    12     2  free bytes between the last entry and the first key byte
//    14     4  record-number mask (2^rec bits - 1)
//    18     1  duplicate-count mask (2^dup bits - 1)
//    19     1  trailing-count mask (2^trail bits - 1)
//    20     1  record-number bits
//    21     1  duplicate-count bits
//    22     1  trailing-count bits
//    23     1  entry bytes E (the three widths add up to 8 * E)
//    24   E*n  the entries in key order; each is one little-endian number:
//              record in the low bits, then duplicate count, then trailing
//              count in the top bits
//     ..       zero bytes
//   ..511      the stored key bytes, the first key's at the end of the page,
//              each next key's just before them
//
// clang-format on
inline constexpr int kNodeAttrOffset = 0;   // uint16
inline constexpr int kNodeCountOffset = 2;  // uint16
inline constexpr int kNodeLeftOffset = 4;   // uint32
inline constexpr int kNodeRightOffset = 8;  // uint32
inline constexpr int kNodeHeaderSize = 12;
// Interior entries follow the node header directly.
inline constexpr int kInteriorEntriesOffset = kNodeHeaderSize;
// An interior entry's bytes after its key: the record number (BE32), then
// the child's offset (BE32).
inline constexpr int kInteriorRecordBytes = 4;
inline constexpr int kInteriorLinkBytes = 8;
// Where interior entry i of a tree with keys of key_len bytes starts.
inline constexpr size_t InteriorEntryOffset(size_t i, int key_len) {
  return kInteriorEntriesOffset + i * (size_t(key_len) + kInteriorLinkBytes);
}
inline constexpr int kLeafFreeOffset = 12;        // uint16
inline constexpr int kLeafRecMaskOffset = 14;     // uint32
inline constexpr int kLeafDupMaskOffset = 18;     // byte
inline constexpr int kLeafTrailMaskOffset = 19;   // byte
inline constexpr int kLeafRecBitsOffset = 20;     // byte
inline constexpr int kLeafDupBitsOffset = 21;     // byte
inline constexpr int kLeafTrailBitsOffset = 22;   // byte
inline constexpr int kLeafEntryBytesOffset = 23;  // byte
inline constexpr int kLeafHeaderSize = 24;
inline constexpr int kLeafEntriesOffset = kLeafHeaderSize;

// clang-format off
//
// Tag header, 1024 bytes: the same layout for the tag directory at offset 0
// and for every tag.
//   off  size  field
//     0     4  offset of the root node
//     4     4  head of the free-page list (directory header only; 0 or -1
//              for none)
//     8     4  update counter (BE); this engine leaves it 0
//    12     2  key length
//    14     1  options: 0x01 unique, 0x08 FOR, 0x20 compact, 0x40 compound,
//              0x80 directory
//    15     1  signature, 0x01
//    16     2  header size, 0x0400
//    18     2  page size, 0x0200
//    20     4  "RCHB" (directory header only): 16-19 hold the sizes
//    24   478  zero
//   502     2  0 ascending, 1 descending
//   504     2  position of the FOR expression in the pool
//   506     2  FOR expression length, NUL included (1 when none)
//   508     2  position of the key expression in the pool
//   510     2  key expression length, NUL included
//   512   512  expression pool: key expression, NUL, FOR expression, NUL
//
// clang-format on
inline constexpr uint32_t kTagHeaderSize = 1024;
inline constexpr int kTagRootOffset = 0;          // uint32
inline constexpr int kTagFreeHeadOffset = 4;      // uint32
inline constexpr int kTagCounterOffset = 8;       // uint32, BE
inline constexpr int kTagKeyLenOffset = 12;       // uint16
inline constexpr int kTagOptionsOffset = 14;      // byte
inline constexpr int kTagSignatureOffset = 15;    // byte
inline constexpr int kTagHeaderSizeOffset = 16;   // uint16
inline constexpr int kTagPageSizeOffset = 18;     // uint16
inline constexpr int kTagMarkerOffset = 20;       // 4 bytes
inline constexpr int kTagDescendingOffset = 502;  // uint16
inline constexpr int kTagForPosOffset = 504;      // uint16
inline constexpr int kTagForLenOffset = 506;      // uint16
inline constexpr int kTagKeyExprPosOffset = 508;  // uint16
inline constexpr int kTagKeyExprLenOffset = 510;  // uint16
inline constexpr int kTagPoolOffset = 512;
inline constexpr int kTagPoolSize = 512;
inline constexpr uint8_t kTagSignature = 0x01;
inline constexpr char kDirectoryMarker[4] = {'R', 'C', 'H', 'B'};

// A free page holds the offset of the next free page in its first 4 bytes.
inline constexpr int kFreeNextOffset = 0;  // uint32

// True when `offset` names a whole page inside a file of `file_size` bytes.
inline bool PageInFile(uint32_t offset, uint64_t file_size) {
  return offset % kPageSize == 0 && uint64_t(offset) + kPageSize <= file_size;
}

}  // namespace pamiro::cdx
