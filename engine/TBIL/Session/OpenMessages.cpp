#include "TBIL/Session/OpenMessages.h"

#include <cstdio>
#include <cstring>

#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

namespace {

constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;
// A reply shorter than this is not read at all.
constexpr uint32_t kOpenReplyReadable = 41;
// Payload offsets of the open reply.
constexpr uint32_t kReplyFlags = 8;
constexpr uint32_t kReplyLongKind = 12;
constexpr uint32_t kReplyTypes = 20;
constexpr uint32_t kReplyCount = 152;

// The list a device that sends none is taken to support.
const uint32_t kDefaultTypes[] = {1002, 1003, 1004, 1005, 1006, 1008, 1009, 1011, 1007};

// The payload of a received message as far as it arrived and as far as its header announces it.
CSE_TBWireReader Payload(const uint8_t* message, uint32_t available) {
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message, available, h)) return CSE_TBWireReader();
  uint32_t length = h.PayloadLength();
  if (length > available - kHeader) length = available - kHeader;
  return CSE_TBWireReader(message + kHeader, length);
}

// Case-insensitive search of needle in [text, text + n): the offset, or -1.
int64_t FindNoCase(const char* text, uint32_t n, const char* needle) {
  const size_t m = std::strlen(needle);
  if (m > n) return -1;
  for (uint32_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m) {
      char a = text[i + j], b = needle[j];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      if (a != b) break;
      ++j;
    }
    if (j == m) return i;
  }
  return -1;
}

int64_t Find(const char* text, uint32_t n, const char* needle) {
  const size_t m = std::strlen(needle);
  if (m > n) return -1;
  for (uint32_t i = 0; i + m <= n; ++i)
    if (std::memcmp(text + i, needle, m) == 0) return i;
  return -1;
}

}  // namespace

void SE_BuildOpenPayload(const CSE_UAL_Desc16& user, const CSE_UAL_Desc16& password,
                         const CSE_UAL_Desc16& clientName, uint8_t out[SE_kOpenPayload]) {
  std::memset(out, 0, SE_kOpenPayload);
  SE_WireStore32(out, password.Length() != 0 ? 1 : 0);
  SE_WirePutText16(out + 4, 32, user);
  SE_WirePutText16(out + 36, 32, password);
  SE_WirePutText16(out + 68, 128, clientName);
  SE_WireStore32(out + 196, 1);
}

bool SE_ReadOpenReply(const uint8_t* message, uint32_t available, _tsOpenReply& out) {
  out = _tsOpenReply();
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message, available, h)) return false;
  out.m_sessionId = h.sessionId;
  const CSE_TBWireReader r = Payload(message, available);
  if (kHeader + r.Length() < kOpenReplyReadable) return true;
  out.m_readable = true;
  const uint32_t flags = r.U32Or(kReplyFlags);
  if (flags & 1) {
    out.m_longKindValid = true;
    out.m_longKind = r.U8Or(kReplyLongKind) & 1;
  }
  if (!(flags & 2)) {
    out.m_count = sizeof kDefaultTypes / sizeof kDefaultTypes[0];
    std::memcpy(out.m_types, kDefaultTypes, sizeof kDefaultTypes);
    return true;
  }
  out.m_listPresent = true;
  // The list sits at fixed offsets 20-151 with its count at 152: only entries that arrived are taken.
  uint32_t present = 0;
  while (present < _tsOpenReply::kMaxTypes && r.Has(kReplyTypes + 4 * present, 4)) ++present;
  uint32_t count = present;
  uint32_t announced = 0;
  if (r.U32(kReplyCount, announced) && announced < count) count = announced;
  for (uint32_t i = 0; i < count; ++i) out.m_types[i] = r.U32Or(kReplyTypes + 4 * i);
  out.m_count = count;
  return true;
}

void SE_BuildKeyExchangePayload(const uint8_t nonce[16], uint8_t out[SE_kKeyExchangePayload]) {
  std::memset(out, 0, SE_kKeyExchangePayload);
  SE_WireStore32(out, 1);
  std::memcpy(out + 4, nonce, 16);
}

bool SE_ReadKeyExchangeReply(const uint8_t* message, uint32_t available, uint8_t deviceNonce[16], uint8_t& proof) {
  const CSE_TBWireReader r = Payload(message, available);
  if (!r.Has(0, 17)) return false;
  r.Bytes(0, deviceNonce, 16);
  proof = r.U8Or(16);
  return true;
}

