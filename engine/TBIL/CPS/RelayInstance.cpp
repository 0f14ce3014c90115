/*
 * Builds the GET request that opens a relay connection and judges the reply gathered so far,
 * keeping no state between calls. ReadReply scans its buffer from the first byte each time, so the
 * caller passes all bytes received up to now, not just the new ones. It looks for the blank line,
 * then the status number, then the declared length through HeaderNumber, and turns to the body
 * only for a refusal. The helpers take an explicit end because the reply need not have a
 * terminating zero.
 */
#include "TBIL/CPS/RelayInstance.h"

#include <cstring>

#include "Base/SMResults.h"

using SE::SE_Result;

namespace {

constexpr const char* kLineFormat =
    "GET /relayinstance/clientid/%s/connectiontype/%s HTTP/1.1\r\nAccept: */*\r\nHost: %s:80\r\n"
    "User-Agent: TavraMediaClient/1.0\r\n\r\n";

// Position of needle in [data, data + length), or -1.
int64_t FindBytes(const uint8_t* data, uint32_t length, const char* needle) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(needle));
  if (n == 0 || length < n) return -1;
  for (uint32_t i = 0; i + n <= length; ++i)
    if (std::memcmp(data + i, needle, n) == 0) return i;
  return -1;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// Decimal digits at data[at..end) as a number that stops growing past 2^32; false without a digit.
bool ReadNumber(const uint8_t* data, uint32_t at, uint32_t end, uint64_t& value) {
  value = 0;
  uint32_t i = at;
  while (i < end && IsDigit(data[i])) {
    // The test comes before the multiplication: 4294967295 still takes one more digit, after which
    // value stays put, far below the 64-bit limit. Later digits are skipped but still consumed.
    if (value < (1ull << 32)) value = value * 10 + (data[i] - '0');
    ++i;
  }
  return i > at;
}

// The value of the header line named name (without its colon, compared without case) in the header
// data[0..end); false when there is none or it holds no number.
bool HeaderNumber(const uint8_t* data, uint32_t end, const char* name, uint64_t& value) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(name));
  for (uint32_t line = 0; line < end;) {
    uint32_t next = line;
    while (next < end && data[next] != '\n') ++next;
    // line > 0 leaves out the status line, and next - line > n keeps the colon position data[line
    // + n] inside this line.
    if (line > 0 && next - line > n) {
      bool match = data[line + n] == ':';
      // Only the received byte is lowered, so name must be passed in lower case.
      for (uint32_t k = 0; match && k < n; ++k) match = Lower(data[line + k]) == static_cast<uint8_t>(name[k]);
      if (match) {
        uint32_t at = line + n + 1;
        while (at < next && (data[at] == ' ' || data[at] == '\t')) ++at;
        return ReadNumber(data, at, next, value);
      }
    }
    line = next + 1;
  }
  return false;
}

}  // namespace

SE_Result CSE_TBRelayInstance::FormatLine(const CSE_UAL_Desc8& clientId, const CSE_UAL_Desc8& relayAddress,
                                          CSE_UAL_Desc8& line) {
  if (clientId.Length() == 0 || relayAddress.Length() == 0) return SE::SE_SM_FAIL;
  // The two spare bytes hold a 256th character and the terminator, so a line one character too
  // long is seen as too long.
  char buf[kLineMax + 2];
  const int32_t n = CSE_UAL_Desc8::SE_SnPrintf(buf, sizeof buf, kLineFormat, clientId.Data(), kConnectionType,
                                                relayAddress.Data());
  if (n < 0 || static_cast<uint32_t>(n) > kLineMax || std::strlen(buf) > kLineMax) return SE::SE_SM_FAIL;
  line = buf;
  return SE::SE_SM_OK;
}

SE_Result CSE_TBRelayInstance::ReadReply(const uint8_t* data, uint32_t length, int32_t& status, CSE_UAL_Desc8& text) {
  status = 0;
  text = "";
  if (!data) length = 0;
  if (length > kReplyMax) length = kReplyMax;
  const int64_t blank = FindBytes(data, length, "\r\n\r\n");
  if (blank < 0) return length >= kReplyMax ? SE::SE_SM_FAIL : SE::SE_TB_RELAY_INSTANCE_MORE;
  const uint32_t headerEnd = static_cast<uint32_t>(blank);
  const uint32_t bodyStart = headerEnd + 4;

  uint32_t firstLineEnd = 0;
  while (firstLineEnd < headerEnd && data[firstLineEnd] != '\r' && data[firstLineEnd] != '\n') ++firstLineEnd;
  const int64_t space = FindBytes(data, firstLineEnd, " ");
  if (space >= 0) {
    uint64_t number = 0;
    // For "HTTP/1.1 200 OK" the space is at index 8, reading starts at 9 and status becomes 200.
    if (ReadNumber(data, static_cast<uint32_t>(space) + 1, firstLineEnd, number))
      status = number > 0x7fffffffull ? 0x7fffffff : static_cast<int32_t>(number);
  }

  uint64_t bodyLength = 0;
  if (!HeaderNumber(data, headerEnd, "content-length", bodyLength)) return SE::SE_SM_FAIL;
  if (status == 200) return SE::SE_SM_OK;

  // FindBytes matched four bytes, so bodyStart is at most length and the subtraction cannot wrap.
  // Passing this test also bounds bodyLength by kReplyMax, so the cast below loses nothing.
  if (static_cast<uint64_t>(length - bodyStart) >= bodyLength) {
    const uint8_t* body = data + bodyStart;
    const uint32_t size = static_cast<uint32_t>(bodyLength);
    const int64_t open = FindBytes(body, size, "<code>");
    if (open >= 0) {
      const uint32_t from = static_cast<uint32_t>(open) + 6;
      const int64_t close = FindBytes(body + from, size - from, "</code>");
      if (close >= 0) text = CSE_UAL_Desc8(body + from, static_cast<uint32_t>(close));
    }
  }
  return SE::SE_TB_RELAY_INSTANCE_REFUSED;
}
