// DataEncryptionHash128: the key derivation both ends of the device link compute.
//
// It makes the control session's key (from the device's nonce, the session id and the client's nonce) and
// the stream key (from the device id, the session id and the seed of the encode parameters). The 16-byte
// inputs are read as 128-bit numbers whose byte 0 is least significant. For rounds n = 1..16, with b = bit
// n-1 of the id: A is rotated left and B right by a multiple of n that depends on b (four multiples, the
// setting SE_UAL::SE_SettingKey::KeyRotation, which the device must share), the id's low and high bytes are
// XORed into bytes 0 and 1 of both, and A ^ B is XORed into the key. Keys are secrets: never logged.
#pragma once

#include <cstdint>

// Derives key (16 bytes) from device data (16 bytes), id and seed (16 bytes) with the rotation multiples
// of the settings. The inputs are not changed. False (key zeroed) when the rotation setting is unusable.
bool DataEncryptionHash128(const uint8_t* deviceData, uint16_t id, const uint8_t* seed, uint8_t* key);

// The same with the four multiples given (A for bit 1, A for bit 0, B for bit 1, B for bit 0).
void DataEncryptionHash128(const uint8_t* deviceData, uint16_t id, const uint8_t* seed, uint8_t* key,
                           const uint32_t multiples[4]);
