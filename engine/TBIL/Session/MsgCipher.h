// Encipherment of control messages (header and payload in one buffer, in place).
//
// Every payload is enciphered with TEA, 8-byte block by block, under one of two 128-bit keys: the fixed
// client key (length-word bit 29) or the session key of the key exchange (bit 31). In session-key mode the
// header's check word carries the XOR of the plain payload bytes in its low byte, so a payload deciphered
// under the wrong key is recognised. A payload of length 0 is never enciphered; its length word carries
// only the mode bit. The header itself is always plain.
//
// The functions never touch bytes past the payload the header announces, and refuse a message whose
// announced payload is not inside the buffer.
#pragma once

#include <cstdint>

#include "Base/Types.h"

// Enciphers the message in place: session-key mode with sessionKey given, else fixed-key mode with
// fixedKey. 0x30000; 0x80030000 (message unchanged) when the buffer does not hold the header and the
// payload it announces, or when the payload length is not a multiple of 8.
SE::SE_Result SE_EncipherMessage(uint8_t* message, uint32_t available, const uint8_t fixedKey[16],
                                 const uint8_t* sessionKey);

// Deciphers a received message in place by its mode bits: bit 31 (it wins when both are set) with
// sessionKey (all zero when none is given), then the check byte is compared and bit 31 cleared; bit 29
// alone with fixedKey, then bit 29 is cleared. A payload of length 0 succeeds unchanged (its mode bit
// stays). 0x30000; 0x80030000 when neither bit is set, when the payload is not inside the buffer, when an
// enciphered payload's length is not a multiple of 8 (the message is left unchanged) or when the check byte
// differs (the payload stays deciphered, bit 31 stays set).
SE::SE_Result SE_DecipherMessage(uint8_t* message, uint32_t available, const uint8_t fixedKey[16],
                                 const uint8_t* sessionKey);

// The XOR of n bytes.
uint8_t SE_MsgCheckByte(const uint8_t* bytes, uint32_t n);
