// The device session's control channel (TBIL/Session/TBControlChannel.h): numbering and enciphering what
// leaves, cutting the control connection's bytes into messages and deciphering them, the keys, and the
// supported-message list of the open reply.
#include "TBIL/Session/TBControlChannel.h"

#include <cstring>

#include "OSAL/Lock.h"
#include "OSAL/Log.h"
#include "OSAL/Sys.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Session/MsgCipher.h"
#include "TBIL/Session/OpenMessages.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

using SE::SE_Result;

namespace {

constexpr uint32_t kChannelHeader = _tsSMTL_MsgHeader::kSize;

}  // namespace

CSE_TBControlChannel::CSE_TBControlChannel(ISE_TBControlChannelHost& host) : m_host(host) {
  SE_UAL::SE_Settings::GetClientKey(m_fixedKey);
}

CSE_TBControlChannel::~CSE_TBControlChannel() {
  std::memset(m_sessionKey, 0, sizeof m_sessionKey);
  std::memset(m_clientNonce, 0, sizeof m_clientNonce);
}

// ---- sending ----

ISE_SMError* CSE_TBControlChannel::SE_SendTBMessage(ISE_SMData* message) {
  const SE_Ref<ISE_TB_Conn> connection(m_host.ChannelConnection());
  if (!connection) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_TB_NO_CONNECTION);
  // The stamping below and the read of the length word at offset 16 both need a whole header in
  // the buffer.
  if (!message || message->SE_ActualLength() < kChannelHeader)
    return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_TB_FAIL);
  SE_Ref<ISE_SMData> hold(message);
  // The number and the session id stay in the caller's message: the reply is matched against them.
  SE_StampMsgHeader(message->SE_Data(), message->SE_ActualLength(), m_sequence.Next(), m_sessionId.load());
  SE_Ref<ISE_SMData> toSend = hold;
  // Bytes 16 to 19 are the little-endian length word, which carries the mode bits beside the
  // payload length. Enciphering works in place, so it is done on a copy and the caller's message
  // stays readable.
  if (SE_LoadLE32(message->SE_Data() + 16) & _tsSMTL_MsgHeader::kFixedKeyBit) {
    SE_Ref<ISE_SMData> copy;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(copy.Out())) ||
        !copy->SE_SetData(message->SE_Data(), message->SE_ActualLength()))
      return CSE_SMError::SE_CreateError(SE::SE_TBOp::kEncipher, SE::SE_Code(0x80020002));
    const SE_Result r = SE_EncryptMessage(copy.Get());
    if (SE::SE_Failed(r)) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kEncipher, r);
    toSend = copy;
  }
  const SE_Result r = connection->SE_SendData(toSend.Get());
  if (SE::SE_Failed(r)) return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, r);
  return nullptr;
}

SE_Result CSE_TBControlChannel::SE_EncryptMessage(ISE_SMData* message) {
  if (!message || message->SE_ActualLength() < kChannelHeader) return SE::SE_TB_FAIL;
  _tsSMTL_MsgHeader h;
  SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h);
  // The open (103) always travels under the fixed key, so a device that lost the session key can read it.
  const bool sessionMode = m_sessionKeyFlag.load() != 0 && h.type != TAVRA_MSG_SESSION_OPEN_TB;
  // The fixed key is passed in either case; a null session key selects fixed-key mode.
  return SE_EncipherMessage(message->SE_Data(), message->SE_ActualLength(), m_fixedKey,
                            sessionMode ? m_sessionKey : nullptr);
}

SE_Result CSE_TBControlChannel::SE_DecryptMessage(ISE_SMData* message) {
  if (!message) return SE::SE_TB_FAIL;
  // Both keys go in because the message's own mode bits choose between them, so a message under
  // the fixed key can still be read after a session key is installed.
  return SE_DecipherMessage(message->SE_Data(), message->SE_ActualLength(), m_fixedKey, m_sessionKey);
}

// ---- receiving ----

void CSE_TBControlChannel::SE_StartReading() {
  if (!m_headerBuffer) {
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(m_headerBuffer.Out()))) return;
  }
  // The buffer's size bounds the read, so it must be exactly one header: a larger one would take
  // in the first payload bytes as well.
  if (m_headerBuffer->SE_Size() != kChannelHeader && !m_headerBuffer->SE_Alloc(kChannelHeader)) {
    m_headerBuffer.Reset();
    return;
  }
  // Dropping a half-read message also makes a late completion of its read harmless, since
  // OnReceivedData matches buffers by pointer.
  m_messageBuffer.Reset();
  ArmHeaderRead();
}

void CSE_TBControlChannel::SE_DropMessage() { m_messageBuffer.Reset(); }

void CSE_TBControlChannel::ReadInto(ISE_SMData* data) {
  ISE_TB_Conn* connection = m_host.ChannelConnection();
  if (connection && data) connection->SE_RecvData(data, 0);
}

void CSE_TBControlChannel::ArmHeaderRead() {
  if (!m_headerBuffer) return;
  // Back at position 0 the buffer counts as empty, so the length check in OnReceivedData starts
  // afresh for each header.
  m_headerBuffer->SE_SetPosition(0);
  ReadInto(m_headerBuffer.Get());
}

