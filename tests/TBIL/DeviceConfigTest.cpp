// Configuration and private-message requests against the device simulator: the query order of a load by
// device profile and key mode, what a load stores, saves of the identity and the accounts, saves and loads
// that select no message, failed queries (capabilities fall back to the built-in ones), and private
// messages carried out and back.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "DeviceSessionSupport.h"
#include "TBIL/Session/TBConfigRequest.h"

using namespace SE_TBTest;
namespace P = SE_TBConfigProp;
namespace G = SE_TBConfigGroup;

namespace {

// One simulator, one device session and one reference to that session's configuration object make
// up the state each test works on. Tests read results three ways: through the device's properties,
// through m_config, and through the simulator's log, which shows what really went over the
// connection.
class DeviceConfigTest : public DeviceSimFixture {
 protected:
  // The order matters: the simulator has to run before the device is made and opened, and the
  // configuration is fetched from the opened device. Adopt takes over the reference that
  // SE_GetConfig hands out, so m_config must be reset before the device goes.
  void Start(const char* profile, bool sessionKey = false) {
    StartSim(profile);
    MakeDevice();
    Open(sessionKey);
    m_config = SE_Ref<CSE_TBConfig>::Adopt(m_device->SE_GetConfig());
    ASSERT_TRUE(m_config);
  }
  // Drops the configuration reference before the base fixture takes the device and the simulator
  // down.
  void TearDown() override {
    m_config.Reset();
    DeviceSimFixture::TearDown();
  }
  // Called after the open, so that Sent() lists just the messages of the step under test and not
  // those of the opening.
  void ClearLog() { m_sim.Control(R"({"cmd":"clear_log"})"); }
  // Gives the message types in the order the simulator logged them, so a comparison with a vector
  // checks order and count as well as content.
  std::vector<uint32_t> Sent() { return ReceivedTypes(m_sim.Control(R"({"cmd":"log"})")); }
  // Runs a load or save through the session and waits for it (bounded well below the request time-out).
  SE::SE_Result Run(bool save, uint32_t mask, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    ISE_SMRequest* out = nullptr;
    const SE::SE_Result submitted =
        save ? m_device->SE_SaveConfig(mask, nullptr, &out) : m_device->SE_LoadConfig(mask, nullptr, &out);
    EXPECT_EQ(submitted, SE::SE_TB_OK);
    // Without a request there is nothing to wait for; the failure code makes the caller's own
    // expectation fail too.
    if (!out) return SE::SE_TB_FAIL;
    SE_Ref<ISE_SMRequest> r = SE_Ref<ISE_SMRequest>::Adopt(out);
    // The completion event belongs to the implementation class, not to the interface the device
    // hands out, hence the cast. The wait's own result is not used: the SE_IsCompleted check below
    // decides whether the bound was met.
    auto* impl = dynamic_cast<CSE_SMRequest*>(out);
    if (impl) impl->SE_CompletionEvent()->SE_Wait(static_cast<uint32_t>(bound.count()));
    EXPECT_EQ(r->SE_IsCompleted(), 1) << "not completed within " << bound.count() << " ms";
    return Result(r.Get());
  }
  // Keeps two cases apart: "<fail>" when the property can't be read, and an empty string when it
  // is read but holds no text. The narrow copy is a temporary that lives until the returned
  // std::string has been built from it.
  std::string Text(int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(m_device->SE_GetProperty(id, v))) return "<fail>";
    const CSE_UAL_Desc16* t = v;
    return t && t->Data() ? CSE_UAL_Desc8(t->Data()).Data() : "";
  }
  // A failed read is reported with the property's id, but the test goes on with whatever the value
  // converts to.
  uint32_t Number(int32_t id) {
    CSE_SMValue v;
    EXPECT_EQ(m_device->SE_GetProperty(id, v), SE::SE_TB_OK) << id;
    return static_cast<uint32_t>(v);
  }
  std::string AccountText(uint32_t index, int32_t id) {
    CSE_UAL_Desc16 text;
    if (!m_config->SE_GetAccountText(index, id, text)) return "<none>";
    return text.Data() ? CSE_UAL_Desc8(text.Data()).Data() : "";
  }

  SE_Ref<CSE_TBConfig> m_config;
};