uint8_t SE_SessionKeyProof(const uint8_t key[16]) {
  uint8_t proof = 0;
  for (int i = 0; i < 16; ++i) proof ^= key[i];
  return proof;
}

CSE_UAL_Desc8 SE_BuildConnectionIdentify(SE_ConnRole role, uint8_t mtw, uint32_t pipelined, uint16_t sessionId,
                                         const CSE_UAL_Desc8* clientSessionId) {
  CSE_UAL_Desc8 text("GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Tavra-Connection-Type=");
  const bool zodu = static_cast<int32_t>(pipelined) >= 1;
  if (role == SE_ConnRole::Control)
    text += mtw ? "Control-MTW, Session-Id=" : (zodu ? "Control-ZODU, Session-Id=" : "Control, Session-Id=");
  else
    text += zodu ? "Stream-ZODU, Session-Id=" : "Stream, Session-Id=";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(sessionId));
  text += digits;
  if (clientSessionId) {
    text += ", ClientSession-Id=";
    text += *clientSessionId;
  }
  text += "\r\n\r\n";
  return text;
}

bool SE_BuildRelayInstanceLine(const CSE_UAL_Desc8& clientId, const CSE_UAL_Desc8& relayAddress,
                               CSE_UAL_Desc8& line) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer,
                              "GET /relayinstance/clientid/%s/connectiontype/%s HTTP/1.1\r\nAccept: */*\r\nHost: "
                              "%s:80\r\nUser-Agent: TavraMediaClient/1.0\r\n\r\n",
                              clientId.Data() ? clientId.Data() : "", "player",
                              relayAddress.Data() ? relayAddress.Data() : "");
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) {
    line = CSE_UAL_Desc8("");
    return false;
  }
  line = CSE_UAL_Desc8(buffer);
  return true;
}

SE::SE_Result SE_ParseRelayInstanceReply(const uint8_t* data, uint32_t length, int32_t& status,
                                         CSE_UAL_Desc8& errorText) {
  status = 0;
  errorText = CSE_UAL_Desc8("");
  if (!data) return SE::SE_TB_RELAY_INSTANCE_MORE;
  const char* text = reinterpret_cast<const char*>(data);
  const int64_t blank = Find(text, length, "\r\n\r\n");
  if (blank < 0) return SE::SE_TB_RELAY_INSTANCE_MORE;
  const uint32_t headerLength = static_cast<uint32_t>(blank);
  // The status: the number after the header's first space.
  const int64_t space = Find(text, headerLength, " ");
  if (space >= 0) {
    int64_t value = 0;
    for (uint32_t i = static_cast<uint32_t>(space) + 1; i < headerLength && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + (text[i] - '0');
      if (value > 0x7fffffff) break;
    }
    status = value > 0x7fffffff ? 0 : static_cast<int32_t>(value);
  }
  const int64_t field = FindNoCase(text, headerLength, "Content-Length:");
  if (field < 0) return SE::SE_TB_FAIL;
  uint32_t i = static_cast<uint32_t>(field) + 15;
  while (i < headerLength && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= headerLength || text[i] < '0' || text[i] > '9') return SE::SE_TB_FAIL;
  uint64_t bodyLength = 0;
  for (; i < headerLength && text[i] >= '0' && text[i] <= '9'; ++i) {
    bodyLength = bodyLength * 10 + static_cast<uint64_t>(text[i] - '0');
    if (bodyLength > 0xffffffffull) return SE::SE_TB_FAIL;
  }
  if (status == 200) return SE::SE_TB_OK;
  // The body counts from just past the blank line.
  const uint64_t bodyStart = static_cast<uint64_t>(headerLength) + 4;
  if (static_cast<uint64_t>(length) >= bodyStart + bodyLength) {
    const char* body = text + bodyStart;
    const uint32_t n = static_cast<uint32_t>(bodyLength);
    const int64_t open = Find(body, n, "<code>");
    if (open >= 0) {
      const uint32_t from = static_cast<uint32_t>(open) + 6;
      const int64_t close = Find(body + from, n - from, "</code>");
      if (close >= 0) errorText = CSE_UAL_Desc8(reinterpret_cast<const uint8_t*>(body + from), static_cast<uint32_t>(close));
    }
  }
  return SE::SE_TB_FAIL;
}
