// The open's messages and texts as built and read on their own: message 103's payload, the open reply's
// forms (short, without a list, with a list cut short or announced too long), the key-exchange reply, the
// identification texts, and the session's reading of a relay-instance reply that fills its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TBIL/CPS/RelayInstance.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/OpenMessages.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"

namespace {

std::vector<uint8_t> Reply(uint32_t type, uint16_t sid, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m(32 + payload.size());
  _tsSMTL_MsgHeader h;
  h.kind = 0x0101;
  h.sessionId = sid;
  h.type = type;
  h.lengthWord = static_cast<uint32_t>(payload.size());
  SE_WriteMsgHeader(h, m.data());
  if (!payload.empty()) std::memcpy(m.data() + 32, payload.data(), payload.size());
  return m;
}

TEST(OpenMessagesTest, OpenPayloadCutsTextsAtTheirFields) {
  uint8_t p[SE_kOpenPayload];
  // 20 units of user name: 16 fit.
  SE_BuildOpenPayload(CSE_UAL_Desc16("abcdefghijklmnopqrst"), CSE_UAL_Desc16("pw"), CSE_UAL_Desc16("phone"), p);
  const CSE_UAL_ByteReader r(p, sizeof p);
  EXPECT_EQ(r.U32Or(0), 1u);
  EXPECT_EQ(r.U16Or(4 + 30), 'p');
  EXPECT_EQ(r.U16Or(36), 'p');
  EXPECT_EQ(r.U16Or(38), 'w');
  EXPECT_EQ(r.U16Or(40), 0u);
  EXPECT_EQ(r.U16Or(68), 'p');
  EXPECT_EQ(r.U32Or(196), 1u);
  SE_BuildOpenPayload(CSE_UAL_Desc16("admin"), CSE_UAL_Desc16(""), CSE_UAL_Desc16(""), p);
  EXPECT_EQ(CSE_UAL_ByteReader(p, sizeof p).U32Or(0), 0u);  // no password
}

TEST(OpenMessagesTest, OpenReplyForms) {
  auto withList = [](uint32_t flags, uint32_t payloadSize, uint32_t entries, uint32_t announced) {
    std::vector<uint8_t> p(payloadSize, 0);
    if (payloadSize >= 12) SE_StoreLE32(p.data() + 8, flags);
    if (payloadSize >= 13) p[12] = 1;
    for (uint32_t i = 0; i < entries && 24 + 4 * i <= payloadSize; ++i) SE_StoreLE32(p.data() + 20 + 4 * i, 2000 + i);
    if (payloadSize >= 156) SE_StoreLE32(p.data() + 152, announced);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool readable;
    bool longKind;
    uint32_t count;
    uint32_t first;  // the first type of the list
  };
  const std::vector<Case> cases = {
      // 40 bytes in all: nothing is read, the list stays empty.
      {"40 bytes", std::vector<uint8_t>(8, 0xff), false, false, 0, 0},
      // 48 bytes without the list flag: the default list of nine types.
      {"48 bytes without a list", withList(1, 16, 0, 0), true, true, 9, 1002},
      {"160 bytes without a list", withList(0, 160, 0, 0), true, false, 9, 1002},
      {"a list of 10", withList(3, 160, 10, 10), true, true, 10, 2000},
      {"an empty list", withList(2, 160, 0, 0), true, false, 0, 0},
      // The count says 40: only the 33 places of the layout are read.
      {"announced 40", withList(2, 160, 33, 40), true, false, 33, 2000},
      // The payload ends after 6 entries and the count: only the entries present.
      {"a list cut short", withList(2, 44, 6, 33), true, false, 6, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> m = Reply(103, 0x1234, c.payload);
    _tsOpenReply r;
    ASSERT_TRUE(SE_ReadOpenReply(m.data(), static_cast<uint32_t>(m.size()), r));
    EXPECT_EQ(r.m_sessionId, 0x1234);
    EXPECT_EQ(r.m_readable, c.readable);
    EXPECT_EQ(r.m_longKindValid && r.m_longKind, c.longKind);
    EXPECT_EQ(r.m_count, c.count);
    if (c.count) {
      EXPECT_EQ(r.m_types[0], c.first);
    }
  }
  // The default list, in its order.
  const std::vector<uint8_t> m = Reply(103, 1, std::vector<uint8_t>(16, 0));
  _tsOpenReply r;
  ASSERT_TRUE(SE_ReadOpenReply(m.data(), static_cast<uint32_t>(m.size()), r));
  EXPECT_EQ(std::vector<uint32_t>(r.m_types, r.m_types + r.m_count),
            (std::vector<uint32_t>{1002, 1003, 1004, 1005, 1006, 1008, 1009, 1011, 1007}));
  // A header that did not arrive whole is no reply; a payload announced longer than what arrived is read
  // only as far as it arrived.
  EXPECT_FALSE(SE_ReadOpenReply(m.data(), 31, r));
  std::vector<uint8_t> cut = Reply(103, 1, withList(2, 160, 33, 33));
  ASSERT_TRUE(SE_ReadOpenReply(cut.data(), 32 + 40, r));
  EXPECT_EQ(r.m_count, 5u);
}

TEST(OpenMessagesTest, KeyExchangeReply) {
  std::vector<uint8_t> p(24, 0);
  for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i + 1);
  p[16] = 0x5a;
  const std::vector<uint8_t> m = Reply(198, 7, p);
  uint8_t nonce[16];
  uint8_t proof = 0;
  ASSERT_TRUE(SE_ReadKeyExchangeReply(m.data(), static_cast<uint32_t>(m.size()), nonce, proof));
  EXPECT_EQ(nonce[15], 16);
  EXPECT_EQ(proof, 0x5a);
  // Sixteen bytes carry no proof.
  const std::vector<uint8_t> shortReply = Reply(198, 7, std::vector<uint8_t>(16, 1));
  EXPECT_FALSE(SE_ReadKeyExchangeReply(shortReply.data(), static_cast<uint32_t>(shortReply.size()), nonce, proof));
  EXPECT_FALSE(SE_ReadKeyExchangeReply(m.data(), 32 + 16, nonce, proof));
  uint8_t key[16] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(SE_SessionKeyProof(key), 0xFE);
  uint8_t payload[SE_kKeyExchangePayload];
  SE_BuildKeyExchangePayload(key, payload);
  EXPECT_EQ(SE_LoadLE32(payload), 1u);
  EXPECT_EQ(std::memcmp(payload + 4, key, 16), 0);
  EXPECT_EQ(payload[20], 0);
}

TEST(OpenMessagesTest, IdentificationTexts) {
  const std::string prefix = "GET /stream.asf HTTP/1.1\r\nAccept: */*\r\nPragma: Tavra-Connection-Type=";
  const CSE_UAL_Desc8 clientId("c-9");
  struct Case {
    SE_ConnRole role;
    uint8_t mtw;
    uint32_t pipelined;
    uint16_t sid;
    bool client;
    std::string rest;
  };
  const Case cases[] = {
      {SE_ConnRole::Control, 0, 0, 0, false, "Control, Session-Id=0\r\n\r\n"},
      {SE_ConnRole::Control, 0, 1, 4609, false, "Control-ZODU, Session-Id=4609\r\n\r\n"},
      {SE_ConnRole::Control, 1, 1, 7, false, "Control-MTW, Session-Id=7\r\n\r\n"},
      {SE_ConnRole::Stream, 1, 0, 65535, false, "Stream, Session-Id=65535\r\n\r\n"},
      {SE_ConnRole::Stream, 0, 2, 7, true, "Stream-ZODU, Session-Id=7, ClientSession-Id=c-9\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    const CSE_UAL_Desc8 text = SE_BuildConnectionIdentify(c.role, c.mtw, c.pipelined, c.sid, c.client ? &clientId : nullptr);
    EXPECT_EQ(std::string(text.Data(), text.Length()), prefix + c.rest);
  }
}

TEST(OpenMessagesTest, AFullRelayBufferWithoutABlankLineFails) {
  // The session's reader: more is asked for while the buffer has room; a full buffer is a refusal.
  SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
  ASSERT_TRUE(context);
  SE_Ref<CSE_TBDevice> device = SE_Ref<CSE_TBDevice>::Adopt(CSE_TBDevice::SE_Create(context.Get(), nullptr));
  ASSERT_TRUE(device);
  SE_Ref<ISE_SMData> buffer;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(buffer.Out()), 0);
  ASSERT_TRUE(buffer->SE_Alloc(CSE_TBRelayInstance::kReplyMax));
  const std::string partial = "HTTP/1.1 200 OK\r\n";
  std::memcpy(buffer->SE_Data(), partial.data(), partial.size());
  buffer->SE_SetPosition(static_cast<uint32_t>(partial.size()));
  CSE_UAL_Desc8 text;
  EXPECT_EQ(device->HandleRelaySharedRIRespData(nullptr, buffer.Get(), text), SE::SE_TB_RELAY_INSTANCE_MORE);
  std::memset(buffer->SE_Data() + partial.size(), 'x', CSE_TBRelayInstance::kReplyMax - partial.size());
  buffer->SE_SetPosition(CSE_TBRelayInstance::kReplyMax);
  EXPECT_EQ(device->HandleRelaySharedRIRespData(nullptr, buffer.Get(), text), SE::SE_TB_FAIL);
}

}  // namespace
