// The quick deflate: a greedy search of four-byte matches through one hash
// table, written with the fixed codes of the deflate format; a piece that the
// codes would grow goes out as stored blocks instead.
#include "zip/quick_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace pamiro::zip {
namespace {

constexpr size_t kWindow = size_t(1) << 15;  // deflate's reach back
constexpr size_t kMinMatch = 4;              // what the search looks for
constexpr size_t kMaxMatch = 258;            // the longest deflate codes
constexpr int kHashBits = 15;
constexpr size_t kStoredMax = 65535;  // bytes of a stored block at most

// A code of the fixed tables, its bits in the order they are written (deflate
// writes Huffman codes from their first bit), with any extra bits above them.
struct Code {
  uint32_t bits = 0;
  uint32_t length = 0;
};

uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

// The fixed literal/length code of symbol s (0..287).
Code FixedLiteral(int s) {
  if (s < 144) return {Reversed(0x30 + s, 8), 8};
  if (s < 256) return {Reversed(0x190 + (s - 144), 9), 9};
  if (s < 280) return {Reversed(s - 256, 7), 7};
  return {Reversed(0xC0 + (s - 280), 8), 8};
}

struct Tables {
  std::array<Code, 256> literal;
  std::array<Code, kMaxMatch + 1> length;  // code and extra bits, by length
  Code end_of_block;
  std::array<uint32_t, 30> distance;  // the 5-bit codes, in writing order
  Tables() {
    for (int s = 0; s < 256; ++s) literal[s] = FixedLiteral(s);
    for (uint32_t d = 0; d < 30; ++d) distance[d] = Reversed(d, 5);
    end_of_block = FixedLiteral(256);
    // Length codes 257..284 cover 3..257 in runs of 2^extra; 285 is 258.
    int length_base = 3;
    for (int code = 257; code < 285; ++code) {
      const int extra = code < 265 ? 0 : (code - 261) / 4;
      for (int e = 0; e < (1 << extra); ++e) {
        const Code c = FixedLiteral(code);
        length[size_t(length_base + e)] = {c.bits | uint32_t(e) << c.length,
                                           c.length + uint32_t(extra)};
      }
      length_base += 1 << extra;
    }
    length[kMaxMatch] = FixedLiteral(285);
  }
};

const Tables& FixedTables() {
  static const Tables tables;
  return tables;
}

// The fixed distance code of distance d (1..32768) with its extra bits.
Code DistanceCode(const Tables& t, uint32_t d) {
  const uint32_t x = d - 1;
  if (x < 4) return {t.distance[x], 5};
  int top = 31 - __builtin_clz(x);  // x >= 4, so top >= 2
  const uint32_t extra = uint32_t(top - 1);
  const uint32_t code = uint32_t(2 * top) + ((x >> (top - 1)) & 1u);
  return {t.distance[code] | (x & ((1u << extra) - 1)) << 5, 5 + extra};
}

// Writes bits from the lowest up into a buffer sized in advance.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : at_(out) {}
  // REQUIRES: n <= 32.
  void Put(uint64_t bits, uint32_t n) {
    acc_ |= bits << filled_;
    filled_ += n;
    if (filled_ >= 32) {
      const uint32_t low = uint32_t(acc_);
      at_[0] = uint8_t(low), at_[1] = uint8_t(low >> 8),
      at_[2] = uint8_t(low >> 16), at_[3] = uint8_t(low >> 24);
      at_ += 4;
      acc_ >>= 32;
      filled_ -= 32;
    }
  }
  // Pads with zero bits to the next byte boundary and writes what is held.
  void Align() {
    while (filled_ > 0) {
      *at_++ = uint8_t(acc_);
      acc_ >>= 8;
      filled_ = filled_ >= 8 ? filled_ - 8 : 0;
    }
    acc_ = 0;
  }
  void Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) *at_++ = b;
  }
  uint8_t* at() const { return at_; }

 private:
  uint8_t* at_;
  uint64_t acc_ = 0;
  uint32_t filled_ = 0;
};

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t HashOf(uint32_t four) {
  return (four * 2654435761u) >> (32 - kHashBits);
}

// The length of the common run of a and b, at most `limit` bytes.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + size_t(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The hash table of the match search, primed with the (at most 32 KiB of)
// bytes before `start`: for each hash, the position + 1 of the last place its
// four bytes were seen, 0 for none.
std::vector<uint32_t> PrimedHashTable(const uint8_t* in, size_t start) {
  std::vector<uint32_t> table(size_t(1) << kHashBits, 0);
  const size_t reach = std::min(start, kWindow);
  for (size_t p = start - reach; p + kMinMatch <= start; ++p)
    table[HashOf(Load32(in + p))] = uint32_t(p + 1);
  return table;
}

