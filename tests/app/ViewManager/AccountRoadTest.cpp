// The account road end to end (H2): the application launched with stored credentials logs in against the
// account fake on loopback, gets the directory, shows it, adds the device simulator (by address, as its
// administrator), gets the new directory, and connects to the added row with the entry's address, port,
// user and password (the account keeps the password encoded): the simulator is reached and the start
// completes, although the entry has no finder id. A refused login ends on a
// fresh login screen with the invalid-user alert. A device added by finder id is found on the local network
// through the discovery responder and the device simulator is connected to.
#include <random>

#include "Account/NUIAddTavraboxView.h"
#include "Common/NUICustomButtonView.h"
#include "Common/NUIProgressView.h"
#include "platform/ui/Switch.h"
#include "Account/NUITACLoginView.h"
#include "Common/NUICustomAlertView.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "NAL/IpHelper.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACHelper.h"
#include "TBIL/Discovery/Discovery.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "UAL/Settings.h"
#include "app/AppFixture.h"
#include "platform/ui/Settings.h"
#include "support/LoopbackNetwork.h"

namespace NUI_Test {
namespace {

using SE_Test::LoopbackNetwork;

class AccountRoadTest : public AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), nullptr);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
    m_responder.Stop();
    m_account.Stop();
  }
  // The simulator and a discovery responder that announces it, both at a loopback address of this test's
  // own; the device library probes only that address.
  void StartSimOnTheLocalNetwork() {
    static std::mt19937 rng(static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr)));
    for (int attempt = 0; attempt < 8 && !m_responder.Running(); ++attempt) {
      const uint32_t r = rng();
      m_host = "127." + std::to_string(16 + (r % 200)) + "." + std::to_string((r >> 8) % 250) + ".10";
      m_sim.Stop();
      StartSim({"--host", m_host});
      if (HasFatalFailure()) return;
      const std::string device = R"("finder_id":")" + std::string(kSimFinderId) +
                                 R"(","name":"Sim","product_id":1,"flags":524304,"port":)" + std::to_string(m_sim.Port());
      const std::string replies = R"([{"probe":5004,"form":"old",)" + device + R"(},{"probe":5005,"form":"new",)" +
                                  device + "}]";
      m_responder.Start("discovery.py", {"--host", m_host, "--quiet", "--replies-json", replies});
    }
    ASSERT_TRUE(m_responder.Running()) << m_responder.Error();
    m_network = SE_Ref<LoopbackNetwork>(new LoopbackNetwork(m_host));
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), m_network.Get());
  }
  static constexpr const char* kSimFinderId = "00112233445566778899aabbccddeeff";

  void ConfigResource(const std::string& set, const std::string& name, const std::string& content, const char* type) {
    const std::string reply = m_fake.Control(R"({"cmd":"config_resource","set":")" + set + R"(","name":")" + name +
                                             R"(","content":")" + content + R"(","type":")" + type + "\"}");
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
  }
  // The configuration fake, the account fake it names, and the device simulator.
  void StartPeers() {
    StartConfigFake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_account.Start("accountfake.py")) << m_account.Error();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_account.Value("ca_file").c_str());
    const std::string a = "https://127.0.0.1:" + m_account.Value("tls_port") + "/rozerurururer/rest/";
    ConfigResource("member", "login", a + "v1/identitypoint.json", "post");
    ConfigResource("member", "logout", a + "v1/ticket/{ticket-id}", "delete");
    ConfigResource("member", "profile", a + "v1/member/{member-id}.json", "get");
    ConfigResource("member", "tavraboxes", a + "v2/member/{member-id}/device/tavraboxes.json", "get");
    ConfigResource("member", "add-tavrabox", a + "v2/member/{member-id}/device/tavraboxes.json", "put");
    ConfigResource("member", "set-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}", "post");
    // The favourite lists a started stream asks for.
    ConfigResource("channel", "mobile-epg-member-fav-collection",
                   a + "v2/member/%s/device/tavrabox/%s/input/%s/lineup/%s/mobile/favorites.json", "get");
    ConfigResource("channel", "mobile-nonepg-member-fav-collection", a + "v2/member/%s/mobile/favorites.json", "get");
    const std::string s = "http://127.0.0.1:" + std::to_string(m_account.Port()) + "/raravavivuvod/rest/";
    ConfigResource("analytics", "source-guid", s + "v1/statsourcepoint.json", "get");
    // Two devices: a model 1 and a media-capable one (product signatures in hexadecimal).
    const std::string boxes = R"({"cmd":"boxes_set","boxes":[)"
                              R"({"memberTavraBoxId":31,"displayName":"Den","username":"admin","lookupByFinderId":"true",)"
                              R"("tavrabox":{"finderId":"00112233445566778899AABBCCDDEE01","productSignature":"1"}},)"
                              R"({"memberTavraBoxId":32,"displayName":"Hall","username":"admin","lookupByFinderId":"true",)"
                              R"("tavrabox":{"finderId":"00112233445566778899AABBCCDDEE02","productSignature":"12"}}]})";
    ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(boxes)));
  }
  void WriteCredentials(const std::string& password) {
    std::filesystem::remove(Resource("DefaultConfig.dat"));
    auto archiver = PL::Make<NUIDataArchiver>();
    archiver->mMiscData->mEulaAccepted = true;
    archiver->mTACLoginViewData->mTACLoginName = "ann@example.test";
    archiver->mTACLoginViewData->mTACLoginPassWord = password;
    archiver->mSettingsViewData->mLaunchPref = 2;
    ASSERT_TRUE(archiver->commitAllDataToFile());
  }
  // Runs the main loop and its clock on (switch animations end, timers fire) until pred holds.
  template <class P>
  bool Until(P pred, std::chrono::seconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      Loop().RunPending();
      if (pred()) return true;
      if (!Loop().Advance(std::chrono::milliseconds(100))) return false;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::vector<std::string> Alerts() const {
    std::vector<std::string> out;
    for (const auto& s : VM()->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  }
  static size_t Count(const std::string& method, const std::string& prefix) {
    size_t n = 0;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      n += c.method == method && c.name.rfind(prefix, 0) == 0;
    return n;
  }
  // Whether the last screen switch has ended (the root view takes touches again).
  static bool SwitchEnded(NUIViewManager* vm) { return vm->mViewController->GetView()->IsUserInteractionEnabled(); }
  // What the view manager went through, for a failure's message.
  std::string Trace(NUIViewManager* vm) const {
    std::string out = "main state " + std::to_string(vm->mStage->mMainState) + "; records:";
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) out += " [" + c.method + " " + c.name + "]";
    for (const std::string& a : Alerts()) out += " alert " + a;
    return out;
  }
  static std::vector<std::string> Names(const std::vector<PL::Ref<PL::Object>>& rows) {
    std::vector<std::string> out;
    for (const auto& o : rows)
      if (auto* r = dynamic_cast<NUITavraBoxItem*>(o.Get())) out.push_back(r->IsPlaceholder() ? "-" : r->mBoxName);
    return out;
  }

  SE_Test::PeerProcess m_account;
  SE_Test::PeerProcess m_responder;
  SE_Ref<LoopbackNetwork> m_network;
  std::string m_host;
};