TEST_F(DeviceConfigTest, OpenLoadQueriesInOrderAndStoresTheReplies) {
  // The session key leaves the query order as it is. The basic profile swaps the first and last
  // queries, 109 for 1003 and 172 for 1007, and keeps 129 and 118 between them.
  struct Case {
    const char* profile;
    bool sessionKey;
    std::vector<uint32_t> sent;
  };
  const Case cases[] = {
      {"extended", false, {1003, 129, 118, 1007}},
      {"extended", true, {1003, 129, 118, 1007}},
      {"basic", false, {109, 129, 118, 172}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profile << (c.sessionKey ? " with the session key" : ""));
    Start(c.profile, c.sessionKey);
    ClearLog();
    EXPECT_EQ(Run(false, G::OpenLoad), SE::SE_TB_OK);
    EXPECT_EQ(Sent(), c.sent);
    // The same device in either form.
    EXPECT_EQ(Number(P::Product), 16u);
    EXPECT_EQ(Number(P::Firmware), 0x10002u);
    EXPECT_EQ(Number(P::FirmwareBuild), 30u);
    EXPECT_EQ(Text(P::Name), "Test Box");
    uint8_t id[16];
    ASSERT_TRUE(m_config->SE_GetDeviceID(id));
    EXPECT_EQ(Hex(id, 16), "00112233445566778899aabbccddeeff");
    // The form follows from the last query sent: 1007 gives the extended form, 172 the other one.
    EXPECT_EQ(m_config->SE_IsExtendedCapsForm(), c.sent.back() == 1007 ? 1 : 0);
    EXPECT_TRUE(m_config->SE_HasSupport(SE_SUPPORT_ASF_TEA));
    EXPECT_FALSE(m_config->SE_HasSupport(SE_SUPPORT_ASF_AES));
    EXPECT_TRUE(m_config->SE_HasSupport(SE_SUPPORT_INPUT_CHANGE_KEEPS_STREAM));
    EXPECT_TRUE(m_config->SE_HasSupport(SE_SUPPORT_INPUT_FLAVOUR_1));
    EXPECT_EQ(Number(P::ConnectionTypes), 0x9u);  // TCP and relay
    for (int32_t code : {1, 5, 12}) {
      _tsVideoResCaps res;
      EXPECT_TRUE(m_config->SE_GetResolutionSupport(code, res)) << code;
    }
    _tsVideoResCaps res;
    EXPECT_FALSE(m_config->SE_GetResolutionSupport(2, res));
    // Reads code 12 again after the refused code 2, so that the value checked next comes from a
    // successful call.
    EXPECT_TRUE(m_config->SE_GetResolutionSupport(12, res));
    EXPECT_EQ(res.m_values[1], 6000u);
    _tsAudioCaps audio;
    EXPECT_TRUE(m_config->SE_CheckAudioSupport(_tsAudioEncodeConfig(), audio));
    EXPECT_EQ(audio.m_words[0], 32000u);
    SE::SE_Result status = 0;
    for (uint32_t group : {G::Identity, G::AvInfo, G::Status, G::Caps}) {
      // The return value says whether the status could be read; the result of the group's load is
      // in the out parameter. Both are checked.
      EXPECT_EQ(m_config->SE_GetPropertyStatus(group, status), SE::SE_TB_OK);
      EXPECT_EQ(status, 0) << group;
    }
    // The LAN group is not part of OpenLoad, so it still has the never-loaded status. That shows
    // the zeros above come from the load and are not a starting value.
    EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(G::Lan), CSE_TBConfig::kNeverLoaded);
    // The input list of the 129 reply is kept as it came: count 4, current 0, types 3, 4, 8, 3.
    const CSE_UAL_ByteReader av(m_config->SE_GetAvInfo() + 32, CSE_TBConfig::kAvInfoPayload);
    EXPECT_EQ(av.U32Or(0), 4u);
    // Two 32-bit words, count and current, come before the types, so type index 2 is at 8 + 4 * 2
    // = 16 and holds 8, the third of 3, 4, 8, 3.
    EXPECT_EQ(av.U32Or(8 + 4 * 2), 8u);
    EXPECT_TRUE(NoErrors()) << Errors();
    // The loop starts a new simulator and device in the same fixture, so the old ones are taken
    // down here in order: session ended, configuration released, notify cleared, device released,
    // simulator stopped.
    End();
    m_config.Reset();
    m_device->SE_SetNotify(nullptr);
    m_device.Reset();
    m_sim.Stop();
  }
}

