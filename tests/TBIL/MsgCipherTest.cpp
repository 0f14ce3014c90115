// Encipherment of control messages in place: length words of both modes, the check byte, payloads that are
// not whole blocks, and buffers shorter than the header announces. Every case keeps guard bytes after the
// message and checks that nothing past the payload changed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TBIL/Session/MsgCipher.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"
#include "UAL/Tea.h"

namespace {

const uint8_t kFixed[16] = {0xe7, 0x90, 0x25, 0x93, 0x55, 0x56, 0xcb, 0x1f,
                            0xd1, 0x67, 0x11, 0x5d, 0x6f, 0x05, 0x2e, 0x51};
const uint8_t kSession[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kGuard = 16;

// A message with payload bytes 0x11, 0x22, ... and the given length word, then kGuard bytes 0xEE.
std::vector<uint8_t> Build(uint32_t payload, uint32_t lengthWord) {
  std::vector<uint8_t> m(32 + payload + kGuard, 0xEE);
  _tsSMTL_MsgHeader h;
  h.kind = 0x0101;
  h.type = 133;
  h.sequence = 9;
  h.lengthWord = lengthWord;
  SE_WriteMsgHeader(h, m.data());
  for (uint32_t i = 0; i < payload; ++i) m[32 + i] = static_cast<uint8_t>(0x11 * (i + 1));
  return m;
}

uint32_t Word(const std::vector<uint8_t>& m, uint32_t offset) { return SE_LoadLE32(m.data() + offset); }

bool GuardIntact(const std::vector<uint8_t>& m) {
  for (size_t i = m.size() - kGuard; i < m.size(); ++i)
    if (m[i] != 0xEE) return false;
  return true;
}

TEST(TBMsgCipher, EncipherTable) {
  struct Case {
    const char* name;
    bool session;
    uint32_t payload;
    uint32_t lengthWord;  // as built (stale mode bits included)
    SE::SE_Result result;
    uint32_t wordAfter;
  };
  const Case cases[] = {
      {"empty, fixed key", false, 0, 0x20000000, SE::SE_TB_OK, 0x20000000},
      {"empty, session key", true, 0, 0x20000000, SE::SE_TB_OK, 0x80000000},
      {"empty with stale bits", true, 0, 0xF0000000, SE::SE_TB_OK, 0x80000000},
      {"whole blocks, fixed key", false, 16, 0x20000010, SE::SE_TB_OK, 0x20000010},
      {"whole blocks, session key", true, 24, 0x20000018, SE::SE_TB_OK, 0x80000018},
      {"stale bits replaced", false, 8, 0xD0000008, SE::SE_TB_OK, 0x20000008},
      {"not whole blocks, fixed key", false, 12, 0x2000000C, SE::SE_TB_FAIL, 0x2000000C},
      {"not whole blocks, session key", true, 13, 0x2000000D, SE::SE_TB_FAIL, 0x2000000D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = Build(c.payload, c.lengthWord);
    const std::vector<uint8_t> before = m;
    const uint32_t available = 32 + c.payload;
    EXPECT_EQ(SE_EncipherMessage(m.data(), available, kFixed, c.session ? kSession : nullptr), c.result);
    EXPECT_EQ(Word(m, 16), c.wordAfter);
    EXPECT_TRUE(GuardIntact(m));
    if (c.result != SE::SE_TB_OK) {
      EXPECT_EQ(m, before);
      continue;
    }
    // The check byte of the plain payload in session-key mode, nothing in fixed-key mode.
    const uint8_t check = SE_MsgCheckByte(before.data() + 32, c.payload);
    EXPECT_EQ(Word(m, 24), c.session ? check : 0u);
    // Each block is TEA under the mode's key, independently of the others.
    for (uint32_t i = 0; i < c.payload; i += 8) {
      uint8_t block[8];
      std::memcpy(block, before.data() + 32 + i, 8);
      SE_CYP_TeaEncrypt(block, 2, c.session ? kSession : kFixed, 4);
      EXPECT_EQ(std::memcmp(block, m.data() + 32 + i, 8), 0) << "block at " << i;
    }
    // And back.
    EXPECT_EQ(SE_DecipherMessage(m.data(), available, kFixed, kSession), SE::SE_TB_OK);
    EXPECT_EQ(std::memcmp(m.data() + 32, before.data() + 32, c.payload), 0);
    EXPECT_EQ(Word(m, 16) & 0xA0000000u, c.payload == 0 ? c.wordAfter & 0xA0000000u : 0u);
  }
}

TEST(TBMsgCipher, DecipherRefusesWhatItCannotRead) {
  // A correct session-key message to damage in several ways.
  std::vector<uint8_t> good = Build(16, 16);
  ASSERT_EQ(SE_EncipherMessage(good.data(), 48, kFixed, kSession), SE::SE_TB_OK);

  struct Case {
    const char* name;
    uint32_t lengthWord;   // replaces the length word when not 0
    int flipCheck;         // XOR into the check byte
    uint32_t available;
    SE::SE_Result result;
    bool untouched;        // the bytes stay as they were
  };
  const Case cases[] = {
      {"no mode bit", 16, 0, 48, SE::SE_TB_FAIL, true},
      {"check byte differs", 0, 0x5A, 48, SE::SE_TB_FAIL, false},
      {"payload beyond the buffer", 0, 0, 40, SE::SE_TB_FAIL, true},
      {"fixed bit on a session-key payload", 0x20000010, 0, 48, SE::SE_TB_OK, false},
      {"not whole blocks", 0x8000000C, 0, 48, SE::SE_TB_FAIL, true},
      {"header only", 0, 0, 31, SE::SE_TB_FAIL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = good;
    if (c.lengthWord) SE_StoreLE32(m.data() + 16, c.lengthWord);
    m[24] ^= static_cast<uint8_t>(c.flipCheck);
    const std::vector<uint8_t> before = m;
    EXPECT_EQ(SE_DecipherMessage(m.data(), c.available, kFixed, kSession), c.result);
    EXPECT_TRUE(GuardIntact(m));
    if (c.untouched) {
      EXPECT_EQ(m, before);
    }
  }

  // Bit 31 wins when both are set; a failed check leaves bit 31 set and the payload deciphered.
  std::vector<uint8_t> both = good;
  SE_StoreLE32(both.data() + 16, 0xA0000010);
  EXPECT_EQ(SE_DecipherMessage(both.data(), 48, kFixed, kSession), SE::SE_TB_OK);
  EXPECT_EQ(Word(both, 16), 0x20000010u);
  EXPECT_EQ(both[32], 0x11);
  std::vector<uint8_t> bad = good;
  bad[24] ^= 1;
  EXPECT_EQ(SE_DecipherMessage(bad.data(), 48, kFixed, kSession), SE::SE_TB_FAIL);
  EXPECT_EQ(Word(bad, 16), 0x80000010u);
  EXPECT_EQ(bad[32], 0x11);

  // An empty payload succeeds unchanged and keeps its mode bit.
  std::vector<uint8_t> empty = Build(0, 0x80000000);
  EXPECT_EQ(SE_DecipherMessage(empty.data(), 32, kFixed, nullptr), SE::SE_TB_OK);
  EXPECT_EQ(Word(empty, 16), 0x80000000u);
}

}  // namespace
