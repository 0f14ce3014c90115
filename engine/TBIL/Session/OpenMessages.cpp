/*
 * Builds what the client sends to open a session and reads what the device answers: the
 * identification text, the open message and the key exchange. The builders fill payloads only; the
 * header is left to the caller. Both readers get their bytes through Payload, which limits them to
 * what has arrived and what the header announces. Whatever an open reply lacks is left at the
 * defaults of _tsOpenReply or filled from the default type list.
 */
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
CSE_UAL_ByteReader Payload(const uint8_t* message, uint32_t available) {
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message, available, h)) return CSE_UAL_ByteReader();
  uint32_t length = h.PayloadLength();
  // The header was readable, so available is at least 32 and the subtraction cannot wrap. A reply
  // announcing 200 payload bytes of which 60 arrived is read as 60.
  if (length > available - kHeader) length = available - kHeader;
  return CSE_UAL_ByteReader(message + kHeader, length);
}

}  // namespace

void SE_BuildOpenPayload(const CSE_UAL_Desc16& user, const CSE_UAL_Desc16& password,
                         const CSE_UAL_Desc16& clientName, uint8_t out[SE_kOpenPayload]) {
  // Clears the buffer first, so that bytes no field writes go out as zeros. The fields then follow
  // on without gaps: 4, 36, 68 and 196, ending at 200.
  std::memset(out, 0, SE_kOpenPayload);
  SE_StoreLE32(out, password.Length() != 0 ? 1 : 0);
  SE_WirePutText16(out + 4, 32, user);
  SE_WirePutText16(out + 36, 32, password);
  SE_WirePutText16(out + 68, 128, clientName);
  SE_StoreLE32(out + 196, 1);
}

bool SE_ReadOpenReply(const uint8_t* message, uint32_t available, _tsOpenReply& out) {
  // Reset before anything can fail, so a reused struct never shows values of an earlier reply.
  out = _tsOpenReply();
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message, available, h)) return false;
  out.m_sessionId = h.sessionId;
  const CSE_UAL_ByteReader r = Payload(message, available);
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
  // Offsets 20 to 151 hold at most 33 entries, the size of m_types. With 40 payload bytes 5
  // entries are present and the count field is missing, so 5 are taken; with a full payload an
  // announced 3 gives 3 and an announced 100 gives 33.
  uint32_t count = present;
  uint32_t announced = 0;
  if (r.U32(kReplyCount, announced) && announced < count) count = announced;
  for (uint32_t i = 0; i < count; ++i) out.m_types[i] = r.U32Or(kReplyTypes + 4 * i);
  out.m_count = count;
  return true;
}

void SE_BuildKeyExchangePayload(const uint8_t nonce[16], uint8_t out[SE_kKeyExchangePayload]) {
  std::memset(out, 0, SE_kKeyExchangePayload);
  SE_StoreLE32(out, 1);
  std::memcpy(out + 4, nonce, 16);
}

bool SE_ReadKeyExchangeReply(const uint8_t* message, uint32_t available, uint8_t deviceNonce[16], uint8_t& proof) {
  const CSE_UAL_ByteReader r = Payload(message, available);
  // Checked for nonce and proof together, so on failure neither output has been touched.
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
  // Compared as signed: 0xFFFFFFFF counts as -1 and gives the plain name, like 0.
  const bool zodu = static_cast<int32_t>(pipelined) >= 1;
  // For the control connection mtw takes precedence over pipelined; a stream connection ignores
  // mtw.
  if (role == SE_ConnRole::Control)
    text += mtw ? "Control-MTW, Session-Id=" : (zodu ? "Control-ZODU, Session-Id=" : "Control, Session-Id=");
  else
    text += zodu ? "Stream-ZODU, Session-Id=" : "Stream, Session-Id=";
  // The highest id, 65535, needs 6 bytes with the terminator.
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