TEST_F(DeviceConfigTest, OtherGroupsAndTheAccounts) {
  Start("extended");
  ClearLog();
  EXPECT_EQ(Run(false, G::Lan | G::Router | G::Wan | G::Account0 | G::Account1), SE::SE_TB_OK);
  // The mask carries no order of its own: the two account queries, both of type 111, go out before
  // those of the other three groups.
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{111, 111, 113, 143, 115}));
  // The types alone can't tell the two 111 queries apart, so the logged names show that one asked
  // for each account.
  const std::string log = m_sim.Control(R"({"cmd":"log","match":{"dir":"in","type":111}})");
  EXPECT_NE(log.find(R"("name":"admin")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("name":"guest")"), std::string::npos) << log;
  EXPECT_EQ(AccountText(0, P::AccountPassword), kPassword);
  EXPECT_EQ(AccountText(1, P::AccountPassword), "");
  // Only the password is taken from an account reply.
  EXPECT_EQ(AccountText(0, P::AccountSecond), SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::AccountSecondText).Data());
  EXPECT_EQ(Text(P::LanAddress1), "192.0.2.10");
  EXPECT_EQ(Text(P::LanAddress2), "255.255.255.0");
  EXPECT_EQ(Text(P::RouterAddress), "192.0.2.1");
  EXPECT_EQ(Number(P::RouterValue16), 80u);
  EXPECT_EQ(Text(P::WanAddress), "198.51.100.7");
  EXPECT_EQ(Number(P::WanValue16), 5001u);
  EXPECT_TRUE(NoErrors()) << Errors();
}

TEST_F(DeviceConfigTest, SavesSendTheChangedIdentityAndAccounts) {
  struct Case {
    const char* profile;
    uint32_t identityType;
  };
  for (const Case& c : {Case{"extended", 1004}, Case{"basic", 110}}) {
    SCOPED_TRACE(c.profile);
    Start(c.profile);
    // Loads first, so that the values changed below are the device's and the modified mask shows
    // just those changes.
    ASSERT_EQ(Run(false, G::OpenLoad), SE::SE_TB_OK);
    ASSERT_EQ(m_device->SE_SetProperty(P::Name, CSE_SMValue(CSE_UAL_Desc16("Renamed"))), SE::SE_TB_OK);
    ISE_SMPropSet* view = nullptr;
    ASSERT_EQ(m_config->SE_GetAccount(1, &view), SE::SE_TB_OK);
    // SE_GetAccount hands out a reference, which is adopted here and released before the
    // configuration and the device further down.
    SE_Ref<ISE_SMPropSet> guest = SE_Ref<ISE_SMPropSet>::Adopt(view);
    ASSERT_EQ(guest->SE_SetProperty(P::AccountPassword, CSE_SMValue(CSE_UAL_Desc16("letmein"))), SE::SE_TB_OK);
    // The new name marks bit 0x1 and the new password marks Account1. Account 0 is untouched, so
    // the save below sends two messages: the identity in the profile's form and a single 112.
    EXPECT_EQ(m_config->SE_GetModifiedMask(), 0x1u | G::Account1);
    ClearLog();
    EXPECT_EQ(Run(true, G::SaveModified), SE::SE_TB_OK);
    EXPECT_EQ(Sent(), (std::vector<uint32_t>{c.identityType, 112}));
    EXPECT_EQ(m_config->SE_GetModifiedMask(), 0u);
    // Asks the simulator for its own configuration, since reading the properties back would show
    // the local values whether or not they had arrived.
    const std::string config = m_sim.Control(R"({"cmd":"config"})");
    EXPECT_NE(config.find(R"("name":"Renamed")"), std::string::npos) << config;
    EXPECT_NE(config.find(R"("password":"letmein")"), std::string::npos) << config;
    EXPECT_TRUE(NoErrors()) << Errors();
    End();
    guest.Reset();
    m_config.Reset();
    m_device->SE_SetNotify(nullptr);
    m_device.Reset();
    m_sim.Stop();
  }
}

TEST_F(DeviceConfigTest, MasksThatSelectNoMessageCompleteAtOnce) {
  Start("extended");
  // Sets values in two groups without a load or a save, which leaves their modified bits 0x4 and
  // 0x4000 set for the checks below.
  ASSERT_EQ(m_device->SE_SetProperty(P::LanValue, CSE_SMValue(5u)), SE::SE_TB_OK);
  ASSERT_EQ(m_device->SE_SetProperty(P::WanByte6, CSE_SMValue(1u)), SE::SE_TB_OK);
  ClearLog();
  struct Case {
    const char* name;
    bool save;
    uint32_t mask;
  };
  const Case cases[] = {
      {"save of the modified LAN and WAN groups", true, G::SaveModified},
      {"save of the router group", true, G::Router},
      {"save of nothing", true, 0},
      {"load of nothing", false, 0},
      {"load of bits outside every group", false, 0xF0000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.save, c.mask), SE::SE_TB_OK);
  }
  // Nothing was sent, and the unsent groups stay modified.
  Exchange(TAVRA_MSG_PING, {});
  // The ping marks the end of the log: a message sent by one of the runs above would be listed
  // before it.
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{TAVRA_MSG_PING}));
  EXPECT_EQ(m_config->SE_GetModifiedMask(), 0x4u | 0x4000u);
  // A load of the LAN group clears its modified bits and takes the device's values.
  ASSERT_EQ(Run(false, 0x4), SE::SE_TB_OK);
  // Of 0x4 and 0x4000, the load clears the bit of the group it loaded. The 5 set above gives way
  // to the device's 1, so an unsaved change is lost when its group is loaded.
  EXPECT_EQ(m_config->SE_GetModifiedMask(), 0x4000u);
  EXPECT_EQ(Number(P::LanValue), 1u);
}

