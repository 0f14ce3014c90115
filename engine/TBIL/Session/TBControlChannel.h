// CSE_TBControlChannel: the message side of a device session's control connection. What leaves is numbered
// and enciphered; what arrives is cut into messages and deciphered before the session routes it.
//
// Sending. SE_SendTBMessage numbers a message (the sequence counter and the session id, written into the
// caller's own message: its reply is matched against them), enciphers a copy under the fixed client key, or
// under the session key once one is installed (every message but the open, 103, which a device that lost
// the session key must still read), and sends the copy on the control connection. A message whose length
// word does not ask for encipherment (no fixed-key bit) goes as it is.
//
// Receiving. SE_StartReading makes the 32-byte header buffer and asks the control connection to fill it.
// Every completed read of the connection (its bytes outcome, which the session's link hands to the session)
// comes to OnReceivedData: a header not yet whole asks for its rest; a whole header asks for exactly the
// payload it announces, at most 65536 bytes (a longer announcement ends the session and nothing more is
// read); a whole message asks for the next header first, is then deciphered by its mode bits and handed to
// the session
// (ISE_TBControlChannelHost::OnChannelMessage). A message that fails to decipher is dropped; one without
// payload and without a mode bit is taken as it is. The connection fills at most what a read asks for, so a
// read never holds the end of one message and the start of the next.
//
// Keys. The fixed client key comes from the settings when the channel is made. The session key is
// installed by the key exchange (SE_AcceptKeyExchange, from the device's nonce and proof and the client
// nonce of SE_NewClientNonce) or by SE_InstallSessionKey, and wiped when it is uninstalled and when the
// channel goes; the client nonce is wiped with the channel. No key is ever logged.
//
// The header words. The session id the device assigned and the header kind of new requests (0x0201 long,
// 0x0101 short) are the open's to set; the supported-message list of the open reply (at most 33 types) is
// kept for the requests that choose a message by it.
//
// What it needs of the session goes through ISE_TBControlChannelHost: the control connection, the routing of
// a whole message, and the ending of the session when the bytes cannot be framed. It never holds the session.
//
// Threads. Sending, receiving, the keys and the sequence counter belong to the request-framework thread. The
// session id, the header kind and the session-key flag are atomics, and the supported-message list is under
// a lock of the channel's own (never held while anything is called), so all of them may be read from any
// thread.
//
// Ownership. The session owns the channel (a member) and outlives it. The channel holds the header buffer
// and the message whose payload is being read; it borrows the connection from the host for each read and
// send (held for the send's duration).
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/Error.h"
#include "TBIL/Session/MsgHeader.h"
#include "UAL/Data.h"

class ISE_TB_Conn;

// The session's side of the control channel.
class ISE_TBControlChannelHost {
 public:
  // The control connection, or null while there is none (request-framework thread).
  virtual ISE_TB_Conn* ChannelConnection() = 0;
  // A whole received message, deciphered (header and payload): the session routes it.
  virtual void OnChannelMessage(ISE_SMData* message) = 0;
  // The received bytes cannot be taken on (a payload longer than the limit is announced, or memory is
  // short): the session ends with the error {operation, code, exCode}.
  virtual void OnChannelBroken(int32_t operation, SE::SE_Result code, int32_t exCode) = 0;

 protected:
  ~ISE_TBControlChannelHost() = default;
};

class CSE_TBControlChannel {
 public:
  static constexpr uint32_t kMaxSupported = 33;
  static constexpr uint32_t kKeySize = 16;

  explicit CSE_TBControlChannel(ISE_TBControlChannelHost& host);
  ~CSE_TBControlChannel();
  CSE_TBControlChannel(const CSE_TBControlChannel&) = delete;
  CSE_TBControlChannel& operator=(const CSE_TBControlChannel&) = delete;

