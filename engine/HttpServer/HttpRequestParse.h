// Reading requests out of the bytes a server connection has received. Every step takes an explicit
// length and trusts no length from the client: a header block must end within the bytes at hand, and a
// body length must be digits only and fit, with its header block, into the connection's receive ring.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

namespace SE_HttpRequestParse {

enum class EScan {
  SE_SCAN_NEED_MORE,  // no complete request yet
  SE_SCAN_COMPLETE,   // a request of `total` bytes is at hand
  SE_SCAN_TOO_LARGE,  // its header block, or header block and body, can never fit into `capacity` bytes
  SE_SCAN_BAD_LENGTH, // its "Content-Length" is not a plain decimal number
};

struct SScan {
  EScan result = EScan::SE_SCAN_NEED_MORE;
  uint32_t headerLength = 0;  // bytes before the "\r\n\r\n" that ends the header block
  uint32_t bodyLength = 0;
  uint32_t total = 0;         // header block, its end and the body
};

// Looks at the n bytes at the start of a request for its end. capacity is the most a request may take.
SScan SE_ScanRequest(const uint8_t* bytes, uint32_t n, uint32_t capacity);

// Builds the request property set from a header block (without its "\r\n\r\n"), the body and the peer's
// dotted address. Null when the request line or a header line cannot be parsed (or memory is short).
// The caller owns the returned reference.
CSE_SMPropSet* SE_BuildRequest(const uint8_t* header, uint32_t headerLength, const uint8_t* body,
                               uint32_t bodyLength, const char* peerAddress);

}  // namespace SE_HttpRequestParse