TEST_F(DeviceConfigTest, FailedQueries) {
  Start("extended");
  // A failed capabilities query is no failure: the built-in capabilities stand in, the status keeps it.
  ASSERT_NE(m_sim.Control(SE_Test::SimScript("config-1007-refused")).find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(Run(false, G::OpenLoad), SE::SE_TB_OK);
  EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(G::Caps), SE::SE_TBReplyResult(1));
  // The simulator's own capabilities include this support, as the later successful load shows, so
  // its absence means the built-in set is in use.
  EXPECT_FALSE(m_config->SE_HasSupport(SE_SUPPORT_ASF_TEA));
  _tsBoxCommonCaps caps;
  ASSERT_TRUE(m_config->SE_GetBoxCommonCaps(caps));
  EXPECT_EQ(caps.m_resolutionMask, 15u);
  EXPECT_EQ(m_config->SE_IsExtendedCapsForm(), 0);
  // Any other failed query fails the load with the first failure, after every reply; the other groups
  // are stored and a failed group keeps its values.
  ASSERT_NE(m_sim.Control(SE_Test::SimScript("avinfo-129-refused")).find("\"ok\":true"), std::string::npos);
  ASSERT_NE(m_sim.Control(SE_Test::SimScript("status-118-refused")).find("\"ok\":true"), std::string::npos);
  ClearLog();
  // Both 129 and 118 are refused, with 13 and 9. The load reports 13 because 129 is the earlier
  // query, while each group keeps its own code in its status.
  EXPECT_EQ(Run(false, G::OpenLoad), SE::SE_TBReplyResult(13));
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{1003, 129, 118, 1007}));
  EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(G::AvInfo), SE::SE_TBReplyResult(13));
  EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(G::Status), SE::SE_TBReplyResult(9));
  EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(G::Identity), 0);
  // The refusal of 1007 held for the first load; this time the query succeeds and the device's
  // capabilities replace the built-in ones.
  EXPECT_EQ(m_config->SE_GetPropertyGroupStatus(G::Caps), 0);
  EXPECT_TRUE(m_config->SE_HasSupport(SE_SUPPORT_ASF_TEA));
  const CSE_UAL_ByteReader av(m_config->SE_GetAvInfo() + 32, CSE_TBConfig::kAvInfoPayload);
  EXPECT_EQ(av.U32Or(0), 4u);  // kept from the first load
}

