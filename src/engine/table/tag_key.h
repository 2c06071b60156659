// One open tag of a table's compound index as the table layer sees it: its
// header facts, its compiled key expression and FOR condition, and the key
// type found by evaluating the key on a blank record. MakeKey turns a key
// value into the bytes the index layer stores.
#pragma once

#include <optional>
#include <string>

#include "common/status.h"
#include "engine/cdx/index_file.h"
#include "engine/dbf/field_def.h"
#include "engine/expr/expression.h"

namespace pamiro::engine {

inline constexpr uint16_t kMaxKeyLength = 240;

struct TagKey {
  cdx::TagInfo info;
  cdx::KeyType type = cdx::KeyType::kCharacter;
  std::optional<Expression> key;
  std::optional<Expression> condition;  // FOR; empty when none
  // A character key that only joins fields: its bytes made without the
  // evaluator, the same as it gives.
  std::optional<FieldConcatenation> joined_fields;

  // The key bytes of the record in ctx. REQUIRES: key has a value.
  void Make(const EvalContext& ctx, std::string* out);
  // True when the record belongs in the tag (no FOR condition, or it holds).
  bool Includes(const EvalContext& ctx) {
    return !condition || condition->Test(ctx);
  }
};

// Compiles a tag's key and FOR expressions for `layout` and finds its key type
// and (for character keys) its length on `blank_record`. InvalidArgument for an
// expression that does not compile, a FOR that is not logical, or a character
// key that is empty or longer than 240 bytes.
Result<TagKey> CompileTagKey(const cdx::TagInfo& info, const DbfLayout& layout,
                             const std::string& blank_record);

// Key bytes of a value: character values cut or padded with blanks to
// key_len, dates and numbers through the key codecs, logicals 'T' / 'F'.
void EncodeKeyValue(const Value& v, cdx::KeyType type, uint16_t key_len,
                    std::string* out);

}  // namespace pamiro::engine