  // ---- sending ----
  // Numbers message in place, enciphers a copy when its length word asks for it and sends it: null, or an
  // error (one reference for the caller) {send, no connection}, {send, failure} for a message shorter than
  // a header, {encipher, code} when the copy cannot be made or enciphered, {send, the send's code}.
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message);
  // Enciphers, respectively deciphers, a whole message (header and payload) in place: 0x30000 or
  // 0x80030000 (TBIL/Session/MsgCipher.h). The key is chosen as for sending: the session key once
  // installed, except for message 103.
  SE::SE_Result SE_EncryptMessage(ISE_SMData* message);
  SE::SE_Result SE_DecryptMessage(ISE_SMData* message);

  // ---- receiving ----
  // Makes the 32-byte header buffer, empties it and asks the control connection for the first header.
  void SE_StartReading();
  // One completed read of the control connection: a header (or part of one) or a message's payload. A read
  // into any other buffer is not the channel's and is ignored.
  void OnReceivedData(ISE_SMData* data);
  // Forgets the message whose payload is being read (its connection is replaced or closed).
  void SE_DropMessage();

  // ---- keys ----
  // Installs the session key: every message but 103 is enciphered under it from now on. Null uninstalls
  // and wipes it (fixed-key mode).
  void SE_InstallSessionKey(const uint8_t* key);
  uint8_t SE_HasSessionKey() const { return m_sessionKeyFlag.load(); }
  // Draws a new client nonce for the key exchange: false when none could be drawn.
  bool SE_NewClientNonce();
  // The client nonce (16 bytes), for the key-exchange message.
  const uint8_t* SE_ClientNonce() const { return m_clientNonce; }
  // Derives the session key from the device's nonce (16 bytes), the session id and the client nonce, and
  // installs it when the device's proof matches: true then; false (nothing installed) otherwise.
  bool SE_AcceptKeyExchange(const uint8_t* deviceNonce, uint8_t proof);

  // ---- the header words ----
  // The session id the device assigned (0 = none); written into every message sent from now on. Any thread.
  void SE_SetSessionId(uint16_t id) { m_sessionId.store(id); }
  uint16_t SE_GetSessionId() const { return m_sessionId.load(); }
  // Header kind 0x0201 (1) or 0x0101 (0) for requests made from now on. Any thread.
  void SE_SetLongKind(uint8_t longKind) { m_longKind.store(longKind ? 1 : 0); }
  uint8_t SE_IsLongKind() const { return m_longKind.load(); }
  // The sequence counter, for a session that must restore it.
  CSE_TBSequence& SE_Sequence() { return m_sequence; }

  // ---- supported messages ----
  // The supported-message list of the open reply: at most 33 entries are kept; count 0 (or no list)
  // empties it. Any thread.
  void SE_SetSupportedMessages(const uint32_t* types, uint32_t count);
  // 1 when type is in the list, else 0. Any thread.
  uint8_t DoesBoxSupportMessage(uint32_t type);

 private:
  // Asks the connection to fill data's free tail.
  void ReadInto(ISE_SMData* data);
  void ArmHeaderRead();
  // Asks for the next header, deciphers message and hands it to the host.
  void OnCompleteMessage(ISE_SMData* message);

  ISE_TBControlChannelHost& m_host;

  // Request-framework thread, except the atomics.
  uint8_t m_fixedKey[kKeySize] = {};
  uint8_t m_sessionKey[kKeySize] = {};  // a secret: never logged
  std::atomic<uint8_t> m_sessionKeyFlag{0};
  uint8_t m_clientNonce[kKeySize] = {};
  CSE_TBSequence m_sequence;
  std::atomic<uint16_t> m_sessionId{0};
  std::atomic<uint8_t> m_longKind{0};
  SE_Ref<ISE_SMData> m_headerBuffer;
  SE_Ref<ISE_SMData> m_messageBuffer;  // the message whose payload is being read

  // The supported-message list, guarded by m_supportedLock.
  SE_OSAL::SE_Mutex m_supportedLock;
  uint32_t m_supported[kMaxSupported] = {};
  uint32_t m_supportedCount = 0;
};
