/*
 * Checks single-block TEA encryption in place against fixed ciphertexts, then decrypts back to the
 * starting bytes. Blocks and keys are byte arrays, but the counts passed beside them are in 32-bit
 * words: 2 for a block, 4 for a key. Calls with other counts or a null pointer must leave the
 * buffer as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "UAL/Tea.h"

namespace {

// Stores the low byte first on any host, so 0x41ea3a0a becomes 0a 3a ea 41.
void PutLE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Tea, PublishedVectorAndRoundTrip) {
  // The reference vector: an all-zero block under an all-zero key.
  uint8_t block[8] = {};
  const uint8_t zeroKey[16] = {};
  SE_CYP_TeaEncrypt(block, 2, zeroKey, 4);
  uint8_t expected[8];
  PutLE(expected, 0x41ea3a0a);
  PutLE(expected + 4, 0x94baa940);
  EXPECT_EQ(std::memcmp(block, expected, 8), 0);
  SE_CYP_TeaDecrypt(block, 2, zeroKey, 4);
  EXPECT_EQ(std::memcmp(block, "\0\0\0\0\0\0\0\0", 8), 0);

  // Words are the caller's bytes read little-endian.
  uint8_t key[16];
  const uint32_t keyWords[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
  for (int i = 0; i < 4; ++i) PutLE(key + 4 * i, keyWords[i]);
  uint8_t b2[8], plain[8];
  PutLE(plain, 0x01234567);
  PutLE(plain + 4, 0x89abcdef);
  std::memcpy(b2, plain, 8);
  SE_CYP_TeaEncrypt(b2, 2, key, 4);
  PutLE(expected, 0x17b5ba51);
  PutLE(expected + 4, 0x98581091);
  EXPECT_EQ(std::memcmp(b2, expected, 8), 0);
  SE_CYP_TeaDecrypt(b2, 2, key, 4);
  EXPECT_EQ(std::memcmp(b2, plain, 8), 0);
}

TEST(Tea, WrongCountsOrNullsDoNothing) {
  const uint8_t key[16] = {1};
  // Twelve bytes cover the three words named by the first refused call, so a write to the third
  // word would show in the final comparison.
  uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t before[12];
  std::memcpy(before, block, 12);
  SE_CYP_TeaEncrypt(block, 3, key, 4);
  SE_CYP_TeaEncrypt(block, 2, key, 3);
  SE_CYP_TeaEncrypt(block, 2, nullptr, 4);
  SE_CYP_TeaDecrypt(block, 1, key, 4);
  SE_CYP_TeaEncrypt(nullptr, 2, key, 4);
  EXPECT_EQ(std::memcmp(block, before, 12), 0);
}

}  // namespace
