// Tests of the working key and the record stream cipher against what another
// xBase engine produced: its keystream vectors, its working keys and the first
// record of each table it encrypted. Also the round trip on random bodies and
// the garbage a wrong password must give, which the password test relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/crypt/crypt_test_util.h"

namespace pamiro::crypt {
namespace {

using testing::CryptFacts;
using testing::FixturePath;
using testing::FromHex;
using testing::KeyFromHex;
using testing::ToHex;

std::string Encrypted(const Key& key, std::string bytes) {
  EncryptBytes(key, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

std::string Decrypted(const Key& key, std::string bytes) {
  DecryptBytes(key, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

TEST(CipherVectors, MatchTheOtherEngine) {
  const auto& vectors = CryptFacts()["vectors"];
  ASSERT_GE(vectors.size(), 4u);
  for (const auto& v : vectors.items) {
    SCOPED_TRACE(v["key_hex"].text);
    const Key key = KeyFromHex(v["key_hex"].text);
    EXPECT_EQ(ToHex(Encrypted(key, std::string(32, '\0'))),
              v["zeros32_encrypted_hex"].text);
    const std::string text = FromHex(v["text_hex"].text);
    const std::string cipher = FromHex(v["text_encrypted_hex"].text);
    EXPECT_EQ(ToHex(Encrypted(key, text)), ToHex(cipher));
    EXPECT_EQ(ToHex(Decrypted(key, cipher)), ToHex(text));
  }
}

TEST(CipherVectors, FirstWordsOfTheCheckKey) {
  // Key "ABCDEFGH": words 0x06CF, 0x3A78, 0xB0E7, 0xFFA6, so zero bytes become
  // their low bytes (rotation of zero is zero).
  const Key key{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  EXPECT_EQ(ToHex(Encrypted(key, std::string(4, '\0'))), "cf78e7a6");
}

TEST(DeriveKey, WorkingKeysOfTheFixturePasswords) {
  struct Case {
    std::string password;
    std::string key_hex;
  };
  const std::vector<Case> cases = {
      {"gagyebu7", "a0728a78930241c2"},
      {FromHex("b0a1b0e8bacebaf1b9f8"), "5ab908d032336a61"},  // cp949, 10 bytes
      {"abc", "4fea7f1ce147897d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        ToHex(std::string(
            reinterpret_cast<const char*>(DeriveKey(c.password).data()), 8)),
        c.key_hex);
  }
  for (const auto& f : CryptFacts()["files"].items) {
    SCOPED_TRACE(f["file"].text);
    const Key key = DeriveKey(FromHex(f["password_hex"].text));
    EXPECT_EQ(key, KeyFromHex(f["working_key_hex"].text));
  }
}

TEST(DeriveKey, OnlyTheFirstEightBytesCountAndShortOnesArePaddedWithZero) {
  EXPECT_EQ(DeriveKey("gagyebu7-and-more"), DeriveKey("gagyebu7"));
  EXPECT_EQ(DeriveKey(std::string("abc\0\0", 5)), DeriveKey("abc"));
  EXPECT_NE(DeriveKey("ABC"), DeriveKey("abc"));   // no case folding
  EXPECT_NE(DeriveKey("abc "), DeriveKey("abc"));  // no trimming
}

TEST(CipherFixtures, FirstRecordOfEachEncryptedTable) {
  const std::string plain =
      pamiro::testing::ReadFile(FixturePath("crypt/ledger-plain.dbf"));
  const std::string plain_body = testing::RecordOf(plain, 0).substr(1);
  for (const auto& f : CryptFacts()["files"].items) {
    SCOPED_TRACE(f["file"].text);
    const std::string table =
        pamiro::testing::ReadFile(FixturePath(f["file"].text));
    ASSERT_GT(table.size(), 32u);
    const Key key = DeriveKey(FromHex(f["password_hex"].text));
    const std::string rec = testing::RecordOf(table, 0);
    EXPECT_EQ(rec[0], 'E');
    EXPECT_EQ(ToHex(rec.substr(1)), f["rec1_body_encrypted_hex"].text);
    EXPECT_EQ(ToHex(Decrypted(key, rec.substr(1))), ToHex(plain_body));
    EXPECT_EQ(ToHex(Encrypted(key, plain_body)),
              f["rec1_body_encrypted_hex"].text);
  }
}

TEST(CipherRoundTrip, RandomBodiesAndKeys) {
  std::mt19937 rng(20240816);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t len : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9),
                     size_t(198), size_t(1000), size_t(65534)}) {
    for (int round = 0; round < 4; ++round) {
      Key key;
      for (auto& b : key) b = uint8_t(byte(rng));
      std::string body(len, '\0');
      for (auto& c : body) c = char(byte(rng));
      const std::string cipher = Encrypted(key, body);
      if (len >= 16) {
        EXPECT_NE(cipher, body);
      }
      EXPECT_EQ(Decrypted(key, cipher), body) << "length " << len;
    }
  }
}

// One record as a table stores it: its flag, then the body encrypted only
// under the encrypted flags. The decryption maps 'E' to ' ' and 'D' to '*'
// and leaves any other flag, and that record's body, as they are; 'D' and
// '*' both mark a deleted record.
TEST(DecryptRecord, MapsTheEncryptedFlagsAndLeavesOthers) {
  const Key key = DeriveKey("\xb0\xa1\xb0\xa1pw");
  const std::string body = "2024-07-16 \xc0\xe5\xba\xb8 12,500";
  const struct {
    char stored_flag;
    bool encrypted;
    bool deleted;
    char plain_flag;
  } cases[] = {
      {'E', true, false, ' '},        {'D', true, true, '*'},
      {' ', false, false, ' '},       {'*', false, true, '*'},
      {'e', false, false, 'e'},       {'d', false, false, 'd'},
      {'\x1a', false, false, '\x1a'},
  };
  for (const auto& c : cases) {
    std::string record =
        c.stored_flag + (c.encrypted ? Encrypted(key, body) : body);
    EXPECT_EQ(IsEncryptedFlag(uint8_t(c.stored_flag)), c.encrypted);
    EXPECT_EQ(IsDeletedFlag(uint8_t(c.stored_flag)), c.deleted);
    EXPECT_EQ(DecryptRecord(key, reinterpret_cast<uint8_t*>(record.data()),
                            record.size()),
              c.encrypted)
        << "flag " << int(c.stored_flag);
    EXPECT_EQ(record, c.plain_flag + body) << "flag " << int(c.stored_flag);
  }
  std::string flag_only = "E";
  EXPECT_TRUE(DecryptRecord(key, reinterpret_cast<uint8_t*>(flag_only.data()),
                            flag_only.size()));
  EXPECT_EQ(flag_only, " ");
  EXPECT_FALSE(DecryptRecord(key, nullptr, 0));
}

TEST(CipherVersion, EncryptedAndPlainVersionBytes) {
  struct Case {
    uint8_t version;
    bool encrypted;
    uint8_t plain;
  };
  const std::vector<Case> cases = {
      {0x06, true, 0x03}, {0x86, true, 0x83}, {0xE6, true, 0xE3},
      {0xF6, true, 0xF3}, {0x03, false, 0},   {0x83, false, 0},
      {0xF5, false, 0},   {0x30, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.version));
    EXPECT_EQ(IsEncryptedVersion(c.version), c.encrypted);
    if (c.encrypted) {
      EXPECT_EQ(PlainVersion(c.version), c.plain);
    }
  }
}

// The bytes the password test accepts as readable text in character fields.
bool Readable(uint8_t b) {
  return (b >= 0x20 && b <= 0x82) || (b >= 0xA1 && b <= 0xFE);
}

// The character-field bytes of a record, by the table's descriptors.
std::string CharacterBytes(const std::string& table,
                           const std::string& record) {
  std::string out;
  size_t offset = 1;
  const auto layout = testing::LayoutOf(table);
  for (size_t d = 32; d + 32 <= layout.header_len && table[d] != '\x0D';
       d += 32) {
    const size_t width = uint8_t(table[d + 16]);
    if (table[d + 11] == 'C') out += record.substr(offset, width);
    offset += width;
  }
  return out;
}

TEST(CipherWrongPassword, FirstRecordIsUnreadable) {
  const std::vector<std::string> wrong = {
      "gagyebU7", "GAGYEBU7", "abcd", "x", FromHex("b0a1b0e8bacebaf1"),
      "gagyebu"};
  for (const auto& f : CryptFacts()["files"].items) {
    SCOPED_TRACE(f["file"].text);
    const std::string password = FromHex(f["password_hex"].text);
    const std::string table =
        pamiro::testing::ReadFile(FixturePath(f["file"].text));
    const std::string rec = testing::RecordOf(table, 0);
    auto readable_with = [&](const std::string& pw) {
      const std::string text = CharacterBytes(
          table, rec[0] + Decrypted(DeriveKey(pw), rec.substr(1)));
      EXPECT_GE(text.size(), 100u);
      for (char c : text) {
        if (!Readable(uint8_t(c))) return false;
      }
      return true;
    };
    EXPECT_TRUE(readable_with(password));
    for (const auto& pw : wrong) {
      if (DeriveKey(pw) == DeriveKey(password))
        continue;  // the Korean one's first 8 bytes
      EXPECT_FALSE(readable_with(pw)) << "password hex " << ToHex(pw);
    }
  }
}

TEST(CipherWrongPassword, EighthPasswordByteBarelyCounts) {
  // A weakness of the scheme that callers must know: the eighth key byte only
  // reaches the high byte of the stream words, which the cipher never uses, so
  // a password that differs from the right one in its eighth byte alone
  // derives a key that decrypts the same (unless a carry crosses into the low
  // bytes). Kept for compatibility with the tables of the other engine.
  const Key right = DeriveKey("gagyebu7");
  const Key near = DeriveKey("gagyebu8");
  EXPECT_NE(right, near);
  EXPECT_TRUE(std::equal(right.begin(), right.begin() + 7, near.begin()));
  const std::string table =
      pamiro::testing::ReadFile(FixturePath("crypt/ledger-ascii.dbf"));
  const std::string body = testing::RecordOf(table, 0).substr(1);
  EXPECT_EQ(Decrypted(near, body), Decrypted(right, body));
}

}  // namespace
}  // namespace pamiro::crypt