TEST_F(AccountRoadTest, LogInSeeTheDirectoryAddADeviceAndStartItsConnection) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  StartSim();
  ASSERT_FALSE(HasFatalFailure());
  WriteCredentials("s3cret&+");
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);

  // Logged in, the directory arrived: two devices and three placeholders; no last device, so home.
  ASSERT_TRUE(Until([vm] { return vm->getBoolFlagValue(EBooleanStateDeviceListLoaded) && vm->mNonStreamingView; }))
      << "main state " << vm->mStage->mMainState;
  EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateLoginDone));
  EXPECT_EQ(Names(vm->mDirectory->mTACTavraBoxItemsArray), (std::vector<std::string>{"Den", "Hall", "-", "-", "-"}));
  EXPECT_TRUE(Alerts().empty());

  vm->handleCommand(ENonStreamingViewDirectoryCmd, nullptr);
  ASSERT_TRUE(Until([vm] { return vm->mDirectoryView && vm->mDirectoryView->Superview(); }));
  auto* directory = dynamic_cast<NUIDirectoryView*>(vm->mDirectoryView.Get());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->mTableView->NumberOfRows(0), 5);

  // Add the simulator by address as its administrator.
  vm->handleCommand(EDirectoryViewAddBoxCmd, nullptr);
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateAddDevice && vm->mAddTavraBoxView; }));
  PL::Ref<PL::View> form = vm->mAddTavraBoxView;
  auto* add = static_cast<NUIAddTavraboxView*>(form.Get());
  // Typed into the form: name, password (administrator), and by address the simulator's address and port.
  add->mTavraboxNameTextField->SetText("Sim");
  add->mPwdTextField->SetText(kPassword);
  add->mConnectionTypeSwitch->SetOn(false);
  add->mConnectionTypeSwitch->SendActions(PL::ControlEvent::kValueChanged);
  add->mIpAddressTextField->SetText("127.0.0.1");
  add->mPortTextField->SetText(std::to_string(m_sim.Port()));
  add->mAddButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateDirectory && vm->mDirectoryView; }));
  ASSERT_TRUE(add->mProgressView);
  EXPECT_EQ(KeyOfText(add->mProgressView->mMsgLabel()->Text()), "DirectoryViewAddTavraboxSuccessText");
  const std::vector<std::string> names = Names(vm->mDirectory->mTACTavraBoxItemsArray);
  ASSERT_EQ(names.size(), 5u);
  int32_t row = -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == "Sim") row = static_cast<int32_t>(i);
  ASSERT_GE(row, 0) << "the added device is not listed";
  const std::string state = m_account.Control(R"({"cmd":"account_state"})");
  EXPECT_NE(state.find("127.0.0.1"), std::string::npos) << state;
  EXPECT_EQ(state.find(kPassword), std::string::npos) << "the device password went to the account in the clear";

  // Watch the added row, after the switch back to the directory has ended (as a user's touch would).
  ASSERT_TRUE(Until([vm] { return SwitchEnded(vm); }));
  vm->handleCommand(EDirectoryViewWatchCmd, &row);
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateConnecting && vm->mHandles.mBoxProps; }));
  auto* chosen = dynamic_cast<NUITavraBoxItem*>(vm->mDirectory->mTACTavraBoxItemsArray[static_cast<size_t>(row)].Get());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, chosen->mBoxId);
  // The record of the connection: the entry's address, port, user and (decoded) password.
  auto text = [vm](int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(vm->mHandles.mBoxProps->SE_GetProperty(id, v))) return std::string("<none>");
    const CSE_UAL_Desc16* t = v;
    return t ? Utf8(*t) : std::string("<none>");
  };
  EXPECT_EQ(text(SE::SE_BoxProp::Address), "127.0.0.1");
  EXPECT_EQ(text(SE::SE_BoxProp::Account), "admin");
  EXPECT_EQ(text(SE::SE_BoxProp::Password), kPassword);
  CSE_SMValue port, byId;
  ASSERT_TRUE(SE::SE_Succeeded(vm->mHandles.mBoxProps->SE_GetProperty(SE::SE_BoxProp::Port, port)));
  EXPECT_EQ(static_cast<uint32_t>(port), static_cast<uint32_t>(m_sim.Port()));
  ASSERT_TRUE(SE::SE_Succeeded(vm->mHandles.mBoxProps->SE_GetProperty(SE::SE_BoxProp::ByFinderId, byId)));
  EXPECT_EQ(static_cast<uint32_t>(byId), 0u);
  // The player reached the device simulator at the entry's address and the start succeeded once. (The
  // wait runs the main loop; the simulator is asked only once the start is done, since asking it blocks.)
  ASSERT_TRUE(Until([] { return Count("LogEvent", "Streaming started(0)") > 0; })) << Trace(vm);
  EXPECT_EQ(Count("LogEvent", "Streaming started(0)"), 1u);
  EXPECT_TRUE(SimSaw(R"({"what":"connect"})"));

  // Stopped before the end, so no device request is left running.
  vm->stopStreamingAndDeleteStreamingViews(false, false);
}

