// The stream session's control messages: 126 (stream control), 106 (take-over) and the reader of a refused
// start's reply.
//
//   126 payload (8 bytes): u32 control type, u32 0. Type 1 starts and 3 stops; with live streaming over HTTP
//       they become 7 and 8; in discard mode 4 and 5 (a 7 or 8 stays).
//   106 payload (176 bytes): u32 bit 1 of the start mode (1: hand the stream over), the rest zero.
//   A 126 refused with reply code 19 (another viewer holds the stream) that is at least 208 bytes long,
//   header included, carries that viewer's identity (TBIL/Session/PeerIdentity.h) at payload offset 4.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

constexpr uint32_t SE_kStreamControlPayload = 8;
constexpr uint32_t SE_kTakeOverPayload = 176;
constexpr uint32_t SE_kRefusalWithIdentity = 208;  // the shortest reply (header and payload) with an identity

// The control type sent for type (1 start, 3 stop) in live-streaming mode (live) and discard mode.
uint32_t SE_StreamControlType(uint32_t type, bool live, bool discard);
// Writes message 126 of control type into out (32 + 8 bytes).
void SE_BuildStreamControl(uint32_t type, uint8_t* out);
// Writes message 106 for the start mode into out (32 + 176 bytes).
void SE_BuildTakeOver(uint32_t startMode, uint8_t* out);
// The identity of the viewer holding the stream, read from a refused start's reply (available bytes of
// it; the length its header announces is not trusted beyond them): a new property set (one reference for
// the caller), or null when the reply is too short to carry one or memory is short.
ISE_SMPropSet* SE_ReadStreamRefusal(const uint8_t* reply, uint32_t available);