void CSE_TBControlChannel::OnReceivedData(ISE_SMData* data) {
  if (!data) return;
  if (data == m_headerBuffer.Get()) {
    // The filled length grows over successive reads: with 20 of the 32 bytes here, the next read
    // asks for the remaining 12.
    if (data->SE_ActualLength() < kChannelHeader) {
      ReadInto(data);  // the rest of the header
      return;
    }
    _tsSMTL_MsgHeader h;
    SE_ReadMsgHeader(data->SE_Data(), kChannelHeader, h);
    const uint32_t length = h.PayloadLength();
    // Checked before the allocation, so a peer's announcement can claim at most 32 + 65536 bytes
    // of memory; exactly 65536 is still accepted.
    if (length > _tsSMTL_MsgHeader::kMaxPayload) {
      // Nothing more is read from a peer that breaks the framing.
      SE_OSAL::ISE_Log::SE_Write("device session: header announces %u bytes; the session ends", length);
      m_host.OnChannelBroken(SE::SE_TBOp::kReceive, SE::SE_TB_MSG_TOO_LONG, SE::SE_TB_EX_MSG_TOO_LONG);
      return;
    }
    SE_Ref<ISE_SMData> message;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(message.Out())) || !message->SE_Alloc(kChannelHeader + length)) {
      m_host.OnChannelBroken(SE::SE_TBOp::kReceive, SE::SE_Code(0x80020002), 0);
      return;
    }
    // The header is copied because its buffer is reused for the next one. With the position set
    // behind it, the payload is appended: for 100 announced bytes the message has 132, and the
    // read asks for 100.
    std::memcpy(message->SE_Data(), data->SE_Data(), kChannelHeader);
    message->SE_SetPosition(kChannelHeader);
    // With no payload there is nothing to read, so no further completion would come to deliver
    // this message.
    if (length == 0) {
      OnCompleteMessage(message.Get());
      return;
    }
    // Stored before the read is asked for, so that its completion is recognised as the channel's
    // own.
    m_messageBuffer = message;
    ReadInto(message.Get());
    return;
  }
  if (data != m_messageBuffer.Get()) return;  // a read that no longer belongs to the channel
  if (data->SE_ActualLength() < data->SE_Size()) {
    ReadInto(data);
    return;
  }
  // The local reference keeps the message alive while the host routes it, and the member is free
  // for the next payload.
  SE_Ref<ISE_SMData> message = std::move(m_messageBuffer);
  OnCompleteMessage(message.Get());
}

void CSE_TBControlChannel::OnCompleteMessage(ISE_SMData* message) {
  // Since the next read is asked for first, dropping a message that does not decipher leaves
  // reception running.
  ArmHeaderRead();
  _tsSMTL_MsgHeader h;
  SE_ReadMsgHeader(message->SE_Data(), message->SE_ActualLength(), h);
  // Only a message with neither mode bit nor payload skips deciphering; one with a payload but no
  // mode bit still goes through SE_DecryptMessage, whose result decides.
  const bool modeless = (h.lengthWord & (_tsSMTL_MsgHeader::kFixedKeyBit | _tsSMTL_MsgHeader::kSessionKeyBit)) == 0;
  // A message without payload has nothing to decipher; without a mode bit it is taken as it is.
  if (!(modeless && h.PayloadLength() == 0) && SE::SE_Failed(SE_DecryptMessage(message))) {
    SE_OSAL::ISE_Log::SE_Write("device session: message type %u seq %u does not decipher; dropped", h.type,
                               h.sequence);
    return;
  }
  m_host.OnChannelMessage(message);
}

// ---- keys ----

void CSE_TBControlChannel::SE_InstallSessionKey(const uint8_t* key) {
  if (key) {
    std::memcpy(m_sessionKey, key, sizeof m_sessionKey);
    // The flag is raised after the key bytes are written and, below, lowered before they are
    // wiped, so sending does not pick a key that is being cleared.
    m_sessionKeyFlag.store(1);
  } else {
    m_sessionKeyFlag.store(0);
    std::memset(m_sessionKey, 0, sizeof m_sessionKey);
  }
}

bool CSE_TBControlChannel::SE_NewClientNonce() {
  // Each call replaces the previous nonce. SE_AcceptKeyExchange derives from the stored one, so a
  // new draw between sending the nonce and handling the answer would make the proof fail.
  return SE_OSAL::ISE_OSAL_SYS::SE_CreateUID(m_clientNonce, sizeof m_clientNonce);
}

bool CSE_TBControlChannel::SE_AcceptKeyExchange(const uint8_t* deviceNonce, uint8_t proof) {
  uint8_t key[kKeySize];
  // The session id enters the derivation, so it must be set before this call. The proof is
  // compared only once a key has been derived.
  const bool ok = deviceNonce && DataEncryptionHash128(deviceNonce, m_sessionId.load(), m_clientNonce, key) &&
                  SE_SessionKeyProof(key) == proof;
  if (ok) SE_InstallSessionKey(key);
  // The local copy is wiped on both paths; after a mismatch a session key installed earlier stays
  // in force.
  std::memset(key, 0, sizeof key);
  return ok;
}

// ---- supported messages ----

uint8_t CSE_TBControlChannel::DoesBoxSupportMessage(uint32_t type) {
  // Held for the whole search, so a list being replaced is never seen half old and half new.
  SE_OSAL::SE_LockGuard g(m_supportedLock);
  for (uint32_t i = 0; i < m_supportedCount; ++i)
    if (m_supported[i] == type) return 1;
  return 0;
}

void CSE_TBControlChannel::SE_SetSupportedMessages(const uint32_t* types, uint32_t count) {
  SE_OSAL::SE_LockGuard g(m_supportedLock);
  if (!types) count = 0;
  // Of 40 types the first 33 are kept, and DoesBoxSupportMessage then answers 0 for the other
  // seven. Entries left from a longer earlier list are hidden by the count.
  if (count > kMaxSupported) count = kMaxSupported;
  for (uint32_t i = 0; i < count; ++i) m_supported[i] = types[i];
  m_supportedCount = count;
}
