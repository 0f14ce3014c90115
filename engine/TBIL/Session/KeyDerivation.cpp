/*
 * Derives a 16-byte key from device data, a seed and a 16-bit id. Both blocks are rotated in
 * opposite directions and mixed with the id over 16 rounds, each folded into the key.
 */
#include "TBIL/Session/KeyDerivation.h"

#include <cstring>

#include "UAL/Settings.h"

namespace {

using U128 = unsigned __int128;

U128 Load(const uint8_t* b) {
  U128 v = 0;
  for (int i = 15; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

U128 RotateLeft(U128 v, uint32_t k) {
  k %= 128;
  // Zero is handled apart, since shifting by 128 bits is undefined.
  return k ? (v << k) | (v >> (128 - k)) : v;
}

U128 RotateRight(U128 v, uint32_t k) {
  k %= 128;
  return k ? (v >> k) | (v << (128 - k)) : v;
}

}  // namespace

void DataEncryptionHash128(const uint8_t* deviceData, uint16_t id, const uint8_t* seed, uint8_t* key,
                           const uint32_t m[4]) {
  U128 a = Load(deviceData);
  U128 b = Load(seed);
  U128 k = 0;
  const U128 mix = id;  // the low byte into byte 0, the high byte into byte 1
  for (uint32_t n = 1; n <= 16; ++n) {
    const bool bit = (id >> (n - 1)) & 1;
    // Round n looks at bit n - 1: id 5 picks m[0] and m[2] in rounds 1 and 3. A product that wraps
    // at 32 bits is harmless, as 128 divides 2^32.
    a = RotateLeft(a, (bit ? m[0] : m[1]) * n);
    b = RotateRight(b, (bit ? m[2] : m[3]) * n);
    a ^= mix;
    b ^= mix;
    k ^= a ^ b;
  }
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(k >> (8 * i));
}

bool DataEncryptionHash128(const uint8_t* deviceData, uint16_t id, const uint8_t* seed, uint8_t* key) {
  uint32_t m[4];
  if (!SE_UAL::SE_Settings::GetKeyRotation(m)) {
    // The key is cleared on failure, so callers must go by the result.
    std::memset(key, 0, 16);
    return false;
  }
  DataEncryptionHash128(deviceData, id, seed, key, m);
  return true;
}
