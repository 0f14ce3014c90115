// The device session's control channel on its own: a host double stands for the session, a connection
// double hands the channel's reads their bytes in pieces of a table's sizes, and a real TCP connection on
// loopback takes a peer's burst, a stalled trickle and a drop in the middle of a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnStub.h"
#include "DeviceSessionSupport.h"
#include "SM/Error.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Session/MsgCipher.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/OpenMessages.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBConn.h"
#include "TBIL/NoticeLabels.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"
#include "UAL/Settings.h"

namespace SE_ControlChannelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;
const uint8_t kSessionKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

Bytes Of(ISE_SMData* data) {
  return data && data->SE_Data() ? Bytes(data->SE_Data(), data->SE_Data() + data->SE_ActualLength()) : Bytes();
}

SE_Ref<ISE_SMData> DataOf(const Bytes& bytes) {
  SE_Ref<ISE_SMData> data;
  EXPECT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(data.Out())));
  EXPECT_TRUE(data->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return data;
}

// A plain message: short header kind, type, sequence and status as given, the length word's mode bits
// ORed onto the payload length, payload bytes from seed.
Bytes Plain(uint32_t type, uint32_t sequence, uint32_t payload, uint32_t modeBits = _tsSMTL_MsgHeader::kFixedKeyBit,
            uint8_t seed = 1) {
  Bytes m(kHeader + payload, 0);
  _tsSMTL_MsgHeader h;
  h.kind = _tsSMTL_MsgHeader::kKindShort;
  h.type = type;
  h.sequence = sequence;
  h.status = 7;
  h.lengthWord = payload | modeBits;
  SE_WriteMsgHeader(h, m.data());
  for (uint32_t i = 0; i < payload; ++i) m[kHeader + i] = static_cast<uint8_t>(seed + 31 * i);
  return m;
}

_tsSMTL_MsgHeader HeaderOf(const Bytes& m) {
  _tsSMTL_MsgHeader h;
  EXPECT_TRUE(SE_ReadMsgHeader(m.data(), static_cast<uint32_t>(m.size()), h));
  return h;
}

// The client key the channel reads from the settings.
Bytes FixedKey() {
  uint8_t key[16] = {};
  EXPECT_TRUE(SE_UAL::SE_Settings::GetClientKey(key));
  return Bytes(key, key + 16);
}

// A message as the device sends it: enciphered under the fixed key (or the session key when given).
Bytes Wire(const Bytes& plain, const uint8_t* sessionKey = nullptr) {
  Bytes m = plain;
  const Bytes fixed = FixedKey();
  EXPECT_EQ(SE_EncipherMessage(m.data(), static_cast<uint32_t>(m.size()), fixed.data(), sessionKey), SE::SE_TB_OK);
  return m;
}

// The connection as the channel sees it: it records the read the channel asks for (one at a time, as the
// real connection takes them) and every send.
class ChannelConnDouble final : public SE_TBTest::ConnStub {
 public:
  SE::SE_Result SE_SendData(ISE_SMData* data) override {
    sent.push_back(Of(data));
    return sendResult;
  }
  using ConnStub::SE_RecvData;
  void SE_RecvData(ISE_SMData* data, int32_t minimum) override {
    pending = SE_Ref<ISE_SMData>(data);
    lastMinimum = minimum;
    ++reads;
  }

  SE_Ref<ISE_SMData> pending;
  int32_t lastMinimum = -1;
  int reads = 0;
  std::vector<Bytes> sent;
  SE::SE_Result sendResult = SE::SE_TB_OK;
};

struct ChannelBreak {
  int32_t operation;
  SE::SE_Result code;
  int32_t exCode;
};