TEST_F(DeviceConfigTest, PrivateMessagesCarryPropertiesOutAndBack) {
  Start("extended", true);
  struct Case {
    const char* name;
    int32_t a, b;            // 0: property absent
    std::vector<uint8_t> data;
    uint32_t allocated;      // the data buffer's size (the used length is data.size())
    // The cases show how the flags add up: value A counts 2, value B counts 1 and data counts 4.
    // So B with data gives 5, and A with data gives 6.
    const char* sentFlags;
    // Data goes out filled up with zeros to eight bytes: the five bytes 09 to 05 arrive followed
    // by three zero bytes, while eight bytes arrive as they are.
    const char* sentData;    // hex, as the device received it
    // Value A comes back just when it was sent. Value B is present in every reply here, as 0 when
    // the request had none.
    bool replyA;
  };
  const Case cases[] = {
      {"value A only", 5, 0, {}, 0, "2", "", true},
      {"value B and data", 0, 7, {1, 2, 3, 4, 5, 6, 7, 8}, 8, "5", "0102030405060708", false},
      {"a used length within a larger buffer", 3, 0, {9, 8, 7, 6, 5}, 64, "6", "0908070605000000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<CSE_SMPropSet> props = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    if (c.a) props->SE_SetProperty(SE_TBPvtProp::ValueA, CSE_SMValue(c.a));
    if (c.b) props->SE_SetProperty(SE_TBPvtProp::ValueB, CSE_SMValue(c.b));
    if (c.allocated) {
      SE_Ref<ISE_SMData> data;
      ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
      ASSERT_NE(data->SE_Alloc(c.allocated), nullptr);
      // Fills the whole buffer with a marker first, so that bytes beyond the used length would
      // show up as ee in the logged data if they were sent.
      std::memset(data->SE_Data(), 0xEE, c.allocated);
      std::memcpy(data->SE_Data(), c.data.data(), c.data.size());
      // The position is what marks the used length, here 5 of 64 allocated bytes in the last case.
      data->SE_SetPosition(static_cast<uint32_t>(c.data.size()));
      props->SE_SetProperty(SE_TBPvtProp::Data, CSE_SMValue(data.Get()));
    }
    ClearLog();
    SE_Ref<CSE_TBPvtRequest> r =
        SE_Ref<CSE_TBPvtRequest>::Adopt(CSE_TBPvtRequest::SE_Create(props.Get(), m_device.Get(), nullptr));
    ASSERT_EQ(m_device->SE_SubmitRequest(r.Get()), SE::SE_TB_OK);
    r->SE_CompletionEvent()->SE_Wait(30000);
    ASSERT_EQ(r->SE_IsCompleted(), 1);
    EXPECT_EQ(Result(r.Get()), SE::SE_TB_OK);
    const std::string log = m_sim.Control(R"({"cmd":"log","match":{"dir":"in","type":1002}})");
    // The comma after the number and the closing quote after the data make the searches exact:
    // flags 2 can't match 20, and an empty data string can't match a longer one.
    EXPECT_NE(log.find(std::string(R"("flags":)") + c.sentFlags + ","), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(R"("data":")") + c.sentData + "\""), std::string::npos) << log;
    // The request properties and the reply properties, as interfaces 116 and 117.
    SE_Ref<ISE_SMPropSet> sent = SE_QueryInterface<ISE_SMPropSet>(r.Get(), SE_IID::TBPvtRequestSet1);
    // The request exposes the very set the caller passed in, not a copy, so the pointers are
    // compared.
    EXPECT_EQ(sent.Get(), static_cast<ISE_SMPropSet*>(props.Get()));
    SE_Ref<ISE_SMPropSet> reply = SE_QueryInterface<ISE_SMPropSet>(r.Get(), SE_IID::TBPvtRequestSet2);
    ASSERT_TRUE(reply);
    CSE_SMValue v;
    EXPECT_EQ(SE::SE_Succeeded(reply->SE_GetProperty(SE_TBPvtProp::ValueA, v)), c.replyA);
    if (c.replyA) {
      EXPECT_EQ(static_cast<int32_t>(v), c.a);
    }
    ASSERT_TRUE(SE::SE_Succeeded(reply->SE_GetProperty(SE_TBPvtProp::ValueB, v)));
    EXPECT_EQ(static_cast<int32_t>(v), c.b);
    const bool hasData = SE::SE_Succeeded(reply->SE_GetProperty(SE_TBPvtProp::Data, v));
    EXPECT_EQ(hasData, !c.data.empty());
    if (hasData) {
      ISE_SMData* d = v.GetData();
      ASSERT_NE(d, nullptr);
      // The reply's length includes the filling: the five bytes sent come back as eight.
      EXPECT_EQ(Hex(d->SE_Data(), d->SE_ActualLength()), c.sentData);
    }
  }
  // Without request properties the request ends at once and sends nothing.
  ClearLog();
  SE_Ref<CSE_TBPvtRequest> r = SE_Ref<CSE_TBPvtRequest>::Adopt(CSE_TBPvtRequest::SE_Create(nullptr, m_device.Get(), nullptr));
  ASSERT_EQ(m_device->SE_SubmitRequest(r.Get()), SE::SE_TB_OK);
  r->SE_CompletionEvent()->SE_Wait(10000);
  ASSERT_EQ(r->SE_IsCompleted(), 1);
  ISE_SMError* e = nullptr;
  // SE_GetResult returning OK means just that the result could be fetched; the request's failure
  // is in the error object, whose reference is released by hand below.
  ASSERT_EQ(r->SE_GetResult(&e), SE::SE_TB_OK);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kPropertyRead);
  EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_NO_PROPERTY_SET);
  e->ReleaseRef();
  // A request that ended without a reply offers no reply set.
  EXPECT_FALSE(SE_QueryInterface<ISE_SMPropSet>(r.Get(), SE_IID::TBPvtRequestSet2));
  Exchange(TAVRA_MSG_PING, {});
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{TAVRA_MSG_PING}));
  EXPECT_TRUE(NoErrors()) << Errors();
}

}  // namespace
