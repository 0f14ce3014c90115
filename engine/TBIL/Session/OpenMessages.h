// The messages and texts of a session open: the connection-identification text every device connection
// starts with, message 103 (open) and its reply, message 198 (key exchange) and its reply. The
// relay-instance line and its reply are TBIL/CPS/RelayInstance.h.
//
// Builders write into buffers the caller sized. Readers take the number of bytes that arrived and never
// read past them: a field that lies outside counts as absent, and a list announced longer than the bytes
// that carry it is taken only as far as it is present (at most 33 entries).
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "UAL/Desc.h"

// The payload of message 103 (200 bytes): u32 password-present flag, user name and password (UTF-16LE,
// 32 bytes each, cut there), the client's name (UTF-16LE, 128 bytes), u32 flags = 1.
constexpr uint32_t SE_kOpenPayload = 200;
void SE_BuildOpenPayload(const CSE_UAL_Desc16& user, const CSE_UAL_Desc16& password,
                         const CSE_UAL_Desc16& clientName, uint8_t out[SE_kOpenPayload]);

// What the client takes from the device's reply to 103.
struct _tsOpenReply {
  static constexpr uint32_t kMaxTypes = 33;
  uint16_t m_sessionId = 0;      // from the reply's header
  bool m_readable = false;       // the whole reply is at least 41 bytes: the payload was read
  bool m_longKindValid = false;  // flag bit value 1
  uint8_t m_longKind = 0;        // use header kind 0x0201 from now on
  bool m_listPresent = false;    // flag bit value 2
  uint32_t m_types[kMaxTypes] = {};
  uint32_t m_count = 0;          // the supported-message list: the device's, the default one, or empty
};

// Reads a reply to 103 (header and payload, available bytes). False when the header cannot be read.
// A reply of fewer than 41 bytes leaves the list empty; one without the list flag gets the default list
// (1002, 1003, 1004, 1005, 1006, 1008, 1009, 1011, 1007).
bool SE_ReadOpenReply(const uint8_t* message, uint32_t available, _tsOpenReply& out);

// The payload of message 198 (56 bytes): u32 1, the 16-byte client nonce, zeros.
constexpr uint32_t SE_kKeyExchangePayload = 56;
void SE_BuildKeyExchangePayload(const uint8_t nonce[16], uint8_t out[SE_kKeyExchangePayload]);
// Reads a reply to 198: the device nonce (payload bytes 0-15) and the proof byte (16). False when the
// reply holds fewer than 17 payload bytes.
bool SE_ReadKeyExchangeReply(const uint8_t* message, uint32_t available, uint8_t deviceNonce[16], uint8_t& proof);
// The proof of a session key: the XOR of its 16 bytes.
uint8_t SE_SessionKeyProof(const uint8_t key[16]);

// Which connection an identification text names.
enum class SE_ConnRole : uint8_t { Control, Stream };
// The connection-identification text: "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma:
// Tavra-Connection-Type=" + the connection's name + the session id in decimal, then, with
// clientSessionId given, ", ClientSession-Id=" and it, then "\r\n\r\n". The control connection is
// "Control-MTW" with mtw, else "Control" when pipelined is below 1, else "Control-ZODU"; a stream
// connection "Stream" or "Stream-ZODU" likewise.
CSE_UAL_Desc8 SE_BuildConnectionIdentify(SE_ConnRole role, uint8_t mtw, uint32_t pipelined, uint16_t sessionId,
                                         const CSE_UAL_Desc8* clientSessionId);