// The session's side: names the connection, records every whole message and every break. Whether the next
// header was already asked for when a message was handed over is noted (connection double only). The host
// may be reached from the context's thread while the test reads it: everything is under a lock.
class ChannelHostDouble final : public ISE_TBControlChannelHost {
 public:
  ISE_TB_Conn* ChannelConnection() override { return connection; }
  void OnChannelMessage(ISE_SMData* message) override {
    bool armed = false;
    if (connDouble && connDouble->pending)
      armed = connDouble->pending->SE_Size() == kHeader && connDouble->pending->SE_ActualLength() == 0;
    std::lock_guard<std::mutex> g(m_lock);
    messages.push_back(Of(message));
    headerArmed.push_back(armed);
    m_cv.notify_all();
  }
  void OnChannelBroken(int32_t operation, SE::SE_Result code, int32_t exCode) override {
    std::lock_guard<std::mutex> g(m_lock);
    breaks.push_back({operation, code, exCode});
    m_cv.notify_all();
  }
  void PeerClosed() {
    std::lock_guard<std::mutex> g(m_lock);
    peerClosed = true;
    m_cv.notify_all();
  }
  void Connected() {
    std::lock_guard<std::mutex> g(m_lock);
    connected = true;
    m_cv.notify_all();
  }
  bool WaitConnected(std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] { return connected; });
  }
  // Waits (bounded) until at least n messages have come, or the peer has closed when closed is set.
  bool WaitFor(size_t n, bool closed = false, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] { return messages.size() >= n && (!closed || peerClosed); });
  }
  std::vector<Bytes> Messages() {
    std::lock_guard<std::mutex> g(m_lock);
    return messages;
  }
  size_t Breaks() {
    std::lock_guard<std::mutex> g(m_lock);
    return breaks.size();
  }

  ISE_TB_Conn* connection = nullptr;
  ChannelConnDouble* connDouble = nullptr;
  std::vector<Bytes> messages;
  std::vector<bool> headerArmed;
  std::vector<ChannelBreak> breaks;
  bool peerClosed = false;
  bool connected = false;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
};

// A channel over a connection double, reading.
struct ChannelRig {
  ChannelRig() : channel(host) {
    conn = SE_Ref<ChannelConnDouble>(new ChannelConnDouble);
    host.connection = conn.Get();
    host.connDouble = conn.Get();
  }
  // Completes the channel's reads with bytes[at...], at most pieces[i] bytes in read i (0: as much as the
  // read asks for; the last size repeats), until the bytes run out or no read is asked for.
  void Feed(const Bytes& bytes, const std::vector<uint32_t>& pieces) {
    for (size_t read = 0; read < 1000000 && conn->pending && at < bytes.size(); ++read) {
      SE_Ref<ISE_SMData> target = std::move(conn->pending);
      uint32_t room = target->SE_Size() - target->SE_ActualLength();
      const uint32_t piece = pieces.empty() ? 0 : pieces[read < pieces.size() ? read : pieces.size() - 1];
      if (piece && room > piece) room = piece;
      if (room > bytes.size() - at) room = static_cast<uint32_t>(bytes.size() - at);
      std::memcpy(target->SE_Data() + target->SE_ActualLength(), bytes.data() + at, room);
      target->SE_AdvancePosition(room);
      at += room;
      channel.OnReceivedData(target.Get());
    }
  }

