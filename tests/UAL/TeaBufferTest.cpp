// The whole-buffer entries give, block for block, what the single-block entries give, for every way a
// length can fall on the groups of blocks they work in (none, one, four, eight, and the ones between), at
// any alignment of the data, and leave the bytes after the last whole block alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "UAL/Tea.h"

namespace {

TEST(TeaBuffer, SameAsBlockByBlock) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x3c * i + 7);
  for (uint32_t offset : {0u, 1u, 3u}) {
    for (uint32_t length = 0; length <= 8 * 19 + 7; ++length) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
      std::vector<uint8_t> plain(offset + length + 8);
      for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 131 + length);

      std::vector<uint8_t> byBlock = plain, whole = plain;
      for (uint32_t off = 0; off + 8 <= length; off += 8) SE_CYP_TeaEncrypt(byBlock.data() + offset + off, 2, key, 4);
      SE_CYP_TeaEncryptBuffer(whole.data() + offset, length, key);
      ASSERT_EQ(whole, byBlock);

      for (uint32_t off = 0; off + 8 <= length; off += 8) SE_CYP_TeaDecrypt(byBlock.data() + offset + off, 2, key, 4);
      SE_CYP_TeaDecryptBuffer(whole.data() + offset, length, key);
      ASSERT_EQ(whole, byBlock);
      ASSERT_EQ(whole, plain);
    }
  }
}

TEST(TeaBuffer, NullsDoNothing) {
  const uint8_t key[16] = {1};
  uint8_t data[16] = {1, 2, 3};
  uint8_t before[16];
  std::memcpy(before, data, sizeof data);
  SE_CYP_TeaEncryptBuffer(data, sizeof data, nullptr);
  SE_CYP_TeaDecryptBuffer(data, sizeof data, nullptr);
  EXPECT_EQ(std::memcmp(data, before, sizeof data), 0);
  SE_CYP_TeaEncryptBuffer(nullptr, 16, key);
  SE_CYP_TeaDecryptBuffer(nullptr, 16, key);
}

}  // namespace
