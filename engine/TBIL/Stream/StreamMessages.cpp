/*
 * Turns stream control decisions into messages and reads the holder's identity out of a refused
 * start. Both builders zero the whole buffer before the header and one little-endian word go in,
 * so the buffer must hold header plus payload, and payload bytes not written go out as zero.
 */
#include "TBIL/Stream/StreamMessages.h"

#include <cstring>

#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/PeerIdentity.h"
#include "TBIL/Session/TBWire.h"

uint32_t SE_StreamControlType(uint32_t type, bool live, bool discard) {
  if (live) {
    if (type == 1) return 7;
    if (type == 3) return 8;
    return type;
  }
  if (discard) {
    if (type == 1) return 4;
    if (type == 3) return 5;
  }
  return type;
}

void SE_BuildStreamControl(uint32_t type, uint8_t* out) {
  std::memset(out, 0, _tsSMTL_MsgHeader::kSize + SE_kStreamControlPayload);
  _tsSMTL_MsgHeader h;
  h.type = SC_STR_CTRL_TB;
  h.lengthWord = SE_kStreamControlPayload;
  SE_WriteMsgHeader(h, out);
  SE_StoreLE32(out + _tsSMTL_MsgHeader::kSize, type);
}

void SE_BuildTakeOver(uint32_t startMode, uint8_t* out) {
  std::memset(out, 0, _tsSMTL_MsgHeader::kSize + SE_kTakeOverPayload);
  _tsSMTL_MsgHeader h;
  h.type = TAVRA_MSG_STRM_TRNSFR_CTRL;
  h.lengthWord = SE_kTakeOverPayload;
  SE_WriteMsgHeader(h, out);
  // Start mode 2 gives (2 >> 1) & 1 = 1; mode 1 gives 0.
  SE_StoreLE32(out + _tsSMTL_MsgHeader::kSize, (startMode >> 1) & 1u);
}

ISE_SMPropSet* SE_ReadStreamRefusal(const uint8_t* reply, uint32_t available) {
  _tsSMTL_MsgHeader h;
  if (!reply || !SE_ReadMsgHeader(reply, available, h)) return nullptr;
  uint32_t length = available - _tsSMTL_MsgHeader::kSize;
  // The smaller of received and announced length counts: 240 bytes received with 100 announced
  // give 32 + 100 = 132, below 208, so null is returned.
  if (h.PayloadLength() < length) length = h.PayloadLength();
  if (_tsSMTL_MsgHeader::kSize + length < SE_kRefusalWithIdentity) return nullptr;
  _tsPeerIdentity identity;
  if (length < 4 || !SE_ReadPeerIdentity(reply + _tsSMTL_MsgHeader::kSize + 4, length - 4, identity)) return nullptr;
  CSE_SMPropSet* set = CSE_SMPropSet::SE_CreateInstance();
  if (!set) return nullptr;
  SE_GetPeerIdentity(identity, set);
  return set;
}