  ChannelHostDouble host;
  SE_Ref<ChannelConnDouble> conn;
  CSE_TBControlChannel channel;
  size_t at = 0;
};

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What the host must get of a plain message: its header fields and its payload (the mode bits are the
// cipher's business).
void ExpectSameMessage(const Bytes& got, const Bytes& plain) {
  ASSERT_EQ(got.size(), plain.size());
  const _tsSMTL_MsgHeader g = HeaderOf(got), p = HeaderOf(plain);
  EXPECT_EQ(g.type, p.type);
  EXPECT_EQ(g.sequence, p.sequence);
  EXPECT_EQ(g.status, p.status);
  EXPECT_EQ(g.PayloadLength(), p.PayloadLength());
  EXPECT_TRUE(std::equal(got.begin() + kHeader, got.end(), plain.begin() + kHeader));
}

TEST(ControlChannel, FramingOverDeliveries) {
  struct Case {
    std::string name;
    std::vector<Bytes> plain;        // the device's messages, in order
    std::vector<Bytes> wire;         // the same as sent (empty: each plain one enciphered under the fixed key)
    std::vector<uint32_t> pieces;    // read sizes (0: whole reads)
    std::vector<size_t> delivered;   // indexes into plain of the messages the host must get
    bool sessionKey = false;         // the receiving channel has the session key
    bool broken = false;             // the session is ended
  };
  std::vector<Case> cases;
  const Bytes one = Plain(133, 1, 24);
  cases.push_back({"a whole message in whole reads", {one}, {}, {0}, {0}});
  for (uint32_t k = 1; k < kHeader; ++k)
    cases.push_back({"the header split after " + std::to_string(k) + " bytes", {one}, {}, {k, 0}, {0}});
  cases.push_back({"byte by byte", {one}, {}, {1}, {0}});
  cases.push_back({"the payload split unevenly", {Plain(133, 2, 40)}, {}, {0, 5, 3, 17, 0}, {0}});
  cases.push_back({"the payload split into blocks", {Plain(133, 2, 40)}, {}, {0, 8}, {0}});
  cases.push_back({"two messages back to back", {Plain(133, 3, 16), Plain(101, 4, 8)}, {}, {0}, {0, 1}});
  cases.push_back({"two messages, one byte per read", {Plain(133, 3, 16), Plain(101, 4, 8)}, {}, {1}, {0, 1}});
  {
    // The fastest pace: a burst of messages of every block count, each read filled at once; and the same at an
    // odd pace that cuts headers and payloads anywhere.
    Case burst{"a burst of 100 messages", {}, {}, {0}, {}};
    for (uint32_t i = 0; i < 100; ++i) {
      burst.plain.push_back(Plain(100 + i % 50, i + 1, 8 * (i % 23), _tsSMTL_MsgHeader::kFixedKeyBit,
                                  static_cast<uint8_t>(i)));
      burst.delivered.push_back(i);
    }
    cases.push_back(burst);
    burst.name = "a burst of 100 messages at 13 bytes a read";
    burst.pieces = {13};
    cases.push_back(burst);
  }
  cases.push_back({"a payload at the limit", {Plain(133, 5, _tsSMTL_MsgHeader::kMaxPayload)}, {}, {0}, {0}});
  {
    Bytes over = Plain(133, 6, 8);
    SE_StoreLE32(over.data() + 16, (_tsSMTL_MsgHeader::kMaxPayload + 1) | _tsSMTL_MsgHeader::kFixedKeyBit);
    cases.push_back({"a payload one over the limit ends the session",
                     {over, Plain(133, 7, 8)},
                     {over, Wire(Plain(133, 7, 8))},
                     {0},
                     {},
                     false,
                     true});
  }
  {
    // No mode bit: a message without payload is taken as it is, one with payload is dropped.
    const Bytes bare = Plain(101, 8, 0, 0);
    const Bytes bareWithPayload = Plain(133, 9, 8, 0);
    const Bytes fixedEmpty = Plain(133, 10, 0);
    cases.push_back({"no mode bit",
                     {bare, bareWithPayload, fixedEmpty, one},
                     {bare, bareWithPayload, Wire(fixedEmpty), Wire(one)},
                     {0},
                     {0, 2, 3}});
  }
  {
    // A wrong check byte under the session key: that message is dropped, the next one comes.
    const Bytes good = Plain(133, 11, 16, _tsSMTL_MsgHeader::kSessionKeyBit);
    Bytes bad = Wire(Plain(133, 12, 16), kSessionKey);
    bad[24] ^= 0x5a;
    cases.push_back({"a message that does not decipher is dropped",
                     {Plain(133, 12, 16), good},
                     {bad, Wire(good, kSessionKey)},
                     {0},
                     {1},
                     true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelRig rig;
    if (c.sessionKey) rig.channel.SE_InstallSessionKey(kSessionKey);
    std::vector<Bytes> wire = c.wire;
    if (wire.empty())
      for (const Bytes& p : c.plain) wire.push_back(Wire(p));
    rig.channel.SE_StartReading();
    // The channel asks for a 32-byte header, and every read for the whole free tail.
    ASSERT_TRUE(rig.conn->pending);
    EXPECT_EQ(rig.conn->pending->SE_Size(), kHeader);
    const Bytes all = Concat(wire);
    rig.Feed(all, c.pieces);
    EXPECT_EQ(rig.conn->lastMinimum, 0);
    const std::vector<Bytes> got = rig.host.Messages();
    ASSERT_EQ(got.size(), c.delivered.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSameMessage(got[i], c.plain[c.delivered[i]]);
      // The next header is asked for before a message is handed on.
      EXPECT_TRUE(rig.host.headerArmed[i]);
    }
    if (c.broken) {
      ASSERT_EQ(rig.host.breaks.size(), 1u);
      EXPECT_EQ(rig.host.breaks[0].operation, SE::SE_TBOp::kReceive);
      EXPECT_EQ(rig.host.breaks[0].code, SE::SE_TB_MSG_TOO_LONG);
      EXPECT_EQ(rig.host.breaks[0].exCode, SE::SE_TB_EX_MSG_TOO_LONG);
      // Nothing more is read from a peer that breaks the framing.
      EXPECT_FALSE(rig.conn->pending);
      EXPECT_LT(rig.at, all.size());
    } else {
      EXPECT_TRUE(rig.host.breaks.empty());
      EXPECT_EQ(rig.at, all.size());
      // Waiting for the next header.
      ASSERT_TRUE(rig.conn->pending);
      EXPECT_EQ(rig.conn->pending->SE_ActualLength(), 0u);
    }
  }
}

TEST(ControlChannel, AMessageDroppedWithItsConnectionIsNotDeliveredLater) {
  ChannelRig rig;
  rig.channel.SE_StartReading();
  const Bytes first = Wire(Plain(133, 1, 64));
  // The header and part of the payload arrive; then the connection goes.
  rig.Feed(Bytes(first.begin(), first.begin() + kHeader + 20), {0});
  ASSERT_TRUE(rig.conn->pending);
  SE_Ref<ISE_SMData> late = rig.conn->pending;
  EXPECT_EQ(late->SE_Size(), kHeader + 64);
  rig.channel.SE_DropMessage();
  // The old read completes after all: it no longer belongs to the channel.
  std::memcpy(late->SE_Data() + late->SE_ActualLength(), first.data() + kHeader + 20, 44);
  late->SE_AdvancePosition(44);
  rig.channel.OnReceivedData(late.Get());
  EXPECT_TRUE(rig.host.Messages().empty());
  // A new connection reads from a fresh header on.
  SE_Ref<ChannelConnDouble> next(new ChannelConnDouble);
  rig.host.connection = next.Get();
  rig.host.connDouble = next.Get();
  rig.conn = next;
  rig.at = 0;
  rig.channel.SE_StartReading();
  const Bytes second = Plain(133, 2, 16);
  rig.Feed(Wire(second), {0});
  const std::vector<Bytes> got = rig.host.Messages();
  ASSERT_EQ(got.size(), 1u);
  ExpectSameMessage(got[0], second);
  // Without a connection no read is asked for and nothing breaks.
  rig.host.connection = nullptr;
  rig.host.connDouble = nullptr;
  rig.channel.SE_StartReading();
  EXPECT_TRUE(rig.host.breaks.empty());
}

TEST(ControlChannel, CipherRoundTrip) {
  const Bytes fixed = FixedKey();
  struct Case {
    const char* name;
    bool senderKey;      // the sender has the session key
    uint32_t type;
    uint32_t payload;
    uint32_t modeBit;    // the mode the sender must choose
    bool receiverKey;    // the receiver has the session key
    bool deciphers;
  };
  const Case cases[] = {
      {"fixed key", false, 133, 24, _tsSMTL_MsgHeader::kFixedKeyBit, false, true},
      {"fixed key, read by a receiver with a session key", false, 133, 24, _tsSMTL_MsgHeader::kFixedKeyBit, true, true},
      {"session key", true, 133, 24, _tsSMTL_MsgHeader::kSessionKeyBit, true, true},
      {"session key, read without it", true, 133, 24, _tsSMTL_MsgHeader::kSessionKeyBit, false, false},
      {"the open travels under the fixed key", true, TAVRA_MSG_SESSION_OPEN_TB, 24, _tsSMTL_MsgHeader::kFixedKeyBit,
       false, true},
      {"the key exchange under the session key", true, TAVRA_MSG_SESSION_ENCR_PARAM_TB, 16,
       _tsSMTL_MsgHeader::kSessionKeyBit, true, true},
      {"no payload, session key", true, 133, 0, _tsSMTL_MsgHeader::kSessionKeyBit, false, true},
      {"no payload, fixed key", false, 133, 0, _tsSMTL_MsgHeader::kFixedKeyBit, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelHostDouble senderHost, receiverHost;
    CSE_TBControlChannel sender(senderHost), receiver(receiverHost);
    if (c.senderKey) sender.SE_InstallSessionKey(kSessionKey);
    if (c.receiverKey) receiver.SE_InstallSessionKey(kSessionKey);
    EXPECT_EQ(sender.SE_HasSessionKey(), c.senderKey ? 1 : 0);
    const Bytes plain = Plain(c.type, 5, c.payload);
    SE_Ref<ISE_SMData> m = DataOf(plain);
    ASSERT_EQ(sender.SE_EncryptMessage(m.Get()), SE::SE_TB_OK);
    const Bytes wire = Of(m.Get());
    EXPECT_EQ(SE_LoadLE32(wire.data() + 16), c.payload | c.modeBit);
    // The same bytes as the cipher makes under the key of that mode.
    Bytes expected = plain;
    const bool sessionMode = c.modeBit == _tsSMTL_MsgHeader::kSessionKeyBit;
    ASSERT_EQ(SE_EncipherMessage(expected.data(), static_cast<uint32_t>(expected.size()), fixed.data(),
                                 sessionMode ? kSessionKey : nullptr),
              SE::SE_TB_OK);
    EXPECT_EQ(wire, expected);
    if (c.payload) EXPECT_NE(Bytes(wire.begin() + kHeader, wire.end()), Bytes(plain.begin() + kHeader, plain.end()));
    const SE::SE_Result r = receiver.SE_DecryptMessage(m.Get());
    EXPECT_EQ(r, c.deciphers ? SE::SE_TB_OK : SE::SE_TB_FAIL);
    if (c.deciphers) ExpectSameMessage(Of(m.Get()), plain);
  }
  // An uninstalled session key is wiped: the channel is back in fixed-key mode.
  ChannelHostDouble host;
  CSE_TBControlChannel channel(host);
  channel.SE_InstallSessionKey(kSessionKey);
  channel.SE_InstallSessionKey(nullptr);
  EXPECT_EQ(channel.SE_HasSessionKey(), 0);
  SE_Ref<ISE_SMData> m = DataOf(Plain(133, 1, 8));
  ASSERT_EQ(channel.SE_EncryptMessage(m.Get()), SE::SE_TB_OK);
  EXPECT_EQ(SE_LoadLE32(m->SE_Data() + 16), 8u | _tsSMTL_MsgHeader::kFixedKeyBit);
  // Messages shorter than a header, or absent, are refused.
  SE_Ref<ISE_SMData> shortOne = DataOf(Bytes(10, 0));
  EXPECT_EQ(channel.SE_EncryptMessage(shortOne.Get()), SE::SE_TB_FAIL);
  EXPECT_EQ(channel.SE_EncryptMessage(nullptr), SE::SE_TB_FAIL);
  EXPECT_EQ(channel.SE_DecryptMessage(nullptr), SE::SE_TB_FAIL);
}

TEST(ControlChannel, KeyExchange) {
  ChannelHostDouble host;
  CSE_TBControlChannel channel(host);
  channel.SE_SetSessionId(0x2345);
  ASSERT_TRUE(channel.SE_NewClientNonce());
  const Bytes nonce(channel.SE_ClientNonce(), channel.SE_ClientNonce() + 16);
  ASSERT_TRUE(channel.SE_NewClientNonce());
  EXPECT_NE(Bytes(channel.SE_ClientNonce(), channel.SE_ClientNonce() + 16), nonce);
  uint8_t device[16];
  for (uint8_t i = 0; i < 16; ++i) device[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t key[16];
  ASSERT_TRUE(DataEncryptionHash128(device, 0x2345, channel.SE_ClientNonce(), key));
  const uint8_t proof = SE_SessionKeyProof(key);
  // A wrong proof, or no device nonce, installs nothing.
  EXPECT_FALSE(channel.SE_AcceptKeyExchange(device, static_cast<uint8_t>(proof ^ 1)));
  EXPECT_FALSE(channel.SE_AcceptKeyExchange(nullptr, proof));
  EXPECT_EQ(channel.SE_HasSessionKey(), 0);
  ASSERT_TRUE(channel.SE_AcceptKeyExchange(device, proof));
  EXPECT_EQ(channel.SE_HasSessionKey(), 1);
  // The derived key is the one messages are now enciphered under.
  const Bytes plain = Plain(133, 1, 16);
  SE_Ref<ISE_SMData> m = DataOf(plain);
  ASSERT_EQ(channel.SE_EncryptMessage(m.Get()), SE::SE_TB_OK);
  Bytes expected = plain;
  const Bytes fixed = FixedKey();
  ASSERT_EQ(SE_EncipherMessage(expected.data(), static_cast<uint32_t>(expected.size()), fixed.data(), key),
            SE::SE_TB_OK);
  EXPECT_EQ(Of(m.Get()), expected);
}

TEST(ControlChannel, SendingNumbersEnciphersAndSends) {
  ChannelHostDouble host;
  CSE_TBControlChannel channel(host);
  auto expectError = [](ISE_SMError* raw, int32_t operation, SE::SE_Result code) {
    SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(raw);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->SE_GetOperation(), operation);
    EXPECT_EQ(error->SE_GetCode(), code);
  };
  // Refusals number nothing.
  SE_Ref<ISE_SMData> early = DataOf(Plain(133, 0, 8));
  expectError(channel.SE_SendTBMessage(early.Get()), SE::SE_TBOp::kSend, SE::SE_TB_NO_CONNECTION);
  SE_Ref<ChannelConnDouble> conn(new ChannelConnDouble);
  host.connection = conn.Get();
  SE_Ref<ISE_SMData> shortOne = DataOf(Bytes(20, 0));
  expectError(channel.SE_SendTBMessage(shortOne.Get()), SE::SE_TBOp::kSend, SE::SE_TB_FAIL);
  expectError(channel.SE_SendTBMessage(nullptr), SE::SE_TBOp::kSend, SE::SE_TB_FAIL);
  EXPECT_TRUE(conn->sent.empty());
  EXPECT_EQ(channel.SE_Sequence().Current(), 0u);

  channel.SE_SetSessionId(0x1234);
  const Bytes fixed = FixedKey();
  struct Step {
    const char* name;
    uint32_t type;
    uint32_t modeBits;      // as the request built it
    bool sessionKey;        // installed before the send
    uint32_t sequence;      // the number it must carry
    uint32_t sentModeBit;   // 0: sent as it is
  };
  const Step steps[] = {
      {"a message without the fixed-key bit goes as it is", 133, 0, false, 1, 0},
      {"fixed key", 133, _tsSMTL_MsgHeader::kFixedKeyBit, false, 2, _tsSMTL_MsgHeader::kFixedKeyBit},
      {"session key", 133, _tsSMTL_MsgHeader::kFixedKeyBit, true, 3, _tsSMTL_MsgHeader::kSessionKeyBit},
      {"the open under the fixed key", TAVRA_MSG_SESSION_OPEN_TB, _tsSMTL_MsgHeader::kFixedKeyBit, true, 4,
       _tsSMTL_MsgHeader::kFixedKeyBit},
      {"session key again", 160, _tsSMTL_MsgHeader::kFixedKeyBit, true, 5, _tsSMTL_MsgHeader::kSessionKeyBit},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    channel.SE_InstallSessionKey(s.sessionKey ? kSessionKey : nullptr);
    const Bytes plain = Plain(s.type, 0, 16, s.modeBits);
    SE_Ref<ISE_SMData> m = DataOf(plain);
    ASSERT_EQ(channel.SE_SendTBMessage(m.Get()), nullptr);
    // The number and the session id stay in the caller's message, which stays plain otherwise.
    const Bytes mine = Of(m.Get());
    const _tsSMTL_MsgHeader h = HeaderOf(mine);
    EXPECT_EQ(h.sequence, s.sequence);
    EXPECT_EQ(h.sessionId, 0x1234);
    EXPECT_TRUE(std::equal(mine.begin() + kHeader, mine.end(), plain.begin() + kHeader));
    ASSERT_FALSE(conn->sent.empty());
    const Bytes sent = conn->sent.back();
    if (!s.sentModeBit) {
      EXPECT_EQ(sent, mine);
      continue;
    }
    Bytes expected = mine;
    ASSERT_EQ(SE_EncipherMessage(expected.data(), static_cast<uint32_t>(expected.size()), fixed.data(),
                                 s.sentModeBit == _tsSMTL_MsgHeader::kSessionKeyBit ? kSessionKey : nullptr),
              SE::SE_TB_OK);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(SE_LoadLE32(sent.data() + 16), 16u | s.sentModeBit);
  }
  EXPECT_EQ(conn->sent.size(), 5u);
  // A failed send still used its number.
  conn->sendResult = SE::SE_TB_TIMED_OUT;
  SE_Ref<ISE_SMData> failing = DataOf(Plain(133, 0, 8));
  expectError(channel.SE_SendTBMessage(failing.Get()), SE::SE_TBOp::kSend, SE::SE_TB_TIMED_OUT);
  EXPECT_EQ(channel.SE_Sequence().Current(), 6u);
  // The counter wraps modulo 2^32.
  conn->sendResult = SE::SE_TB_OK;
  channel.SE_Sequence().Set(0xFFFFFFFEu);
  for (uint32_t expected : {0xFFFFFFFFu, 0u, 1u}) {
    SE_Ref<ISE_SMData> m = DataOf(Plain(133, 0, 8));
    ASSERT_EQ(channel.SE_SendTBMessage(m.Get()), nullptr);
    EXPECT_EQ(HeaderOf(Of(m.Get())).sequence, expected);
  }
}

TEST(ControlChannel, HeaderWordsAndSupportedMessages) {
  ChannelHostDouble host;
  CSE_TBControlChannel channel(host);
  EXPECT_EQ(channel.SE_GetSessionId(), 0);
  EXPECT_EQ(channel.SE_IsLongKind(), 0);
  channel.SE_SetLongKind(5);
  EXPECT_EQ(channel.SE_IsLongKind(), 1);
  channel.SE_SetLongKind(0);
  EXPECT_EQ(channel.SE_IsLongKind(), 0);

  std::vector<uint32_t> forty;
  for (uint32_t i = 0; i < 40; ++i) forty.push_back(1000 + i);
  struct Case {
    const char* name;
    const uint32_t* types;
    uint32_t count;
    std::vector<uint32_t> supported;
    std::vector<uint32_t> unsupported;
  };
  const Case cases[] = {
      {"a short list", forty.data(), 3, {1000, 1001, 1002}, {1003, 0}},
      {"33 are kept", forty.data(), 33, {1000, 1032}, {1033}},
      {"past 33 the rest is cut", forty.data(), 40, {1000, 1032}, {1033, 1039}},
      {"count 0 empties it", forty.data(), 0, {}, {1000}},
      {"no list empties it", nullptr, 5, {}, {1000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channel.SE_SetSupportedMessages(forty.data(), 10);
    channel.SE_SetSupportedMessages(c.types, c.count);
    for (uint32_t t : c.supported) EXPECT_EQ(channel.DoesBoxSupportMessage(t), 1) << t;
    for (uint32_t t : c.unsupported) EXPECT_EQ(channel.DoesBoxSupportMessage(t), 0) << t;
  }
}

TEST(ControlChannel, OtherThreadsReadWhileTheOwnerWrites) {
  ChannelHostDouble host;
  CSE_TBControlChannel channel(host);
  const uint32_t listA[] = {1, 2, 3};
  const uint32_t listB[] = {4};
  constexpr int kReaders = 3;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> reads{0};
  std::atomic<int> readersThatRead{0};  // readers that have made at least one read
  // Readers on other threads, as requests and property calls read the channel's words.
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 200000 && !stop.load(); ++i) {
        const uint8_t a = channel.DoesBoxSupportMessage(1);
        const uint8_t b = channel.DoesBoxSupportMessage(4);
        EXPECT_LE(a + b, 2);
        EXPECT_LE(channel.SE_IsLongKind(), 1);
        (void)channel.SE_GetSessionId();
        (void)channel.SE_HasSessionKey();
        reads.fetch_add(1);
        if (i == 0) readersThatRead.fetch_add(1);
      }
    });
  // The owner writes at least 20000 rounds, and on (bounded in rounds and time) until every reader has read
  // once: on a loaded machine the readers may not have run before the first 20000 are done.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint32_t i = 0; i < 20000 || (readersThatRead.load() < kReaders && i < 100000000 &&
                                     std::chrono::steady_clock::now() < end);
       ++i) {
    if (i % 2)
      channel.SE_SetSupportedMessages(listA, 3);
    else
      channel.SE_SetSupportedMessages(listB, 1);
    channel.SE_SetSessionId(static_cast<uint16_t>(i));
    channel.SE_SetLongKind(static_cast<uint8_t>(i & 1));
    channel.SE_InstallSessionKey(i % 3 ? kSessionKey : nullptr);
  }
  EXPECT_EQ(readersThatRead.load(), kReaders) << "a reader never ran while the owner wrote";
  stop.store(true);
  for (std::thread& r : readers) r.join();
  EXPECT_GT(reads.load(), 0u);
  channel.SE_SetSupportedMessages(listA, 3);
  EXPECT_EQ(channel.DoesBoxSupportMessage(3), 1);
  EXPECT_EQ(channel.DoesBoxSupportMessage(4), 0);
}

// A real control connection on loopback: its completed reads (OnConnBytes) go to the channel on the context's
// thread, as the session routes them; its peer's close (OnConnPeerClosed) is noted.
class ChannelRouter final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    if (!channel) return SE::SE_TB_OK;
    if (p.messageId == SE_TBTestNotice::kBytesReceived) {
      SE_Ref<ISE_SMData> data = SE_QueryInterface<ISE_SMData>(p.data, SE_IID::SMData);
      if (data) channel->OnReceivedData(data.Get());
    }
    if (p.messageId == SE_TBTestNotice::kPeerClosed && host) host->PeerClosed();
    if (p.messageId == SE_TBTestNotice::kConnected && host) host->Connected();
    return SE::SE_TB_OK;
  }
  CSE_TBControlChannel* channel = nullptr;  // context thread
  ChannelHostDouble* host = nullptr;
};

