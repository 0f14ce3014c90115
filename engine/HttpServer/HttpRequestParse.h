// Reading requests out of the bytes a server connection has received. Every step takes an explicit
// length and trusts no length from the client: a header block must end within the bytes at hand, and a
// body length must be digits only and fit, with its header block, into the connection's receive ring.
//
// Any host on the local network can reach the server, so the framing is strict: lines end with "\r\n"
// only (a bare CR or LF in a header block makes the request unusable, as it would let one client's text
// be read as another line), header names are matched whatever their letter case, and the protocol
// version must be "HTTP/1.0" or "HTTP/1.1" (owners echo it into their status line). Where a request's
// end could be read in more than one way, none is chosen: a header name with a blank in it or before its
// colon, a second "Content-Length", or any "Transfer-Encoding" (the server decodes no transfer coding)
// makes the request unusable, and nothing after it on the connection can be framed either.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

namespace SE_HttpRequestParse {

enum class EScan {
  SE_SCAN_NEED_MORE,  // no complete request yet
  SE_SCAN_COMPLETE,   // a request of `total` bytes is at hand
  SE_SCAN_TOO_LARGE,  // its header block, or header block and body, can never fit into `capacity` bytes
  SE_SCAN_BAD_LENGTH, // its "Content-Length" is not a plain decimal number
  SE_SCAN_BAD_LINE_END,  // its header block holds a CR not followed by LF, or an LF not preceded by CR
  SE_SCAN_BAD_FRAMING,   // a header name holding a blank (before its colon, or a folded line), a second
                         // "Content-Length", a "Transfer-Encoding" whose last coding is not "chunked", or
                         // one in an HTTP/1.0 request
  SE_SCAN_UNSUPPORTED_CODING,  // a "Transfer-Encoding" ending in "chunked", which the server does not decode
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
//
// closeAfter, when given, tells whether the connection must end after this request: for a request that
// was built, when it is an HTTP/1.0 request without "Connection: keep-alive"; for one that was not, when
// its request line cannot be trusted at all (a version other than "HTTP/1.0" or "HTTP/1.1", a bare CR or
// LF), so nothing after it on the connection can be framed either.
CSE_SMPropSet* SE_BuildRequest(const uint8_t* header, uint32_t headerLength, const uint8_t* body,
                               uint32_t bodyLength, const char* peerAddress, bool* closeAfter = nullptr);

}  // namespace SE_HttpRequestParse
