// Tag keys: the key type is decided by evaluating the key expression on a
// blank record, as the family's engines do when a tag is created.
#include "engine/table/tag_key.h"

#include "engine/cdx/key_codec.h"

namespace pamiro::engine {

void EncodeKeyValue(const Value& v, cdx::KeyType type, uint16_t key_len,
                    std::string* out) {
  switch (type) {
    case cdx::KeyType::kCharacter:
      // Each character key gets exactly key_len bytes: with key_len 5, "ABCDEFG" becomes "ABCDE"
      // and "AB" gains three blanks.
      out->assign(v.text().substr(0, key_len));
      out->resize(key_len, ' ');
      break;
    case cdx::KeyType::kDate:
      *out = cdx::EncodeDateKey(v.date);
      break;
    case cdx::KeyType::kNumeric:
      *out = cdx::EncodeNumericKey(v.num);
      break;
    case cdx::KeyType::kLogical:
      out->assign(1, v.logical ? 'T' : 'F');
      break;
  }
}

void TagKey::Make(const EvalContext& ctx, std::string* out) {
  if (joined_fields) {
    // Write fills a buffer it is handed, so out must have its full length first.
    out->resize(info.key_len);
    joined_fields->Write(ctx.record, out->data(), out->size());
    return;
  }
  EncodeKeyValue(key->EvaluateInPlace(ctx), type, info.key_len, out);
}

Result<TagKey> CompileTagKey(const cdx::TagInfo& info, const DbfLayout& layout,
                             const std::string& blank_record) {
  TagKey tag;
  tag.info = info;
  auto key = Expression::Compile(info.key_expr, &layout);
  if (!key.ok())
    return Status::InvalidArgument("tag " + info.name + ": " +
                                   key.status().message());
  tag.key.emplace(std::move(*key));
  if (!info.for_expr.empty()) {
    auto cond = Expression::Compile(info.for_expr, &layout);
    if (!cond.ok())
      return Status::InvalidArgument("tag " + info.name +
                                     " FOR: " + cond.status().message());
    // A condition of another type is refused here, before Includes can ever test a record with it.
    if (cond->type() != ValueType::kLogical)
      return Status::InvalidArgument("tag " + info.name +
                                     ": the FOR condition is not logical");
    tag.condition.emplace(std::move(*cond));
  }
  EvalContext blank{blank_record.data(), 0, false};
  const Value& v = tag.key->Evaluate(blank);
  switch (v.type) {
    case ValueType::kChar:
      tag.type = cdx::KeyType::kCharacter;
      // The checks read str, not text(), so they rely on Evaluate returning an owned value; a
      // borrowed one could look empty. An expression that trims all its blanks away is refused
      // here.
      if (v.str.empty())
        return Status::InvalidArgument("tag " + info.name +
                                       ": the key is empty on a blank record");
      if (v.str.size() > kMaxKeyLength)
        return Status::InvalidArgument("tag " + info.name +
                                       ": the key is too long");
      // Only a key_len of 0 is filled in, so a key of 15 blanks gives 15. A length already set
      // stands, even if the blank key's differs, and keys are cut or padded to it. The limit
      // checked above keeps the cast from losing bits.
      if (tag.info.key_len == 0) tag.info.key_len = uint16_t(v.str.size());
      // Stays without a value unless the key merely joins fields; Make then goes through the
      // evaluator.
      tag.joined_fields = tag.key->AsFieldConcatenation();
      break;
    case ValueType::kDate:
      tag.type = cdx::KeyType::kDate;
      if (tag.info.key_len == 0) tag.info.key_len = 8;
      break;
    case ValueType::kNumeric:
      tag.type = cdx::KeyType::kNumeric;
      if (tag.info.key_len == 0) tag.info.key_len = 8;
      break;
    case ValueType::kLogical:
      tag.type = cdx::KeyType::kLogical;
      // One byte, matching the single 'T' or 'F' that EncodeKeyValue writes.
      if (tag.info.key_len == 0) tag.info.key_len = 1;
      break;
  }
  return tag;
}

}  // namespace pamiro::engine