class ControlChannelTcpTest : public SE_TBTest::LibraryFixture {};

TEST_F(ControlChannelTcpTest, BurstStallAndDropFromALoopbackPeer) {
  ChannelHostDouble host;
  CSE_TBControlChannel channel(host);
  SE_Ref<ChannelRouter> router(new ChannelRouter);
  router->host = &host;
  SE_TBTest::LoopbackControl loopback;
  ASSERT_NO_FATAL_FAILURE(loopback.Open(m_context.Get(), m_tbil.Get(), router.Get(),
                                        [&](CSE_TBConn_TCP*) { router->channel = &channel; }));
  CSE_TBConn_TCP* const conn = loopback.Conn();
  ASSERT_TRUE(host.WaitConnected());
  ASSERT_TRUE(SE_TBTest::ContextRunner::Run(m_context.Get(), [&] {
    host.connection = conn;
    channel.SE_StartReading();
  }));

  // The fastest pace: 64 messages in one write.
  std::vector<Bytes> plain;
  for (uint32_t i = 0; i < 64; ++i)
    plain.push_back(Plain(100 + i, i + 1, 8 * (i % 9), _tsSMTL_MsgHeader::kFixedKeyBit, static_cast<uint8_t>(i)));
  // Then one message a byte at a time with pauses (the peer stalls mid-header and mid-payload).
  const Bytes slow = Plain(133, 65, 40);
  plain.push_back(slow);
  std::vector<Bytes> wire;
  for (size_t i = 0; i + 1 < plain.size(); ++i) wire.push_back(Wire(plain[i]));
  const Bytes burst = Concat(wire);
  ASSERT_TRUE(loopback.Send(burst.data(), burst.size()));
  ASSERT_TRUE(host.WaitFor(64));
  const Bytes slowWire = Wire(slow);
  for (size_t i = 0; i < slowWire.size(); ++i) {
    ASSERT_TRUE(loopback.Send(&slowWire[i], 1));
    if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(host.WaitFor(65));
  // The drop: a header and part of its payload, then the peer closes.
  const Bytes cut = Wire(Plain(133, 66, 64));
  ASSERT_TRUE(loopback.Send(cut.data(), kHeader + 24));
  loopback.ShutDown();
  ASSERT_TRUE(host.WaitFor(65, true));

  const std::vector<Bytes> got = host.Messages();
  ASSERT_EQ(got.size(), plain.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameMessage(got[i], plain[i]);
  }
  EXPECT_EQ(host.Breaks(), 0u);
  ASSERT_TRUE(SE_TBTest::ContextRunner::Run(m_context.Get(), [&] {
    channel.SE_DropMessage();
    host.connection = nullptr;
    router->channel = nullptr;
    conn->SE_Close(nullptr);
  }));
}

}  // namespace
}  // namespace SE_ControlChannelTest