// Added by finder id through the form (the way a device gets a finder id in the account), the device is
// looked for on the local network first, found through the discovery responder, and connected to: the
// simulator is reached and the start completes.
TEST_F(AccountRoadTest, ConnectingToADeviceAddedByFinderIdFindsItOnTheLocalNetwork) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  StartSimOnTheLocalNetwork();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(SimStreams());
  WriteCredentials("s3cret&+");
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  // Each command comes the way a user's touch does: after the switch before it has ended (touches are off
  // until then), so no switch's end continues the flow of a later screen.
  ASSERT_TRUE(Until([vm] {
    return vm->getBoolFlagValue(EBooleanStateDeviceListLoaded) && vm->mNonStreamingView && SwitchEnded(vm);
  }));
  vm->handleCommand(ENonStreamingViewDirectoryCmd, nullptr);
  ASSERT_TRUE(Until([vm] { return vm->mDirectoryView && vm->mDirectoryView->Superview() && SwitchEnded(vm); }));
  vm->handleCommand(EDirectoryViewAddBoxCmd, nullptr);
  ASSERT_TRUE(Until([vm] {
    return vm->mStage->mMainState == EMainStateAddDevice && vm->mAddTavraBoxView && SwitchEnded(vm);
  }));
  // Typed into the form: name, password (administrator) and the finder id in its five fields.
  auto* add = static_cast<NUIAddTavraboxView*>(vm->mAddTavraBoxView.Get());
  add->mTavraboxNameTextField->SetText("Sim");
  add->mPwdTextField->SetText(kPassword);
  auto* fid = static_cast<NUIFinderIDTableCell*>(add->obtainTableCellForSectionRow(2, 1));
  fid->setFinderId(kSimFinderId);
  add->mAddButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(Until([vm] {
    return vm->mStage->mMainState == EMainStateDirectory && vm->mDirectoryView && SwitchEnded(vm);
  }));
  const std::string state = m_account.Control(R"({"cmd":"account_state"})");
  EXPECT_NE(state.find(kSimFinderId), std::string::npos) << state;
  const std::vector<std::string> names = Names(vm->mDirectory->mTACTavraBoxItemsArray);
  int32_t row = -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == "Sim") row = static_cast<int32_t>(i);
  ASSERT_GE(row, 0);
  vm->handleCommand(EDirectoryViewWatchCmd, &row);
  // The connection starts when the switch to the connect screen ends, reaches the simulator, and the
  // start's success hands over to the streaming road: the first filled buffer shows the live video. (The
  // wait runs the main loop; the simulator is asked only once the start is done, since asking it blocks.)
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateStreaming; })) << Trace(vm);
  EXPECT_TRUE(SimSaw(R"({"what":"connect"})"));
  EXPECT_EQ(Count("LogEvent", "Streaming started(0)"), 1u) << Trace(vm);
  // One start only: none was refused as busy and left waiting for a stop.
  EXPECT_FALSE(vm->streamingStartController()->mStopCheckTimer);
  auto* view = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->mStreamingProtocol, EStreamingProtocolNative);
  // No error alert (the simulator's model may draw the engine's unsupported-model notice).
  for (const std::string& a : Alerts())
    if (a != "TavraBoxModelDeprecatedText") ADD_FAILURE() << "alert: " << a;
  CSE_SMValue byId;
  ASSERT_TRUE(vm->mHandles.mBoxProps &&
              SE::SE_Succeeded(vm->mHandles.mBoxProps->SE_GetProperty(SE::SE_BoxProp::ByFinderId, byId)));
  EXPECT_EQ(static_cast<uint32_t>(byId), 1u);
  vm->stopStreamingAndDeleteStreamingViews(false, false);
}

