// The relay-instance exchange on a relay's shared port: the request line the client writes first on a
// fresh relay connection, and the reader of the relay's HTTP-style reply.
//
// The device session (and the stream session for its own relay connection) writes the line, then reads
// the reply into a buffer of kReplyMax bytes: at least kFirstRead bytes at first, then at least kMoreRead
// more each time ReadReply asks for more. Reading on with one more byte (not a further 32) lets a reply
// whose length is not a multiple of 32 complete; the buffer bound stays.
//
// The reply is bytes from the network: every step is bounded by the length given, nothing is taken from
// it beyond the status number, the declared body length and the refusal text.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "UAL/Desc.h"

class CSE_TBRelayInstance {
 public:
  CSE_TBRelayInstance() = delete;

  static constexpr uint32_t kLineMax = 255;
  static constexpr uint32_t kReplyMax = 1024;
  static constexpr uint32_t kFirstRead = 32;
  static constexpr uint32_t kMoreRead = 1;
  // The connection type the client names.
  static constexpr const char* kConnectionType = "player";

  // The request line for the relay client id and the relay address: 0x30000, or 0x80030000 when either
  // is empty or the line would be longer than kLineMax.
  static SE::SE_Result FormatLine(const CSE_UAL_Desc8& clientId, const CSE_UAL_Desc8& relayAddress, CSE_UAL_Desc8& line);

  // Judges the reply received so far (length bytes at data):
  //  0x30000     accepted: status 200 with a "Content-Length" header;
  //  0x80030157  no blank line yet and room left in the buffer: read on (at least kMoreRead bytes);
  //  0x80030156  refused with another status; text = what stands between "<code>" and "</code>" in the
  //              body once the whole declared body has arrived, else empty;
  //  0x80030000  no "Content-Length" header (or no number in it), or kReplyMax bytes without a blank line.
  // status is the number after the first space of the header (0 without one).
  static SE::SE_Result ReadReply(const uint8_t* data, uint32_t length, int32_t& status, CSE_UAL_Desc8& text);
};