// Writes in[start, end) as the fixed codes' literals and matches, found
// greedily with one candidate per position.
void PutLiteralsAndMatches(const Tables& t, const uint8_t* in, size_t start,
                           size_t end, std::vector<uint32_t>& table,
                           BitWriter& w) {
  size_t pos = start;
  size_t literals = start;  // the first byte not yet written
  auto flush_literals = [&](size_t upto) {
    for (; literals < upto; ++literals) {
      const Code& c = t.literal[in[literals]];
      w.Put(c.bits, c.length);
    }
  };
  while (pos + kMinMatch <= end) {
    const uint32_t four = Load32(in + pos);
    uint32_t& slot = table[HashOf(four)];
    const size_t candidate = slot;  // position + 1
    slot = uint32_t(pos + 1);
    if (candidate == 0 || pos - (candidate - 1) > kWindow ||
        Load32(in + candidate - 1) != four) {
      // Unpacked bytes: step further the longer nothing matches.
      pos += 1 + ((pos - literals) >> 7);
      continue;
    }
    const size_t from = candidate - 1;
    const size_t length =
        kMinMatch + MatchLength(in + pos + kMinMatch, in + from + kMinMatch,
                                std::min(kMaxMatch, end - pos) - kMinMatch);
    flush_literals(pos);
    const Code& lc = t.length[length];
    const Code dc = DistanceCode(t, uint32_t(pos - from));
    w.Put(lc.bits, lc.length);
    w.Put(dc.bits, dc.length);
    pos += length;
    literals = pos;
    // The match's last place, so a run that goes on is found again.
    if (pos + kMinMatch <= end)
      table[HashOf(Load32(in + pos - 1))] = uint32_t(pos);
  }
  flush_literals(end);
}

// Ends the fixed-code block; unless `last`, adds the sync flush (an empty
// stored block) that leaves the stream on a byte boundary.
void EndBlock(const Tables& t, bool last, BitWriter& w) {
  w.Put(t.end_of_block.bits, t.end_of_block.length);
  if (!last) {
    w.Put(0, 3);  // an empty stored block: BFINAL 0, BTYPE 00
    w.Align();
    w.Bytes({0x00, 0x00, 0xFF, 0xFF});
  } else {
    w.Align();
  }
}

// The bytes n bytes take as stored blocks: five of header per block.
size_t StoredSize(size_t n) {
  const size_t blocks = std::max<size_t>(1, (n + kStoredMax - 1) / kStoredMax);
  return n + 5 * blocks;
}

// Appends in[start, end) to *out as stored blocks. They start and end on byte
// boundaries, like the piece.
void PutStored(const uint8_t* in, size_t start, size_t end, bool last,
               std::vector<uint8_t>* out) {
  size_t at = start;
  do {
    const size_t len = std::min(kStoredMax, end - at);
    const bool final_block = last && at + len == end;
    out->insert(out->end(),
                {uint8_t(final_block ? 1 : 0), uint8_t(len), uint8_t(len >> 8),
                 uint8_t(~len), uint8_t(~len >> 8)});
    out->insert(out->end(), in + at, in + at + len);
    at += len;
  } while (at < end);
}

}  // namespace

void QuickDeflate(const uint8_t* in, size_t start, size_t end, bool last,
                  std::vector<uint8_t>* out) {
  const Tables& t = FixedTables();
  // A literal takes at most nine bits and a match fewer than the literals it
  // stands for; the headers, the end code and the flush fit in the rest.
  const size_t before = out->size();
  out->resize(before + (end - start) * 9 / 8 + 64);
  BitWriter w(out->data() + before);
  w.Put(last ? 1 : 0, 1);  // BFINAL
  w.Put(1, 2);             // BTYPE 01: the fixed codes
  std::vector<uint32_t> table = PrimedHashTable(in, start);
  PutLiteralsAndMatches(t, in, start, end, table, w);
  EndBlock(t, last, w);
  const size_t made = size_t(w.at() - (out->data() + before));
  if (made <= StoredSize(end - start)) {
    out->resize(before + made);
    return;
  }
  // Bytes that do not pack: stored blocks cost less than the fixed codes'
  // literals.
  out->resize(before);
  PutStored(in, start, end, last, out);
}

}  // namespace pamiro::zip
