// Tag header decoding and encoding. The expression positions are honoured when
// set; a header that leaves both at 0 gets its FOR expression right after the
// key expression's NUL, as other readers do.
#include "engine/cdx/tag_header.h"

#include <cstring>

#include "common/coding.h"
#include "engine/cdx/node.h"

namespace pamiro::cdx {
namespace {

// The NUL-terminated text at [pos, pos + len) of the pool, or false.
bool PoolText(const uint8_t* pool, uint32_t pos, uint32_t len,
              std::string* out) {
  if (len == 0 || pos + len > uint32_t(kTagPoolSize)) return false;
  const uint8_t* p = pool + pos;
  const void* nul = std::memchr(p, 0, len);
  size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : len;
  out->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

}  // namespace

Status DecodeTagHeader(const uint8_t* b, TagHeader* out) {
  out->root = DecodeLE32(b + kTagRootOffset);
  out->free_head = DecodeLE32(b + kTagFreeHeadOffset);
  out->key_len = DecodeLE16(b + kTagKeyLenOffset);
  out->options = b[kTagOptionsOffset];
  out->descending = DecodeLE16(b + kTagDescendingOffset) != 0;
  if (out->key_len == 0 || out->key_len > kMaxKeyLen) {
    return Status::Corruption("tag header key length out of range");
  }
  uint32_t for_pos = DecodeLE16(b + kTagForPosOffset);
  uint32_t for_len = DecodeLE16(b + kTagForLenOffset);
  uint32_t key_pos = DecodeLE16(b + kTagKeyExprPosOffset);
  uint32_t key_len = DecodeLE16(b + kTagKeyExprLenOffset);
  if (for_pos == 0 && key_pos == 0) for_pos = key_len;
  const uint8_t* pool = b + kTagPoolOffset;
  if (!PoolText(pool, key_pos, key_len, &out->key_expr)) {
    return Status::Corruption("tag header key expression outside its pool");
  }
  out->for_expr.clear();
  if (for_len > 1 && !PoolText(pool, for_pos, for_len, &out->for_expr)) {
    return Status::Corruption("tag header FOR expression outside its pool");
  }
  return Status::OK();
}

void EncodeTagHeader(const TagHeader& h, bool directory, uint8_t* b) {
  std::memset(b, 0, kTagHeaderSize);
  EncodeLE32(b + kTagRootOffset, h.root);
  EncodeLE32(b + kTagFreeHeadOffset, directory ? h.free_head : 0);
  EncodeLE16(b + kTagKeyLenOffset, h.key_len);
  b[kTagOptionsOffset] = h.options;
  b[kTagSignatureOffset] = kTagSignature;
  EncodeLE16(b + kTagHeaderSizeOffset, uint16_t(kTagHeaderSize));
  EncodeLE16(b + kTagPageSizeOffset, uint16_t(kPageSize));
  if (directory) {
    std::memcpy(b + kTagMarkerOffset, kDirectoryMarker,
                sizeof kDirectoryMarker);
  }
  EncodeLE16(b + kTagDescendingOffset, h.descending ? 1 : 0);
  // The key expression at the start of the pool, the FOR expression right
  // after its NUL.
  const uint16_t key_size = uint16_t(h.key_expr.size() + 1);
  EncodeLE16(b + kTagForPosOffset, key_size);
  EncodeLE16(b + kTagForLenOffset, uint16_t(h.for_expr.size() + 1));
  EncodeLE16(b + kTagKeyExprPosOffset, 0);
  EncodeLE16(b + kTagKeyExprLenOffset, key_size);
  std::memcpy(b + kTagPoolOffset, h.key_expr.data(), h.key_expr.size());
  std::memcpy(b + kTagPoolOffset + key_size, h.for_expr.data(),
              h.for_expr.size());
}

}  // namespace pamiro::cdx
