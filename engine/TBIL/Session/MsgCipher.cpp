/*
 * Enciphers and deciphers control messages in place, using the length word at offset 16 both to
 * find the payload and to carry the mode bit. Both directions go through PayloadInside first, so
 * TEA runs only over bytes the buffer holds. Enciphering sets one mode bit; deciphering reads the
 * bits to choose the key and clears the one it acted on. In session mode the check byte links the
 * two: it is stored before enciphering and compared after deciphering.
 */
#include "TBIL/Session/MsgCipher.h"

#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"
#include "UAL/Tea.h"

namespace {

constexpr uint32_t kLengthWordOffset = 16;
constexpr uint32_t kCheckOffset = 24;
constexpr uint8_t kNoKey[16] = {};

// The payload length of a message whose header and announced payload lie inside the buffer; false
// otherwise.
bool PayloadInside(const uint8_t* message, uint32_t available, uint32_t& length) {
  if (!message || available < _tsSMTL_MsgHeader::kSize) return false;
  length = SE_LoadLE32(message + kLengthWordOffset) & _tsSMTL_MsgHeader::kLengthMask;
  // The size test above keeps this subtraction from wrapping. With 48 bytes available a length of
  // 16 passes and 17 fails.
  return length <= available - _tsSMTL_MsgHeader::kSize;
}

}  // namespace

uint8_t SE_MsgCheckByte(const uint8_t* bytes, uint32_t n) {
  uint8_t x = 0;
  for (uint32_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

SE::SE_Result SE_EncipherMessage(uint8_t* message, uint32_t available, const uint8_t fixedKey[16],
                                 const uint8_t* sessionKey) {
  uint32_t length = 0;
  if (!PayloadInside(message, available, length) || !fixedKey) return SE::SE_TB_FAIL;
  const bool sessionMode = sessionKey != nullptr;
  const uint32_t modeBit = sessionMode ? _tsSMTL_MsgHeader::kSessionKeyBit : _tsSMTL_MsgHeader::kFixedKeyBit;
  if (length == 0) {
    SE_StoreLE32(message + kLengthWordOffset, modeBit);
    return SE::SE_TB_OK;
  }
  if (length % 8 != 0) return SE::SE_TB_FAIL;
  uint8_t* payload = message + _tsSMTL_MsgHeader::kSize;
  // Taken from the plain bytes, so it has to come before TEA overwrites them.
  if (sessionMode) SE_StoreLE32(message + kCheckOffset, SE_MsgCheckByte(payload, length));
  const uint8_t* key = sessionMode ? sessionKey : fixedKey;
  SE_CYP_TeaEncryptBuffer(payload, length, key);
  // Replaces the whole word, so mode bits set earlier are dropped: 16 payload bytes give
  // 0x80000010 in session mode and 0x20000010 in fixed mode.
  SE_StoreLE32(message + kLengthWordOffset, length | modeBit);
  return SE::SE_TB_OK;
}

SE::SE_Result SE_DecipherMessage(uint8_t* message, uint32_t available, const uint8_t fixedKey[16],
                                 const uint8_t* sessionKey) {
  uint32_t length = 0;
  if (!PayloadInside(message, available, length) || !fixedKey) return SE::SE_TB_FAIL;
  const uint32_t word = SE_LoadLE32(message + kLengthWordOffset);
  const bool sessionMode = (word & _tsSMTL_MsgHeader::kSessionKeyBit) != 0;
  const bool fixedMode = (word & _tsSMTL_MsgHeader::kFixedKeyBit) != 0;
  if (!sessionMode && !fixedMode) return SE::SE_TB_FAIL;
  if (length == 0) return SE::SE_TB_OK;
  // The sender never produces such a payload; it is refused before any byte is touched.
  if (length % 8 != 0) return SE::SE_TB_FAIL;
  uint8_t* payload = message + _tsSMTL_MsgHeader::kSize;
  const uint8_t* key = sessionMode ? (sessionKey ? sessionKey : kNoKey) : fixedKey;
  SE_CYP_TeaDecryptBuffer(payload, length, key);
  if (sessionMode) {
    if (SE_MsgCheckByte(payload, length) != message[kCheckOffset]) return SE::SE_TB_FAIL;
    // With the bit cleared the payload counts as plain: a second call that finds neither mode bit
    // refuses the message instead of deciphering it twice.
    SE_StoreLE32(message + kLengthWordOffset, word & ~_tsSMTL_MsgHeader::kSessionKeyBit);
    return SE::SE_TB_OK;
  }
  SE_StoreLE32(message + kLengthWordOffset, word & ~_tsSMTL_MsgHeader::kFixedKeyBit);
  return SE::SE_TB_OK;
}