// An account device without a password: watching it asks for one; the typed administrator password goes
// into the account entry, is sent to the account service as an edit of that device, and the connection is
// made again by finder id with it, on to the live video.
TEST_F(AccountRoadTest, ADeviceWithoutAPasswordAsksForItAndTheAccountReceivesTheEdit) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  const std::string one = std::string(R"({"cmd":"boxes_set","boxes":[{"memberTavraBoxId":41,"displayName":"Sim",)") +
                          R"("username":"admin","lookupByFinderId":"true","tavrabox":{"finderId":")" + kSimFinderId +
                          R"(","productSignature":"1"}}]})";
  ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(one)));
  StartSimOnTheLocalNetwork();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(SimStreams());
  WriteCredentials("s3cret&+");
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(Until([vm] {
    return vm->getBoolFlagValue(EBooleanStateDeviceListLoaded) && vm->mNonStreamingView && SwitchEnded(vm);
  })) << Trace(vm);
  vm->handleCommand(ENonStreamingViewDirectoryCmd, nullptr);
  ASSERT_TRUE(Until([vm] { return vm->mDirectoryView && vm->mDirectoryView->Superview() && SwitchEnded(vm); }));
  int32_t row = 0;
  vm->handleCommand(EDirectoryViewWatchCmd, &row);
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateDevicePassword && vm->mAskPwdViewForTACParseError; }))
      << Trace(vm);
  std::string password = kPassword;
  vm->handleCommand(EAskPasswordViewAdminCmd, &password);
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateStreaming; })) << Trace(vm);
  // The edit of device 41 carried the typed credentials.
  std::string edit;
  ASSERT_TRUE(Until([&] {
    edit = m_account.Control(R"({"cmd":"requests","path":"/rozerurururer/rest/v1/member/"})");
    return edit.find("binding/41") != std::string::npos;
  })) << edit;
  // The typed password travels enciphered under the client key, as the account service stores it.
  const size_t at = edit.find("adminPassword=E1:");
  ASSERT_NE(at, std::string::npos) << edit;
  const std::string sent = edit.substr(at + 14, edit.find('&', at) - at - 14);
  uint8_t key[16];
  SE_UAL::SE_Settings::GetClientKey(key);
  CSE_UAL_Desc16 plain;
  ASSERT_TRUE(ISE_TAC_Helper::SMDecodeString(key, CSE_UAL_Desc16(sent.c_str()).Data(), plain));
  EXPECT_EQ(Utf8(plain), kPassword);
  EXPECT_EQ(edit.find(kPassword), std::string::npos);
  CSE_SMValue byId;
  ASSERT_TRUE(vm->mHandles.mBoxProps &&
              SE::SE_Succeeded(vm->mHandles.mBoxProps->SE_GetProperty(SE::SE_BoxProp::ByFinderId, byId)));
  EXPECT_EQ(static_cast<uint32_t>(byId), 1u);
  // The password went nowhere else.
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
    EXPECT_EQ((c.name + c.message).find(kPassword), std::string::npos) << c.name;
  vm->stopStreamingAndDeleteStreamingViews(false, false);
}

TEST_F(AccountRoadTest, AWrongPasswordEndsOnAFreshLoginScreenWithTheInvalidUserAlert) {
  StartPeers();
  ASSERT_FALSE(HasFatalFailure());
  // The account fake refuses credentials it does not know as the service does (422).
  WriteCredentials("not-the-password");
  // The login context is a setting (its default is the service's own identifier).
  PL::Settings::Update([](PL::Settings& st) { st.tacLoginContext = "CTX-TEST"; });
  Launch();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(Until([vm] { return vm->mStage->mMainState == EMainStateLoginScreen && vm->mTACLoginView; }))
      << "main state " << vm->mStage->mMainState;
  ASSERT_TRUE(Until([this] { return !Alerts().empty(); }));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"TACLoginInvalidUserNameMsg"});
  EXPECT_TRUE(dynamic_cast<NUITACLoginView*>(vm->mTACLoginView.Get()));
  EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateLoginDone | EBooleanStateDeviceListLoaded));
  const std::string logins = m_account.Control(R"({"cmd":"requests","path":"/rozerurururer/rest/v1/identitypoint.json"})");
  EXPECT_NE(logins.find("context=CTX-TEST"), std::string::npos) << logins;
  EXPECT_NE(logins.find("policy_code=NTYLUY"), std::string::npos) << logins;
  // The password went to the service only: nothing the usage analytics recorded holds it.
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) {
    EXPECT_EQ(c.name.find("not-the-password"), std::string::npos);
    for (const auto& [k, value] : c.parameters) EXPECT_EQ(value.find("not-the-password"), std::string::npos);
  }
}

}  // namespace
}  // namespace NUI_Test
