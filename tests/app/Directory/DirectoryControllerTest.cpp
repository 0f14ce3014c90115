// The directory controller on its own, with a navigator double in place of the view manager, the engine's
// real device records and lists, and the player double: the rows it builds from the account's and the local
// network's lists (padding, media-capable rows, rebuilt not appended), the last device (one-device accounts,
// reminders, placeholders never match), a last device gone from the account, connecting by row (the record
// the connection gets, every refusal), the password dialog and alerts of a row that cannot be used, the
// launch after the first directory by preference, reminder and guide record, the guide-only configuration
// load and its refused password, forgetting the previous account, and the directory screen's commands (one
// table over the six with their rows: what each asks of the navigator in order, the device a row stores in
// the archive file, the refresh's requests and the alert of a refused one; a burst of them at full pace), the
// account directory's answer in each main state (codes to launch, logout or alerts, the table shown), the
// table of each mode and the offline refresh, and local discovery on the manual clock (the 5 s retry's and
// the 3 s repeat's rules, the Vi Vavid button, a burst of answers, a controller that goes while armed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Engine/StartParams.h"
#include "Home/NUINonStreamingView.h"
#include "Player/BoxList.h"
#include "SM/BoxProps.h"
#include "UAL/Data.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/ViewManager/PropertyPlayerDouble.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "app/AlertsOnScreen.h"

namespace UI_Test {
namespace {

using Calls = std::vector<std::string>;
using NUI_Test::PlayerDouble;
using NUI_Test::ValueText;

constexpr int32_t kHazel = NUITavraBoxItem::kHazelModelCode;
constexpr int32_t kOtherModel = 3;

// A device entry of a list: the properties given (none: absent).
struct Entry {
  int32_t model = kOtherModel;
  std::optional<int32_t> id;
  std::string name;
  uint8_t fidLastByte = 0;  // the finder id's last byte; no finder id when hasFid is false
  bool hasFid = true;
  std::optional<std::string> address;
  std::optional<uint32_t> port;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<uint32_t> flags;
  bool autoPassword = false;
};

SE_Ref<SE::ISE_TB_BoxProps> Record(const Entry& e) {
  CTBProps* made = CTBProps::SE_CreateInstance();
  SE_Ref<SE::ISE_TB_BoxProps> r = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(made);
  made->SE_SetProperty(SE::SE_BoxProp::ProductCode, CSE_SMValue(static_cast<uint32_t>(e.model)), 1);
  if (e.id) made->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(static_cast<uint32_t>(*e.id)), 1);
  if (e.flags) made->SE_SetProperty(SE::SE_BoxProp::DiscoveryFlags, CSE_SMValue(*e.flags), 1);
  r->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16(e.name.c_str())));
  if (e.hasFid) {
    uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0};
    bytes[15] = e.fidLastByte;
    ISE_SMData* raw = nullptr;
    ISE_SMData::SE_SMNewData(&raw);
    SE_Ref<ISE_SMData> d = SE_Ref<ISE_SMData>::Adopt(raw);
    d->SE_SetData(bytes, sizeof bytes);
    r->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(d.Get()));
  }
  if (e.address) r->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(e.address->c_str())));
  if (e.port) r->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(*e.port));
  if (e.user) r->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(e.user->c_str())));
  if (e.password) r->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(e.password->c_str())));
  if (e.autoPassword) r->SE_SetProperty(SE::SE_BoxProp::AutoPassword, CSE_SMValue(static_cast<uint32_t>(1)));
  return r;
}

SE_Ref<SE::ISE_TB_BoxListEnum> List(const std::vector<Entry>& entries) {
  SE_Ref<CBoxList> list = SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance());
  uint32_t n = 0;
  for (const Entry& e : entries) EXPECT_EQ(list->InsertBox(n++, Record(e).Get()), static_cast<SE::SE_Result>(0x70000));
  return SE_Ref<SE::ISE_TB_BoxListEnum>(list.Get());
}

// Account devices with ids 100, 101, ..., names "Box 0", ..., the models given, user and password set.
std::vector<Entry> Devices(const std::vector<int32_t>& models) {
  std::vector<Entry> out;
  for (size_t i = 0; i < models.size(); ++i) {
    Entry e;
    e.model = models[i];
    e.id = static_cast<int32_t>(100 + i);
    e.name = "Box " + std::to_string(i);
    e.fidLastByte = static_cast<uint8_t>(i);
    e.user = "guest";
    e.password = "pw" + std::to_string(i);
    out.push_back(e);
  }
  return out;
}

std::optional<std::string> Text(SE::ISE_TB_BoxProps* record, int32_t id) {
  CSE_SMValue v;
  if (!record || SE::SE_Failed(record->SE_GetProperty(id, v))) return std::nullopt;
  return ValueText(v);
}
std::optional<uint32_t> Number(SE::ISE_TB_BoxProps* record, int32_t id) {
  CSE_SMValue v;
  if (!record || SE::SE_Failed(record->SE_GetProperty(id, v))) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Stands in for the view manager: notes every call in order and answers from its fields.
class DirectoryNavigatorDouble final : public NUIDirectoryNavigator,
                                       public UI_Test::QuietInterfaceState,
                                       public UI_Test::SessionStateStandIn,
                                       public QuietUsageRecording,
                                       public QuietAccountActions,
                                       public QuietStreamingStartActions,
                                       public QuietGuideActions,
                                       public QuietViVavidActions,
                                       public QuietLifeCycleActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .guideActions = this,
                         .viVavidActions = this,
                         .accountActions = this,
                         .streamingStartActions = this,
                         .lifeCycleActions = this};
  NUIViewSwitching& commandTarget() override { return dispatcher; }
  int32_t mainState() const override { return main; }
  void setMainState(int32_t state) override {
    calls.push_back("main state " + std::to_string(state));
    main = state;
  }
  void setMainState(int32_t state, int32_t sub, int32_t transition) override {
    calls.push_back("states " + std::to_string(state) + "/" + std::to_string(sub) + "/" + std::to_string(transition));
    main = state;
    subNow = sub;
  }
  int32_t subState() const override { return subNow; }
  void setSubState(int32_t state) override { calls.push_back("sub-state " + std::to_string(state)); }
  void setBooleanState(uint32_t mask, bool value) override {
    calls.push_back("flags " + std::to_string(mask) + (value ? " on" : " off"));
  }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool) override {
    const std::string to = newView && newView == home.Get()        ? "home"
                           : newView && newView == addDevice.Get() ? "add"
                           : newView && newView == directory.Get() ? "directory"
                                                                   : "another view";
    calls.push_back("switch to " + to + " from " + SlotName(fromView) + " transition " + std::to_string(transition));
  }
  std::string SlotName(NUIViewFieldAddress field) const {
    if (field.Address() == &connect) return "connect";
    if (field.Address() == &directory) return "directory";
    if (field.Address() == &addDevice) return "add";
    return field.IsSet() ? "leaving connect" : "none";
  }
  NUIScreens& screens() override { return slots.screens; }
  NUIViewFieldAddress connectViewLeaving() override {
    leaving = connect;
    connect.Reset();
    return &leaving;
  }
  void setLabelForConnectingView() override { calls.push_back("connecting label"); }
  // The screen requests come here through screenMaking().
  ScreenMakingOf<DirectoryNavigatorDouble> screenMakingDouble{*this};
  void createNonStreamingView() {
    calls.push_back("made home");
    home = PL::Make<PL::View>();
  }
  void createAddTavraBoxView() {
    calls.push_back("made add");
    addDevice = PL::Make<PL::View>();
  }
  PL::View* overlaysRootView() override { return root; }
  void launchEPGScreen() override { calls.push_back("guide screen"); }
  void launchBlankEPGScreen() override { calls.push_back("blank guide screen"); }
  void switchToConnecting(int32_t type, NUIViewFieldAddress from, int32_t transition) override {
    calls.push_back("connecting " + std::to_string(type) + " from " + SlotName(from) + " transition " +
                    std::to_string(transition));
  }
  void launchGuideFromDirectory() override { calls.push_back("guide from directory"); }
  void startGuideConfigLoad() override { calls.push_back("guide configuration load"); }
  void stopStreamingSwitchToNonStreamingView(int32_t transition) {
    calls.push_back("stop streaming, home transition " + std::to_string(transition));
  }
  // The archive, the lists and the record are the handles' own fields (named below); the player is the
  // double the test put in playerDouble (its starts noted in the calls, refused unless connectOnlyStarts);
  // no account session.
  NUIEngineHandles& handles() override {
    engine.mSDK_RuvuvIvizud = SE_Ref<SE::ISE_RuvuvIvizud>(playerDouble.Get());
    if (playerDouble) {
      playerDouble->startResult = connectOnlyStarts ? SE::SE_PLAYER_OK : SE::SE_PLAYER_FAIL;
      playerDouble->onStart = [this](const PlayerDouble::StartCall& c) {
        const bool connectOnly = (c.flags & SE::_SStartParams::kConnectOnly) != 0;
        // A connect-only start is a configuration load: the session's load-only flag is set before it, every
        // time.
        if (connectOnly) EXPECT_TRUE(mSessionState.bLoadOnlyMode);
        calls.push_back(std::string(connectOnly ? "connect only " : "start ") +
                        (c.boxProps == record.Get() ? "the record" : "another record"));
      };
    }
    return engine;
  }
  bool launchedFromReminder() const override { return fromReminder; }
  PL::Monitor& eventMonitor() override { return monitor; }
  void logWrenEventWithFIDAndMsg(const std::string& event) override { calls.push_back("log " + event); }
  void logWrenErrorWithFIDAndErr(const std::string& error, const std::string&) override {
    calls.push_back("log error " + error);
  }
  // The connect type a connection starts with is the session's as the connection finds it.
  void connectToSpecifiedbox(SE::ISE_TB_BoxProps* box) override {
    connectTypeAtConnect = mSessionState.mConnectType;
    calls.push_back(box == record.Get() ? "connect the record" : "connect another record");
  }
  void connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps* box, bool createStreamingView) override {
    calls.push_back(std::string(box == record.Get() ? "connect the record" : "connect another record") +
                    " after the stop" + (createStreamingView ? ", streaming screen" : ""));
  }
  void releaseConnectedDevice() override { calls.push_back("device released"); }
  // The connection's preparation, noted only while notePreparation is set.
  void setHttpHostResolutionStatus() override { NotePreparation("host resolution"); }
  void setVideoQualityOnSDK(bool onWifi) override { NotePreparation(onWifi ? "quality wifi" : "quality cellular"); }
  void setClientConnectionType(bool onWifi) override { NotePreparation(onWifi ? "type wifi" : "type cellular"); }
  void connectTheNetwork(bool onWifi) override { NotePreparation(onWifi ? "network wifi" : "network cellular"); }
  void setClientDeviceType() override { NotePreparation("device type"); }
  void setTableNames() override { NotePreparation("table names"); }
  void NotePreparation(const std::string& step) {
    if (notePreparation) calls.push_back(step);
  }
  void createDirectoryViewWithMode(int32_t mode) {
    calls.push_back("made directory " + std::to_string(mode));
    directory = PL::Make<NUIDirectoryView>(NUIDirectoryView::Rows(), &dispatcher, nullptr, mode);
  }
  std::vector<PL::Ref<PL::Object>> lanAndTacHazels() override {
    calls.push_back("merged rows");
    return merged;
  }
  void doTACLogout() override { calls.push_back("logout"); }
  void showTACDeviceListGetErrorMsg() override { calls.push_back("device list error screen"); }
  bool isCurrentConnectionTypeWifi() override { return wifi; }
  void prepareViVavidOnce() { calls.push_back("vi vavid prepared"); }
  void lanDirectoryForViVavid(bool inViVavid) override {
    calls.push_back(inViVavid ? "vi vavid's discovery part" : "auto copy's discovery part");
  }

  ViewSwitchingStandIn dispatcher;
  int32_t main = EMainStateHome;
  int32_t subNow = EStreamingSubStateNone;
  Calls calls;
  UI_Test::ScreenSlots slots;
  PL::Ref<NUIConnectView>& connect = slots.mConnectView;
  PL::Ref<PL::View> leaving;
  PL::Ref<PL::View>& home = slots.mNonStreamingView;
  PL::Ref<PL::View>& addDevice = slots.mAddTavraBoxView;
  PL::Ref<PL::View>& directory = slots.mDirectoryView;
  PL::Ref<PL::View>& askPassword = slots.mAskPasswordView;
  PL::Ref<PL::View>& noPassword = slots.mAskPwdViewForTACParseError;
  PL::View* root = nullptr;
  NUIEngineHandles engine;
  PL::Ref<NUIDataArchiver>& archive = engine.mDataArchiver;
  SE_Ref<PlayerDouble> playerDouble = SE_Ref<PlayerDouble>(new PlayerDouble());
  SE_Ref<SE::ISE_TB_BoxListEnum>& account = engine.mTACDirectoryList;
  SE_Ref<SE::ISE_TB_BoxListEnum>& lan = engine.mLANBoxDirectoryList;
  bool fromReminder = false;
  int32_t connectTypeAtConnect = -1;  // the session's connect type as the last connectToSpecifiedbox found it
  PL::Monitor monitor;
  SE_Ref<SE::ISE_TB_BoxProps>& record = engine.mBoxProps;
  bool connectOnlyStarts = true;
  bool notePreparation = false;
  std::vector<PL::Ref<PL::Object>> merged;
  bool wifi = true;
};

class DirectoryControllerTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    WriteWidgetPictures();
    m_root = ShowRootWindow();
    ASSERT_NE(m_root, nullptr);
    m_nav.root = m_root;
    // The archive reads the test's documents folder, which the fixture has just made.
    m_nav.archive = PL::Make<NUIDataArchiver>();
    m_nav.archive->mMiscData->mLastStreamedBoxId = -1;
  }
  // The texts of the alerts on the root view, taken off it.
  std::vector<std::string> TakeAlerts() { return NUI_Test::TakeAlertMessagesFrom(m_root); }
  static std::vector<std::string> Localized(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const std::string& k : keys) out.push_back(UILocalizedString(k));
    return out;
  }
  static NUITavraBoxItem* RowAt(const std::vector<PL::Ref<PL::Object>>& rows, size_t i) {
    return i < rows.size() ? dynamic_cast<NUITavraBoxItem*>(rows[i].Get()) : nullptr;
  }

  PL::View* m_root = nullptr;
  DirectoryNavigatorDouble m_nav;
  NUIDirectoryController m_directory{m_nav};
};

// The connect-only start of the guide-only configuration load: the client prepared as for a stream (on the
// network it is on), then the player started connect-only over the direct path with the entry; the table
// names follow a start the player takes, and nothing follows a refused one.
TEST_F(DirectoryControllerTest, TheConnectOnlyStartPreparesTheClientThenStartsOverTheDirectPath) {
  m_nav.notePreparation = true;
  m_nav.record = Record({.id = 100});
  m_nav.mSessionState.bLoadOnlyMode = true;  // as the configuration load sets it before the start
  for (const bool wifi : {true, false}) {
    for (const bool starts : {true, false}) {
      SCOPED_TRACE(std::string(wifi ? "on Wi-Fi" : "off Wi-Fi") + (starts ? ", started" : ", refused"));
      m_nav.calls.clear();
      m_nav.playerDouble->starts.clear();
      m_nav.wifi = wifi;
      m_nav.connectOnlyStarts = starts;
      const std::string net = wifi ? "wifi" : "cellular";
      EXPECT_EQ(m_directory.mLaunch.startConnectOnly(m_nav.record.Get()), starts);
      Calls expected = {"quality " + net, "type " + net, "network " + net, "device type", "host resolution",
                        "connect only the record"};
      if (starts) expected.push_back("table names");
      EXPECT_EQ(m_nav.calls, expected);
      ASSERT_EQ(m_nav.playerDouble->starts.size(), 1u);
      EXPECT_EQ(m_nav.playerDouble->starts[0].flags, SE::_SStartParams::kConnectOnly | kUIStartFlagDirectPath);
      EXPECT_FALSE(m_nav.engine.mSDK_TavraBox);  // this player hands out no device
    }
  }
}

TEST_F(DirectoryControllerTest, RowsAreRebuiltFromTheAccountAndLocalLists) {
  struct Case {
    const char* name;
    std::vector<int32_t> models;
    size_t rows;    // placeholders included
    size_t hazels;  // the media-capable account rows
  };
  const Case cases[] = {
      {"no devices: five placeholders", {}, 5, 0},
      {"three devices, two media-capable, padded", {kHazel, kOtherModel, kHazel}, 5, 2},
      {"six devices: no padding", {kOtherModel, kOtherModel, kOtherModel, kOtherModel, kOtherModel, kHazel}, 6, 1},
  };
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;  // the guide record is not looked at here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.account = List(Devices(c.models));
    // Built twice: the second build replaces the first.
    for (int pass = 0; pass < 2; ++pass) m_directory.populateDitrectoryViewArray();
    const auto& rows = m_directory.mTACTavraBoxItemsArray;
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(m_directory.mTACOnlyHazelsArray.size(), c.hazels);
    for (size_t i = 0; i < rows.size(); ++i) {
      NUITavraBoxItem* row = RowAt(rows, i);
      ASSERT_NE(row, nullptr);
      if (i < c.models.size()) {
        EXPECT_EQ(row->mBoxId, static_cast<int64_t>(100 + i));
        EXPECT_EQ(row->mBoxName, "Box " + std::to_string(i));
        EXPECT_EQ(row->mBoxFinderId.substr(30), i < 16 ? std::string("0") + "0123456789abcdef"[i] : "");
        EXPECT_EQ(row->mIsHazel, c.models[i] == kHazel);
      } else {
        EXPECT_EQ(row->mBoxId, NUITavraBoxItem::kPlaceholderBoxId);
        EXPECT_TRUE(row->mBoxName.empty());
        EXPECT_FALSE(row->mBoxImage);
      }
    }
  }
  EXPECT_TRUE(m_nav.calls.empty());

  // The local list keeps only the media-capable devices, with their address, ports and set-up flag.
  Entry unconfigured{.model = kHazel, .id = 7, .name = "New", .fidLastByte = 1, .flags = 1};
  Entry other{.model = kOtherModel, .name = "Other"};
  Entry ready{.model = kHazel, .name = "Ready", .fidLastByte = 2, .address = "127.0.0.1", .port = 5000u, .flags = 0u};
  m_nav.lan = List({unconfigured, other, ready});
  for (int pass = 0; pass < 2; ++pass) m_directory.mLan.populateLANDirectoryViewArray();
  const auto& lanRows = m_directory.mLan.mLANOnlyHazelsArray;
  ASSERT_EQ(lanRows.size(), 2u);
  EXPECT_EQ(RowAt(lanRows, 0)->mBoxName, "New");
  EXPECT_EQ(RowAt(lanRows, 0)->mBoxId, 7);
  EXPECT_TRUE(RowAt(lanRows, 0)->mIsBoxUnconfigured);
  EXPECT_EQ(RowAt(lanRows, 1)->mBoxName, "Ready");
  EXPECT_EQ(RowAt(lanRows, 1)->mBoxId, 0);  // the engine's record reads id 0 without one
  EXPECT_FALSE(RowAt(lanRows, 1)->mIsBoxUnconfigured);
  EXPECT_EQ(RowAt(lanRows, 1)->mBoxLANAdd, "127.0.0.1");
  EXPECT_EQ(RowAt(lanRows, 1)->mBoxLANPort, 5000);
  m_nav.lan.Reset();
  m_directory.mLan.populateLANDirectoryViewArray();
  EXPECT_TRUE(m_directory.mLan.mLANOnlyHazelsArray.empty());
}

TEST_F(DirectoryControllerTest, TheLastDevice) {
  struct Case {
    const char* name;
    size_t devices;
    bool fromReminder;
    int64_t stored;
    int32_t row;
    int64_t storedAfter;
  };
  const Case cases[] = {
      {"one device becomes the last one", 1, false, -1, 0, 100},
      {"one device, but a reminder's start keeps the stored one", 1, true, -1, -1, -1},
      {"the stored device's row", 3, false, 102, 2, 102},
      {"a stored device the account no longer has", 3, false, 7, -1, 7},
      {"a placeholder's id never matches", 0, false, NUITavraBoxItem::kPlaceholderBoxId, -1,
       NUITavraBoxItem::kPlaceholderBoxId},
  };
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.account = List(Devices(std::vector<int32_t>(c.devices, kOtherModel)));
    m_directory.populateDitrectoryViewArray();
    m_nav.fromReminder = c.fromReminder;
    m_nav.archive->mMiscData->mLastStreamedBoxId = c.stored;
    EXPECT_EQ(m_directory.getLastConnectedBoxIndex(), c.row);
    EXPECT_EQ(m_nav.archive->mMiscData->mLastStreamedBoxId, c.storedAfter);
    m_nav.fromReminder = false;
  }
}

TEST_F(DirectoryControllerTest, ALastDeviceGoneFromTheAccountForgetsTheGuideRecordAndStopsItsStream) {
  struct Case {
    const char* name;
    bool guideUsed;
    int64_t stored;
    int32_t main;
    bool forgotten;
    Calls calls;
    std::vector<std::string> alerts;
  };
  const Case cases[] = {
      {"the guide never used: nothing forgotten", false, 7, EMainStateStreaming, false, {}, {}},
      {"the last device still there", true, 101, EMainStateStreaming, false, {}, {}},
      {"gone while home", true, 7, EMainStateHome, true, {}, {}},
      {"gone while streaming", true, 7, EMainStateStreaming, true, {"stop streaming, home transition 0"},
       {"LastConnectedBoxDeletedMsg"}},
      {"gone while connecting", true, 7, EMainStateConnecting, true, {"stop streaming, home transition 0"},
       {"LastConnectedBoxDeletedMsg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.account = List(Devices({kOtherModel, kOtherModel}));
    m_nav.main = c.main;
    m_nav.archive->mSettingsViewData->mIsEPGFirstTime = !c.guideUsed;
    m_nav.archive->mMiscData->mLastStreamedBoxId = c.stored;
    NUIEPGData& guide = *m_nav.archive->mEPGData;
    guide.mLastConnectedBoxId = 7;
    guide.mFinderId = "00112233445566778899aabbccddee07";
    guide.mLineUpId = "lineup";
    guide.mDoesBoxCountrySupportEpg = guide.mDoesInputSupportEPG = guide.mIsDVR = guide.mIsFavoriteEPG = true;
    m_directory.populateDitrectoryViewArray();
    EXPECT_EQ(guide.mLastConnectedBoxId, c.forgotten ? -1 : 7);
    EXPECT_EQ(guide.mFinderId.empty(), c.forgotten);
    EXPECT_EQ(guide.mLineUpId.empty(), c.forgotten);
    EXPECT_EQ(guide.mDoesBoxCountrySupportEpg, !c.forgotten);
    EXPECT_EQ(guide.mIsDVR, !c.forgotten);
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_EQ(TakeAlerts(), Localized(c.alerts));
  }
}

TEST_F(DirectoryControllerTest, ConnectingByRowGivesTheConnectionItsRecord) {
  Entry byFid = Devices({kOtherModel})[0];
  byFid.user = "admin";
  Entry byAddress = Devices({kOtherModel, kOtherModel})[1];
  byAddress.hasFid = false;
  byAddress.address = "127.0.0.2";
  byAddress.port = 5001u;
  Entry noUser = byFid;
  noUser.user.reset();
  Entry emptyPassword = byFid;
  emptyPassword.password = "";
  Entry noPassword = byFid;
  noPassword.password.reset();
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool rowsBuilt;
    bool listKept;
    uint32_t row;
    bool customIr;
    int32_t answer;
    Calls calls;
  };
  const Case cases[] = {
      {"no rows", {byFid}, false, true, 0, false, 3, {}},
      {"a placeholder row beyond the list", {byFid}, true, true, 1, false, 3, {}},
      {"a row beyond the rows", {byFid}, true, true, 5, false, 3, {}},
      {"the list gone", {byFid}, true, false, 0, false, 1, {}},
      {"no user", {noUser}, true, true, 0, false, 2, {}},
      {"an empty password", {emptyPassword}, true, true, 0, false, 2, {}},
      {"no password", {noPassword}, true, true, 0, false, 2, {}},
      {"by finder id as administrator", {byFid, byAddress}, true, true, 0, false, 0, {"connect the record"}},
      {"by address and port as guest", {byFid, byAddress}, true, true, 1, false, 0, {"connect the record"}},
      {"after a guide row", {byFid}, true, true, 0, true, 0, {"connect the record after the stop, streaming screen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.record.Reset();
    m_nav.playerDouble->set.clear();
    m_directory.mCustomIR = c.customIr;
    m_directory.mTACTavraBoxItemsArray.clear();
    m_nav.account = List(c.entries);
    m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
    if (c.rowsBuilt) m_directory.populateDitrectoryViewArray();
    if (!c.listKept) m_nav.account.Reset();
    EXPECT_EQ(m_directory.getBoxDetailsAndStartStreamingForIndex(c.row), c.answer);
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_FALSE(m_directory.mCustomIR);  // a guide row's flag is used once
    if (c.answer != 0) {
      EXPECT_TRUE(m_nav.playerDouble->set.empty());
      continue;
    }
    SE::ISE_TB_BoxProps* record = m_nav.record.Get();
    ASSERT_NE(record, nullptr);
    const Entry& e = c.entries[c.row];
    EXPECT_EQ(Text(record, SE::SE_BoxProp::Account), e.user);
    EXPECT_EQ(Text(record, SE::SE_BoxProp::Password), e.password);
    EXPECT_EQ(Number(record, SE::SE_BoxProp::ByFinderId), e.hasFid ? 1u : 0u);  // the record's default is 0
    EXPECT_EQ(Text(record, SE::SE_BoxProp::Address), e.hasFid ? std::nullopt : e.address);
    EXPECT_EQ(static_cast<uint32_t>(m_nav.playerDouble->set.at(506)), 1u);  // the device comes from the account
  }

  // A typed password reconnects: it and the user chosen go into a new record.
  m_nav.calls.clear();
  m_nav.account = List({byFid});
  m_directory.populateDitrectoryViewArray();
  EXPECT_EQ(m_directory.reconnectTacBoxForIndex(0, "typed", false), 0);
  EXPECT_EQ(m_nav.calls, Calls{"connect the record"});
  EXPECT_EQ(Text(m_nav.record.Get(), SE::SE_BoxProp::Password), "typed");
  EXPECT_EQ(Text(m_nav.record.Get(), SE::SE_BoxProp::Account), "guest");
  EXPECT_EQ(m_directory.reconnectTacBoxForIndex(4, "typed", true), 3);
  EXPECT_EQ(m_directory.reconnectTacBoxForIndex(-1, "typed", true), 3);
}

TEST_F(DirectoryControllerTest, ARowThatCannotBeUsedAsksForAPasswordOrGoesHomeWithAnAlert) {
  Entry noPassword = Devices({kOtherModel})[0];
  noPassword.password.reset();
  struct Case {
    const char* name;
    bool listKept;
    int32_t row;
    Calls calls;
    std::vector<std::string> alerts;
    bool dialog;
  };
  const std::string fromConnect = "switch to home from leaving connect transition 4";
  const Case cases[] = {
      {"a row beyond the rows", true, 7, {"states 6/0/0", "made home",
       "switch to home from leaving connect transition 0"}, {"LastConnectedBoxDeletedMsg"}, false},
      {"no password: the dialog", true, 0, {"main state 8"}, {}, true},
      {"the list gone", false, 0, {"main state 6", "made home", fromConnect}, {"TACParsingErrorNotEnoughDetails"},
       false},
      {"a placeholder row", true, 3, {"main state 6", "made home", fromConnect}, {"TACParsingErrorInvalidIndex"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.account = List({noPassword});
    m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
    m_directory.populateDitrectoryViewArray();
    if (!c.listKept) m_nav.account.Reset();
    // An earlier dialog leaves the screen when a new one comes.
    PL::Ref<PL::View> earlier = PL::Make<PL::View>();
    m_root->AddSubview(earlier);
    m_nav.noPassword = earlier;
    m_nav.connect = PL::Make<NUIConnectView>("LocatingText", nullptr, PL::Value());
    m_directory.handleStartStreamingForBoxIndex(c.row);
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_EQ(TakeAlerts(), Localized(c.alerts));
    auto* dialog = dynamic_cast<NUIAskPasswordView*>(m_nav.noPassword.Get());
    EXPECT_EQ(dialog != nullptr, c.dialog);
    EXPECT_EQ(earlier->Superview() == nullptr, c.dialog);
    if (dialog) EXPECT_EQ(dialog->Superview(), m_root);
    for (const auto& v : std::vector<PL::Ref<PL::View>>(m_root->Subviews())) v->RemoveFromSuperview();
  }
  // Without rows nothing happens at all.
  m_nav.calls.clear();
  m_directory.mTACTavraBoxItemsArray.clear();
  m_directory.handleStartStreamingForBoxIndex(0);
  EXPECT_TRUE(m_nav.calls.empty());
}

TEST_F(DirectoryControllerTest, TheLaunchAfterTheFirstDirectory) {
  constexpr int32_t kLastDevice = 0, kGuide = 1, kHome = 2;
  struct Case {
    const char* name;
    size_t devices;
    int64_t stored;
    int32_t launchPref;
    bool fromReminder = false;
    bool guideRecord = true;  // the guide record is the last device's
    bool guideOffered = true;  // its country and input offer the guide
    bool lineUp = true;
    Calls launch;  // after the device list is marked loaded
    std::vector<std::string> alerts = {};
  };
  // (Connect type 2, the last device at launch, is the session's as the connection finds it.)
  const Calls connectLast = {"main state 5", "connecting label", "connect the record"};
  const Case cases[] = {
      {.name = "no devices: home with an alert", .devices = 0, .stored = -1, .launchPref = kLastDevice,
       .launch = {"main state 6", "made home", "switch to home from leaving connect transition 0"},
       .alerts = {"TACNoTavraboxesMsg"}},
      {.name = "no last device: home, the state kept", .devices = 2, .stored = 7, .launchPref = kLastDevice,
       .launch = {"made home", "switch to home from leaving connect transition 0"}},
      {.name = "one device is the last one", .devices = 1, .stored = -1, .launchPref = kLastDevice,
       .launch = connectLast},
      {.name = "the last device", .devices = 2, .stored = 101, .launchPref = kLastDevice, .launch = connectLast},
      {.name = "the guide", .devices = 2, .stored = 101, .launchPref = kGuide, .launch = {"guide screen"}},
      {.name = "the guide without a line-up", .devices = 2, .stored = 101, .launchPref = kGuide, .lineUp = false,
       .launch = {"blank guide screen"}},
      {.name = "the guide of another device: its configuration first", .devices = 2, .stored = 101,
       .launchPref = kGuide, .guideRecord = false,
       .launch = {"states 16/0/3", "device released", "connect only the record"}},
      {.name = "the guide not offered: the last device", .devices = 2, .stored = 101, .launchPref = kGuide,
       .guideOffered = false, .launch = connectLast},
      {.name = "the guide, but a reminder's start", .devices = 2, .stored = 101, .launchPref = kGuide,
       .fromReminder = true, .launch = connectLast},
      {.name = "home", .devices = 2, .stored = 101, .launchPref = kHome, .launch = {"main state 6", "made home",
       "switch to home from leaving connect transition 0"}},
      {.name = "home, but a reminder's start", .devices = 2, .stored = 101, .launchPref = kHome,
       .fromReminder = true, .launch = connectLast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.record.Reset();
    m_nav.mSessionState.mConnectType = m_nav.connectTypeAtConnect = -1;
    m_nav.mSessionState.bLoadOnlyMode = false;
    m_nav.account = List(Devices(std::vector<int32_t>(c.devices, kOtherModel)));
    m_nav.fromReminder = c.fromReminder;
    m_nav.archive->mMiscData->mLastStreamedBoxId = c.stored;
    m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
    m_nav.archive->mSettingsViewData->mLaunchPref = c.launchPref;
    NUIEPGData& guide = *m_nav.archive->mEPGData;
    guide.mLastConnectedBoxId = c.guideRecord ? c.stored : 55;
    guide.mFinderId = "00112233445566778899aabbccddee01";
    guide.mDoesBoxCountrySupportEpg = guide.mDoesInputSupportEPG = c.guideOffered;
    guide.mLineUpId = c.lineUp ? "lineup" : "";
    m_directory.handlePopulatingOfTavraBoxes();
    Calls expected = {"flags " + std::to_string(EBooleanStateDeviceListLoaded) + " on"};
    expected.insert(expected.end(), c.launch.begin(), c.launch.end());
    EXPECT_EQ(m_nav.calls, expected);
    EXPECT_EQ(m_nav.connectTypeAtConnect, c.launch == connectLast ? 2 : -1);
    EXPECT_EQ(m_nav.mSessionState.bLoadOnlyMode, !c.guideRecord && c.guideOffered);
    EXPECT_EQ(TakeAlerts(), Localized(c.alerts));
  }
  m_nav.fromReminder = false;
}

TEST_F(DirectoryControllerTest, TheGuideOnlyConfigurationLoad) {
  Entry byFid = Devices({kOtherModel})[0];
  Entry byAddress = byFid;
  byAddress.hasFid = false;
  byAddress.address = "127.0.0.3";
  struct Case {
    const char* name;
    bool player;
    int32_t row;
    bool starts;
    bool answer;
    Calls calls;
  };
  const Calls road = {"device released", "connect only the record"};
  const Case cases[] = {
      {"no player", false, 0, true, false, {}},
      {"no row", true, -1, true, false, {}},
      {"a row beyond the list", true, 2, true, false, {}},
      {"by finder id", true, 0, true, true, road},
      {"by address", true, 1, true, true, road},
      {"the player refuses", true, 0, false, false, road},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.record.Reset();
    m_nav.account = List({byFid, byAddress});
    m_nav.playerDouble = c.player ? SE_Ref<PlayerDouble>(new PlayerDouble()) : SE_Ref<PlayerDouble>();
    m_nav.connectOnlyStarts = c.starts;
    EXPECT_EQ(m_directory.startloadConfig(c.row), c.answer);
    EXPECT_EQ(m_nav.calls, c.calls);
    if (c.calls.empty()) continue;
    // The connection's record is the account's entry itself, by finder id when it has one.
    SE_Ref<SE::ISE_TB_BoxProps> entry;
    ASSERT_TRUE(SE::SE_Succeeded(m_nav.account->GetAt(static_cast<uint32_t>(c.row), entry.Out())));
    EXPECT_EQ(m_nav.record.Get(), entry.Get());
    EXPECT_EQ(Number(entry.Get(), SE::SE_BoxProp::ByFinderId), c.row == 0 ? 1u : 0u);
    EXPECT_EQ(static_cast<int32_t>(m_nav.playerDouble->set.at(506)), 0);
  }

  // A typed password and user go into the account's entry, which the load starts with again.
  m_nav.playerDouble = SE_Ref<PlayerDouble>(new PlayerDouble());
  m_nav.calls.clear();
  m_nav.connectOnlyStarts = true;
  m_directory.reloadConfifForBoxIndex(1, "typed", true);
  EXPECT_EQ(m_nav.calls, road);
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  ASSERT_TRUE(SE::SE_Succeeded(m_nav.account->GetAt(1, entry.Out())));
  EXPECT_EQ(Text(entry.Get(), SE::SE_BoxProp::Password), "typed");
  EXPECT_EQ(Text(entry.Get(), SE::SE_BoxProp::Account), "admin");
  // A reload the player refuses ends in the load's failure, as the first load's does, instead of leaving the
  // connect screen waiting.
  m_nav.calls.clear();
  m_nav.connectOnlyStarts = false;
  m_nav.connect = PL::Make<NUIConnectView>("LocatingText", nullptr, PL::Value());
  m_directory.reloadConfifForBoxIndex(1, "typed again", false);
  Calls refused = road;
  refused.insert(refused.end(), {"log error Load Config: " + UILocalizedString("LoadConfigFailureGenericText"),
                                 "main state 6", "sub-state 0", "made home",
                                 "switch to home from connect transition -1"});
  EXPECT_EQ(m_nav.calls, refused);
  EXPECT_EQ(TakeAlerts(), Localized({"LoadConfigFailureGenericText"}));
  m_nav.connectOnlyStarts = true;
  m_nav.connect.Reset();
  // Without a player the entry still takes them, but nothing starts; a bad row does nothing.
  m_nav.playerDouble.Reset();
  m_nav.calls.clear();
  m_directory.reloadConfifForBoxIndex(0, "second", false);
  m_directory.reloadConfifForBoxIndex(9, "third", false);
  EXPECT_TRUE(m_nav.calls.empty());
  ASSERT_TRUE(SE::SE_Succeeded(m_nav.account->GetAt(0, entry.Out())));
  EXPECT_EQ(Text(entry.Get(), SE::SE_BoxProp::Password), "second");

  // From the launch's connect screen: the load's states (the sub-state kept), the screen relabelled, the
  // last device's load; a load that cannot start ends in its failure.
  m_nav.playerDouble = SE_Ref<PlayerDouble>(new PlayerDouble());
  m_nav.account = List({byFid, byAddress});
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
  m_directory.populateDitrectoryViewArray();
  m_nav.archive->mMiscData->mLastStreamedBoxId = 100;  // both entries carry id 100: the first row
  m_nav.subNow = 7;
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "the load starts" : "the load is refused");
    m_nav.calls.clear();
    m_nav.record.Reset();
    m_nav.connectOnlyStarts = starts;
    m_nav.connect = PL::Make<NUIConnectView>("LocatingText", nullptr, PL::Value());
    m_directory.launchLoadConfigScreen();
    Calls expected = {"states 16/7/3", "device released", "connect only the record"};
    if (!starts)
      expected.insert(expected.end(), {"log error Load Config: " + UILocalizedString("LoadConfigFailureGenericText"),
                                       "main state 6", "sub-state 0", "made home",
                                       "switch to home from connect transition -1"});
    EXPECT_EQ(m_nav.calls, expected);
    EXPECT_EQ(m_nav.connect->TextKey(), "ConnectViewLoadConfigText");
    EXPECT_EQ(TakeAlerts(), Localized(starts ? std::vector<std::string>{}
                                             : std::vector<std::string>{"LoadConfigFailureGenericText"}));
  }
  // Without a connect screen nothing is relabelled.
  m_nav.calls.clear();
  m_nav.connect.Reset();
  m_nav.connectOnlyStarts = true;
  m_directory.launchLoadConfigScreen();
  EXPECT_EQ(m_nav.calls, (Calls{"states 16/7/3", "device released", "connect only the record"}));
  m_nav.subNow = EStreamingSubStateNone;

  // The load's failure: logged, the generic alert, home from the connect screen.
  m_nav.calls.clear();
  m_nav.connect = PL::Make<NUIConnectView>("LocatingText", nullptr, PL::Value());
  m_directory.handleLoadConfigError();
  EXPECT_EQ(m_nav.calls, (Calls{"log error Load Config: " + UILocalizedString("LoadConfigFailureGenericText"),
                                "main state 6", "sub-state 0", "made home",
                                "switch to home from connect transition -1"}));
  EXPECT_EQ(TakeAlerts(), Localized({"LoadConfigFailureGenericText"}));
}

TEST_F(DirectoryControllerTest, TheLoadsRefusedPassword) {
  struct Case {
    const char* name;
    bool autoPassword;
    std::optional<uint32_t> configured;  // the player's answer (none: it has none)
    bool dialog;
    Calls calls;
    std::vector<int32_t> commands;
    std::vector<std::string> alerts;
  };
  const Case cases[] = {
      {"a typed password: asked again", false, {}, true, {}, {}, {}},
      {"an automatic password, no answer: the load ends", true, {}, false, {"log Load Config: Invalid Credentials"},
       {EAskPasswordViewCancelCmd}, {"InvalidPwdReadOnlyMessage"}},
      {"an automatic password, a device not set up: home", true, 0u, false, {"stop streaming, home transition 4"},
       {}, {"ViVavidDirectoryBoxUnconfiguredErrorText"}},
      {"an automatic password, a set-up device: nothing", true, 1u, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.dispatcher.commands.clear();
    Entry e = Devices({kOtherModel})[0];
    e.autoPassword = c.autoPassword;
    m_nav.record = Record(e);
    m_nav.playerDouble = SE_Ref<PlayerDouble>(new PlayerDouble());
    if (c.configured) m_nav.playerDouble->props[243] = CSE_SMValue(*c.configured);
    PL::Ref<PL::View> earlier = PL::Make<PL::View>();
    m_root->AddSubview(earlier);
    m_nav.askPassword = earlier;
    m_directory.handleInvalidCredentialsForLoadConfig();
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_EQ(m_nav.dispatcher.commands, c.commands);
    EXPECT_EQ(TakeAlerts(), Localized(c.alerts));
    // The earlier dialog always leaves; a new one comes only for a typed password.
    EXPECT_EQ(earlier->Superview(), nullptr);
    auto* dialog = dynamic_cast<NUIAskPasswordView*>(m_nav.askPassword.Get());
    EXPECT_EQ(dialog != nullptr, c.dialog);
    if (dialog) {
      EXPECT_EQ(dialog->Superview(), m_root);
      // It says that the password was refused.
      EXPECT_EQ(dialog->mTextView->Text(), UILocalizedString("AskPasswordViewWrongPasswordMsg"));
    }
    for (const auto& v : std::vector<PL::Ref<PL::View>>(m_root->Subviews())) v->RemoveFromSuperview();
  }
}

TEST_F(DirectoryControllerTest, AnotherAccountForgetsTheLastDeviceAndItsGuideRecord) {
  m_nav.archive->mMiscData->mLastStreamedBoxId = 101;
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = false;
  NUIEPGData& guide = *m_nav.archive->mEPGData;
  guide.mLastConnectedBoxId = 101;
  guide.mInputType = 3;
  guide.mFinderId = "00112233445566778899aabbccddee01";
  guide.mLineUpId = "lineup";
  guide.mDoesBoxCountrySupportEpg = guide.mDoesInputSupportEPG = false;
  guide.mIsDVR = guide.mIsFavoriteEPG = true;
  m_directory.resetDataOnEmailIdChange();
  EXPECT_EQ(m_nav.archive->mMiscData->mLastStreamedBoxId, -1);
  EXPECT_TRUE(m_nav.archive->mSettingsViewData->mIsEPGFirstTime);
  EXPECT_EQ(guide.mLastConnectedBoxId, -1);
  EXPECT_EQ(guide.mInputType, 0);
  EXPECT_TRUE(guide.mFinderId.empty());
  EXPECT_TRUE(guide.mLineUpId.empty());
  EXPECT_TRUE(guide.mDoesBoxCountrySupportEpg);
  EXPECT_TRUE(guide.mDoesInputSupportEPG);
  EXPECT_FALSE(guide.mIsDVR);
  EXPECT_FALSE(guide.mIsFavoriteEPG);
  EXPECT_TRUE(m_nav.calls.empty());
  // Without an archive there is nothing to forget.
  m_nav.archive.Reset();
  m_directory.resetDataOnEmailIdChange();
}

// The directory screen's six commands with their data (a row of the account's rows, or none): what each asks
// of the navigator in order, which device a row stores (written at once: the archive file then holds it), the
// refresh's requests to the player and the alert of a refused one. A command that takes no data ignores any.
TEST_F(DirectoryControllerTest, TheDirectoryScreensCommands) {
  using O = PL::Orientation;
  constexpr int64_t kNone = -1;  // the stored device before each case
  constexpr SE::SE_Result kSent = NUIDirectoryController::kDirectoryRequestSent;
  constexpr SE::SE_Result kRefused = static_cast<SE::SE_Result>(0x80000001u);
  struct Case {
    const char* name;
    int32_t command;
    std::optional<int32_t> row = {};  // the command's row (none: no data)
    int32_t launchPref = 2;
    O orientation = O::LandscapeLeft;
    bool player = true;
    SE::SE_Result purge = kSent;
    SE::SE_Result request = kSent;
    Calls calls = {};
    std::optional<int64_t> storedOnDisk = {};  // the archive file's stored device (none: no file written)
    std::vector<int32_t> purges = {};
    std::vector<uint32_t> requests = {};
    std::vector<std::string> alerts = {};
    bool tableShown = false;  // the directory screen's table shown again from the account's rows
  };
  const std::string flip0 = " transition 0", flip1 = " transition 1";
  const Calls connecting = {"connecting 0 from directory" + flip0};
  const Case cases[] = {
      {.name = "watch a row: stored, then connecting (streaming's)", .command = EDirectoryViewWatchCmd, .row = 1,
       .calls = connecting, .storedOnDisk = 42},
      {.name = "watch a row with the guide as launch preference: watched all the same",
       .command = EDirectoryViewWatchCmd, .row = 0, .launchPref = 1, .calls = connecting, .storedOnDisk = 41},
      {.name = "the guide of a row with the guide as launch preference", .command = EDirectoryViewLaunchGuideCmd,
       .row = 1, .launchPref = 1, .calls = {"guide from directory"}, .storedOnDisk = 42},
      {.name = "watch a row past the account's rows keeps the stored device", .command = EDirectoryViewWatchCmd,
       .row = 3, .calls = connecting},
      {.name = "watch a row that is not a device keeps the stored device", .command = EDirectoryViewWatchCmd,
       .row = 2, .calls = connecting},
      {.name = "watch a negative row", .command = EDirectoryViewWatchCmd, .row = -1, .calls = connecting},
      {.name = "watch without a row", .command = EDirectoryViewWatchCmd, .calls = connecting},
      {.name = "the guide of a row: stored, then the guide's", .command = EDirectoryViewLaunchGuideCmd, .row = 0,
       .calls = {"guide from directory"}, .storedOnDisk = 41},
      {.name = "the guide without a row", .command = EDirectoryViewLaunchGuideCmd,
       .calls = {"guide from directory"}},
      {.name = "select a row: watched by default", .command = EDirectoryViewSelectBoxCmd, .row = 0,
       .calls = connecting, .storedOnDisk = 41},
      {.name = "select a row with the guide as launch preference: its configuration loads",
       .command = EDirectoryViewSelectBoxCmd, .row = 1, .launchPref = 1, .calls = {"guide configuration load"},
       .storedOnDisk = 42},
      {.name = "select without a row, the guide as launch preference", .command = EDirectoryViewSelectBoxCmd,
       .launchPref = 1, .calls = {"guide configuration load"}},
      {.name = "return, landscape-left", .command = EDirectoryViewReturnCmd,
       .calls = {"main state 6", "made home", "switch to home from directory" + flip1}},
      {.name = "return, landscape-right, a row's data ignored", .command = EDirectoryViewReturnCmd, .row = 0,
       .orientation = O::LandscapeRight, .calls = {"main state 6", "made home", "switch to home from directory" + flip0}},
      {.name = "refresh sent: the cached list purged, then the account's list asked for",
       .command = EDirectoryViewRefreshCmd, .purges = {4}, .requests = {4}},
      {.name = "refresh: the purge refused", .command = EDirectoryViewRefreshCmd, .purge = kRefused,
       .purges = {4}, .alerts = {"TACServerDownMsg"}, .tableShown = true},
      {.name = "refresh: the request refused", .command = EDirectoryViewRefreshCmd, .request = kRefused,
       .purges = {4}, .requests = {4}, .alerts = {"TACServerDownMsg"}, .tableShown = true},
      {.name = "refresh without a player", .command = EDirectoryViewRefreshCmd, .player = false,
       .alerts = {"TACServerDownMsg"}, .tableShown = true},
      {.name = "add a device", .command = EDirectoryViewAddBoxCmd,
       .calls = {"main state 11", "made add", "switch to add from directory" + flip1}},
      {.name = "add a device, a row's data ignored", .command = EDirectoryViewAddBoxCmd, .row = 1,
       .calls = {"main state 11", "made add", "switch to add from directory" + flip1}},
  };
  const O orientationBefore = PL::Application::Shared().StatusBarOrientation();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(NUIDataArchiver::Path());
    PL::Application::Shared().ChangeStatusBarOrientation(c.orientation);
    m_nav.calls.clear();
    m_nav.main = EMainStateDirectory;
    m_nav.archive = PL::Make<NUIDataArchiver>();
    m_nav.archive->mMiscData->mLastStreamedBoxId = kNone;
    m_nav.archive->mSettingsViewData->mLaunchPref = c.launchPref;
    m_nav.playerDouble = c.player ? SE_Ref<PlayerDouble>(new PlayerDouble()) : SE_Ref<PlayerDouble>();
    if (m_nav.playerDouble) {
      m_nav.playerDouble->purgeResult = c.purge;
      m_nav.playerDouble->directoryResult = c.request;
    }
    auto screen = PL::Make<NUIDirectoryView>(NUIDirectoryView::Rows(), &m_nav.dispatcher, nullptr, 1);
    m_nav.directory = screen;
    // The account's rows: two devices and a row that is no device.
    m_directory.mTACTavraBoxItemsArray.clear();
    for (int64_t id : {41, 42}) {
      auto item = PL::Make<NUITavraBoxItem>();
      item->mBoxId = id;
      m_directory.mTACTavraBoxItemsArray.push_back(item);
    }
    m_directory.mTACTavraBoxItemsArray.push_back(PL::Make<PL::View>());
    int32_t row = c.row.value_or(0);
    const NUICommandData data = c.row ? NUICommandData(&row) : nullptr;

    EXPECT_TRUE(NUIDirectoryController::IsDirectoryControllerCommand(c.command));
    EXPECT_TRUE(m_directory.handleDirectoryCommand(c.command, data));
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_EQ(m_nav.archive->mMiscData->mLastStreamedBoxId, c.storedOnDisk.value_or(kNone));
    EXPECT_EQ(std::filesystem::exists(NUIDataArchiver::Path()), c.storedOnDisk.has_value());
    if (c.storedOnDisk) EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mLastStreamedBoxId, *c.storedOnDisk);
    if (m_nav.playerDouble) {
      EXPECT_EQ(m_nav.playerDouble->purges, c.purges);
      EXPECT_EQ(m_nav.playerDouble->directoryRequests, c.requests);
    }
    EXPECT_EQ(TakeAlerts(), Localized(c.alerts));
    EXPECT_EQ(screen->mTavraBoxItemsArray.size(), c.tableShown ? m_directory.mTACTavraBoxItemsArray.size() : 0u);
    EXPECT_TRUE(m_nav.dispatcher.commands.empty());
    for (const auto& v : std::vector<PL::Ref<PL::View>>(m_root->Subviews())) v->RemoveFromSuperview();
  }
  PL::Application::Shared().ChangeStatusBarOrientation(orientationBefore);
}

// The controller's commands are exactly 6-11, all of the account group; every other number, including those
// outside the command range, is left to the view manager and changes nothing here.
TEST_F(DirectoryControllerTest, ItsCommandsAreTheDirectoryScreensAndNoOther) {
  int32_t row = 0;
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    const bool its = command >= EDirectoryViewWatchCmd && command <= EDirectoryViewAddBoxCmd;
    EXPECT_EQ(NUIDirectoryController::IsDirectoryControllerCommand(command), its);
    if (its) EXPECT_EQ(UICommandGroupOf(command), EUICommandGroup::Account);
    if (its) continue;
    EXPECT_FALSE(m_directory.handleDirectoryCommand(command, nullptr));
    EXPECT_FALSE(m_directory.handleDirectoryCommand(command, &row));
  }
  EXPECT_TRUE(m_nav.calls.empty());
  EXPECT_EQ(m_nav.archive->mMiscData->mLastStreamedBoxId, -1);
}

// The commands at full pace: a burst of rows chosen and watched back to back, refreshes between them that
// the player refuses and accepts in turn. Each row chosen is stored at once (the archive file holds the last
// device of the burst), rows that are no device keep the one before, and every refused refresh shows its
// alert.
TEST_F(DirectoryControllerTest, ABurstOfDirectoryCommands) {
  constexpr int kBurst = 60;
  for (int64_t id : {41, 42}) {
    auto item = PL::Make<NUITavraBoxItem>();
    item->mBoxId = id;
    m_directory.mTACTavraBoxItemsArray.push_back(item);
  }
  m_nav.main = EMainStateDirectory;
  auto screen = PL::Make<NUIDirectoryView>(NUIDirectoryView::Rows(), &m_nav.dispatcher, nullptr, 1);
  m_nav.directory = screen;
  int64_t expected = -1;
  size_t refused = 0, shown = 0;
  for (int i = 0; i < kBurst; ++i) {
    int32_t row = i % 4;  // 0 and 1 are devices, 2 and 3 past the rows
    const int32_t command = (i % 3 == 0) ? EDirectoryViewSelectBoxCmd : EDirectoryViewWatchCmd;
    ASSERT_TRUE(m_directory.handleDirectoryCommand(command, &row));
    if (row < 2) expected = 41 + row;
    ASSERT_EQ(m_nav.archive->mMiscData->mLastStreamedBoxId, expected) << i;
    m_nav.playerDouble->purgeResult = (i % 2 == 0) ? NUIDirectoryController::kDirectoryRequestSent
                                                   : static_cast<SE::SE_Result>(0x80000001u);
    m_nav.playerDouble->directoryResult = NUIDirectoryController::kDirectoryRequestSent;
    screen->mTavraBoxItemsArray.clear();
    ASSERT_TRUE(m_directory.handleDirectoryCommand(EDirectoryViewRefreshCmd, nullptr));
    refused += (i % 2 == 0) ? 0 : 1;
    shown += screen->mTavraBoxItemsArray.empty() ? 0 : 1;
  }
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mLastStreamedBoxId, expected);
  EXPECT_EQ(m_nav.playerDouble->purges.size(), static_cast<size_t>(kBurst));
  EXPECT_EQ(m_nav.playerDouble->directoryRequests.size(), static_cast<size_t>(kBurst) - refused);
  EXPECT_EQ(TakeAlerts().size(), refused);
  EXPECT_EQ(shown, refused);
  EXPECT_EQ(std::count(m_nav.calls.begin(), m_nav.calls.end(), "connecting 0 from directory transition 0"),
            static_cast<long>(kBurst));  // the launch preference is not the guide: a select watches too
}

// ---- The account directory's answers

// The answer to a request for the account's device list (mTacError: the account service's result; 0 with the
// list the engine stored) in each main state: the first directory of a login (the launch, the no-device
// road, or logged out on the login screen with the error's alert), a refresh on the directory screen (the
// rows made anew unless it failed, the table shown again, the alert of the result), the end of adding a
// device (the form told, back to a new directory screen), and nothing in any other state. A discovery in
// progress is taken as over in every state.
TEST_F(DirectoryControllerTest, TheAccountDirectorysAnswerInEachMainState) {
  const std::string loaded = "flags " + std::to_string(EBooleanStateDeviceListLoaded) + " on";
  const Calls failed = {"logout", "device list error screen"};
  struct Case {
    const char* name;
    int32_t main;
    int32_t code;
    size_t devices;  // in the account directory the answer brought
    Calls calls;
    std::vector<std::string> alerts;
    size_t rowsShown;  // on the directory screen (it held six stale rows)
    std::string event;  // the last usage event ("" none)
  };
  const Case cases[] = {
      {"login: devices, no last device: home", EMainStateLoggingIn, 0, 2, {loaded, "made home",
       "switch to home from leaving connect transition 0"},
       {}, 6, ""},
      {"login: an empty list: home with the alert", EMainStateLoggingIn, 0, 0,
       {loaded, "main state 6", "made home", "switch to home from leaving connect transition 0"},
       {"TACNoTavraboxesMsg"}, 6, ""},
      {"login: no devices", EMainStateLoggingIn, 36, 0, {loaded}, {"TACNoTavraboxesMsg"}, 6, ""},
      {"login: other failure", EMainStateLoggingIn, 1, 0, failed, {}, 6, ""},
      {"login: authentication failed", EMainStateLoggingIn, 35, 0, failed, {}, 6, ""},
      {"login: service failure", EMainStateLoggingIn, 39, 0, failed, {}, 6, ""},
      {"login: not reachable", EMainStateLoggingIn, 40, 0, failed, {}, 6, ""},
      {"login: service failure 41", EMainStateLoggingIn, 41, 0, failed, {}, 6, ""},
      {"login: service failure 42", EMainStateLoggingIn, 42, 0, failed, {}, 6, ""},
      {"login: an unknown code", EMainStateLoggingIn, 77, 0, {}, {}, 6, ""},
      {"login: a negative code", EMainStateLoggingIn, -1, 0, {}, {}, 6, ""},
      {"refresh: three devices", EMainStateDirectory, 0, 3, {}, {}, 5, ""},
      {"refresh: an empty list", EMainStateDirectory, 0, 0, {}, {"TACNoTavraboxesMsg"}, 5,
       "TAC: Device List Refresh: No Tavraboxes Present (0)"},
      {"refresh: no devices", EMainStateDirectory, 36, 0, {}, {"TACNoTavraboxesMsg"}, 5,
       "TAC: Device List Refresh: No Tavraboxes Present (36)"},
      {"refresh: not reachable keeps the rows", EMainStateDirectory, 40, 3, {}, {"TACNoInternetMsg"}, 6,
       "TAC: Device List Refresh: Server not available. (40)"},
      {"refresh: service failure keeps the rows", EMainStateDirectory, 39, 3, {}, {"TACServerDownMsg"}, 6,
       "TAC: Device List Refresh: Server side Error (39)"},
      {"refresh: other failure", EMainStateDirectory, 1, 3, {}, {"TACServerDownMsg"}, 6,
       "TAC: Device List Refresh: Server side Error (1)"},
      {"refresh: service failure 42", EMainStateDirectory, 42, 3, {}, {"TACServerDownMsg"}, 6,
       "TAC: Device List Refresh: Server side Error (42)"},
      {"refresh: authentication failed", EMainStateDirectory, 35, 3, {}, {"TACServerDownMsg"}, 6,
       "TAC: Device List Refresh: Server side Error (35)"},
      {"refresh: an unknown code", EMainStateDirectory, 88, 3, {}, {}, 6,
       "TAC: Device List Refresh: default case error (88)"},
      {"adding a device: back to the directory", EMainStateAddDevice, 0, 2,
       {"main state 10", "made directory 1", "switch to directory from add transition 0"}, {}, 6, ""},
      {"home: nothing", EMainStateHome, 0, 2, {}, {}, 6, ""},
      {"streaming: nothing", EMainStateStreaming, 36, 0, {}, {}, 6, ""},
  };
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;  // the guide record is not looked at here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AnalyticsClient::Clear();
    m_nav.calls.clear();
    m_nav.main = c.main;
    m_nav.mSessionState.mTacError = c.code;
    m_nav.mSessionState.mViewToLaunchAtStartUp = -1;
    m_nav.account = List(Devices(std::vector<int32_t>(c.devices, kOtherModel)));
    // Six stale rows, shown on the directory screen; an add-a-device form on hand.
    m_nav.fromReminder = true;  // the last device is not chosen for a one-device account
    m_directory.mTACTavraBoxItemsArray.clear();
    for (int i = 0; i < 6; ++i) m_directory.mTACTavraBoxItemsArray.push_back(PL::Make<NUITavraBoxItem>());
    auto screen = PL::Make<NUIDirectoryView>(m_directory.mTACTavraBoxItemsArray, &m_nav.dispatcher, nullptr, 1);
    m_nav.directory = screen;
    auto form = PL::Make<NUIAddTavraboxView>(&m_nav.dispatcher);
    m_nav.addDevice = form;
    m_directory.mLan.mDiscoveringLanBoxes = true;

    m_directory.tacDiretoryDownloadComplete();
    EXPECT_EQ(m_nav.calls, c.calls);
    // A login's first directory sets the start-up step to nothing to do, whatever its answer.
    EXPECT_EQ(m_nav.mSessionState.mViewToLaunchAtStartUp, c.main == EMainStateLoggingIn ? 5 : -1);
    EXPECT_EQ(TakeAlerts(), Localized(c.alerts));
    EXPECT_EQ(screen->mTavraBoxItemsArray.size(), c.rowsShown);
    EXPECT_FALSE(m_directory.mLan.mDiscoveringLanBoxes);
    std::vector<std::string> events;
    for (const PL::AnalyticsClient::Call& call : PL::AnalyticsClient::Calls())
      if (call.method == "LogEvent") events.push_back(call.name);
    EXPECT_EQ(events.empty() ? std::string() : events.back(), c.event);
    if (c.main == EMainStateAddDevice) {
      EXPECT_TRUE(form->mProgressView);
      auto* made = dynamic_cast<NUIDirectoryView*>(m_nav.directory.Get());
      ASSERT_NE(made, nullptr);
      EXPECT_NE(made, screen.Get());
      EXPECT_EQ(m_directory.mTACTavraBoxItemsArray.size(), 5u);  // made anew from the new list
    } else {
      EXPECT_FALSE(form->mProgressView);
    }
    m_nav.fromReminder = false;
  }
}

// The directory screen's table shown again from the rows of its mode, only on the directory screen: mode 0
// the local network's media-capable devices, 1 the account's rows, 2 the merged rows (made anew by the
// navigator), 3 the account's media-capable rows; any other mode, or no directory screen, shows nothing.
// An offline refresh of the device list does the same, but keeps what modes 1 and 3 show when it brings no
// rows of theirs.
TEST_F(DirectoryControllerTest, TheTableShowsTheRowsOfItsMode) {
  const auto rows = [](size_t n) {
    std::vector<PL::Ref<PL::Object>> out;
    for (size_t i = 0; i < n; ++i) out.push_back(PL::Make<NUITavraBoxItem>());
    return out;
  };
  struct Case {
    const char* name;
    int32_t main;
    int32_t mode;  // -1: no directory screen
    size_t shown;  // rows shown (the screen starts with nine)
    Calls calls;
  };
  const Case cases[] = {
      {"mode 0: the local devices", EMainStateDirectory, 0, 1, {}},
      {"mode 1: the account's rows", EMainStateDirectory, 1, 2, {}},
      {"mode 2: the merged rows", EMainStateDirectory, 2, 3, {"merged rows"}},
      {"mode 3: the account's media-capable rows", EMainStateDirectory, 3, 4, {}},
      {"an unknown mode", EMainStateDirectory, 7, 9, {}},
      {"no directory screen", EMainStateDirectory, -1, 0, {}},
      {"not on the directory screen", EMainStateHome, 1, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.main = c.main;
    m_directory.mLan.mLANOnlyHazelsArray = rows(1);
    m_directory.mTACTavraBoxItemsArray = rows(2);
    m_nav.merged = rows(3);
    m_directory.mTACOnlyHazelsArray = rows(4);
    PL::Ref<NUIDirectoryView> screen;
    if (c.mode >= 0) screen = PL::Make<NUIDirectoryView>(rows(9), &m_nav.dispatcher, nullptr, c.mode);
    m_nav.directory = screen;
    m_directory.refreshTable();
    EXPECT_EQ(m_nav.calls, c.calls);
    if (screen) EXPECT_EQ(screen->mTavraBoxItemsArray.size(), c.shown);
  }

  // The offline refresh: the new list adopted, the account rows made anew from it (padded to five, the
  // media-capable ones among them), then shown by mode.
  struct Offline {
    const char* name;
    int32_t main;
    int32_t mode;
    std::vector<int32_t> models;
    size_t shown;
    Calls calls;
  };
  const Offline offline[] = {
      {"mode 1", EMainStateDirectory, 1, {kOtherModel}, 5, {}},
      {"mode 3 with a media-capable row", EMainStateDirectory, 3, {kHazel}, 1, {}},
      {"mode 3 without one keeps its rows", EMainStateDirectory, 3, {kOtherModel}, 9, {}},
      {"mode 0", EMainStateDirectory, 0, {kHazel}, 1, {}},
      {"mode 2", EMainStateDirectory, 2, {kHazel}, 3, {"merged rows"}},
      {"elsewhere: the rows only", EMainStateHome, 1, {kHazel}, 9, {}},
      {"adding a device: back to a new directory screen", EMainStateAddDevice, 1, {kHazel}, 9,
       {"main state 10", "made directory 1", "switch to directory from add transition 0"}},
  };
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
  for (const Offline& c : offline) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.main = c.main;
    m_nav.account.Reset();
    m_directory.mLan.mLANOnlyHazelsArray = rows(1);
    m_nav.merged = rows(3);
    auto screen = PL::Make<NUIDirectoryView>(rows(9), &m_nav.dispatcher, nullptr, c.mode);
    m_nav.directory = screen;
    auto form = PL::Make<NUIAddTavraboxView>(&m_nav.dispatcher);
    m_nav.addDevice = form;
    SE_Ref<SE::ISE_TB_BoxListEnum> list = List(Devices(c.models));
    SE::ISE_TB_BoxListEnum* handed = list.Get();
    m_directory.offlineModeBoxListRefresh(list.Detach());  // the reference handed over
    EXPECT_EQ(m_nav.calls, c.calls);
    EXPECT_EQ(m_nav.account.Get(), handed);
    EXPECT_EQ(screen->mTavraBoxItemsArray.size(), c.shown);
    EXPECT_EQ(m_directory.mTACTavraBoxItemsArray.size(), 5u);
    EXPECT_EQ(static_cast<bool>(form->mProgressView), c.main == EMainStateAddDevice);
  }
  // No list: nothing at all.
  m_nav.calls.clear();
  m_directory.offlineModeBoxListRefresh(nullptr);
  EXPECT_TRUE(m_nav.calls.empty());
}

// ---- Local discovery

// A discovery that cannot start (refused by the player) or cannot run (off Wi-Fi) arms the next one 5 s
// later, but only while the user is logging in, on the home screen without an overlay or in Vi Vavid, and
// no media-capable device is known on the local network. One that starts waits for its answer: nothing is
// armed. On the manual clock the armed timer runs at 5 s, not before, and its discovery arms the next.
TEST_F(DirectoryControllerTest, ARefusedOrImpossibleDiscoveryRepeatsEveryFiveSecondsInItsStates) {
  const SE::SE_Result kStarted = 0, kRefused = static_cast<SE::SE_Result>(0x80000001u);
  struct Case {
    const char* name;
    int32_t main, sub;
    bool wifi;
    SE::SE_Result answer;
    bool lanKnown;
    bool discovering;  // after the attempt
    bool repeats;
  };
  const Case cases[] = {
      {"started on Wi-Fi: its answer awaited", EMainStateHome, 0, true, kStarted, false, true, false},
      {"refused at home", EMainStateHome, 0, true, kRefused, false, false, true},
      {"refused while logging in", EMainStateLoggingIn, 0, true, kRefused, false, false, true},
      {"refused in Vi Vavid", EMainStateViVavid, 2, true, kRefused, false, false, true},
      {"off Wi-Fi at home", EMainStateHome, 0, false, kStarted, false, false, true},
      {"off Wi-Fi in Vi Vavid", EMainStateViVavid, 0, false, kStarted, false, false, true},
      {"off Wi-Fi with a local device known", EMainStateHome, 0, false, kStarted, true, false, false},
      {"refused with a local device known", EMainStateViVavid, 0, true, kRefused, true, false, false},
      {"off Wi-Fi, home with an overlay", EMainStateHome, 3, false, kStarted, false, false, false},
      {"off Wi-Fi while streaming", EMainStateStreaming, 1, false, kStarted, false, false, false},
      {"refused on the directory screen", EMainStateDirectory, 0, true, kRefused, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.main = c.main;
    m_nav.subNow = c.sub;
    m_nav.wifi = c.wifi;
    m_nav.playerDouble = SE_Ref<PlayerDouble>(new PlayerDouble());
    m_nav.playerDouble->discoveryResult = c.answer;
    m_directory.mLan.mLANOnlyHazelsArray.clear();
    if (c.lanKnown) m_directory.mLan.mLANOnlyHazelsArray.push_back(PL::Make<NUITavraBoxItem>());
    m_directory.mLan.mDiscoveringLanBoxes = !c.discovering;
    m_directory.refreshLANDirectory();
    const size_t asked = c.wifi ? 1 : 0;
    EXPECT_EQ(m_nav.playerDouble->discoveries, std::vector<uint32_t>(asked, 1000u));
    EXPECT_EQ(m_directory.mLan.mDiscoveringLanBoxes, c.discovering);
    const PL::Ref<PL::Timer> first = m_directory.mLan.mLanDiscoveryTimer;
    ASSERT_EQ(static_cast<bool>(first), c.repeats);
    if (!c.repeats) continue;
    Advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(m_directory.mLan.mLanDiscoveryTimer.Get(), first.Get());
    EXPECT_EQ(m_nav.playerDouble->discoveries.size(), asked);
    Advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(first->IsValid());
    EXPECT_EQ(m_nav.playerDouble->discoveries.size(), 2 * asked);
    const PL::Ref<PL::Timer> second = m_directory.mLan.mLanDiscoveryTimer;
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
    // A device found meanwhile ends the chain at the next attempt.
    m_directory.mLan.mLANOnlyHazelsArray.push_back(PL::Make<NUITavraBoxItem>());
    Advance(std::chrono::milliseconds(5100));
    EXPECT_FALSE(m_directory.mLan.mLanDiscoveryTimer);
    Advance(std::chrono::seconds(20));
    EXPECT_EQ(m_nav.playerDouble->discoveries.size(), 3 * asked);
  }
  // Without a player on Wi-Fi the discovery counts as running and nothing is armed.
  m_nav.main = EMainStateHome;
  m_nav.subNow = 0;
  m_nav.wifi = true;
  m_nav.playerDouble.Reset();
  m_directory.mLan.mLANOnlyHazelsArray.clear();
  m_directory.mLan.mDiscoveringLanBoxes = false;
  m_directory.refreshLANDirectory();
  EXPECT_TRUE(m_directory.mLan.mDiscoveringLanBoxes);
  EXPECT_FALSE(m_directory.mLan.mLanDiscoveryTimer);
}

// A finished discovery arms the next 3 s later only in Vi Vavid, with no media-capable local device known
// and unless Vi Vavid's stop asked for no more; the wish is granted again after each. Vi Vavid's part of the
// answer is handed to the navigator with the main state it came in.
TEST_F(DirectoryControllerTest, AFinishedDiscoveryRepeatsAfterThreeSecondsOnlyInViVavid) {
  struct Case {
    const char* name;
    int32_t main, sub;
    bool wanted;
    bool lanKnown;
    bool repeats;
    const char* part;
  };
  const Case cases[] = {
      {"Vi Vavid", EMainStateViVavid, 0, true, false, true, "vi vavid's discovery part"},
      {"Vi Vavid's sub-screen", EMainStateViVavid, 2, true, false, true, "vi vavid's discovery part"},
      {"Vi Vavid after its stop", EMainStateViVavid, 0, false, false, false, "vi vavid's discovery part"},
      {"Vi Vavid with a local device known", EMainStateViVavid, 0, true, true, false, "vi vavid's discovery part"},
      {"home", EMainStateHome, 0, true, false, false, "auto copy's discovery part"},
      {"logging in", EMainStateLoggingIn, 0, true, false, false, "auto copy's discovery part"},
      {"streaming", EMainStateStreaming, 1, true, false, false, "auto copy's discovery part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.main = c.main;
    m_nav.subNow = c.sub;
    m_nav.wifi = false;  // the armed timer's own attempt then needs no player
    m_directory.mLan.mLANOnlyHazelsArray.clear();
    if (c.lanKnown) m_directory.mLan.mLANOnlyHazelsArray.push_back(PL::Make<NUITavraBoxItem>());
    m_directory.mLan.mDoLANDiscovery = c.wanted;
    m_directory.mLan.mDiscoveringLanBoxes = true;
    m_directory.mLan.lanDirectoryDownloadComplete();
    EXPECT_EQ(m_nav.calls, Calls{c.part});
    EXPECT_TRUE(m_directory.mLan.mDoLANDiscovery);
    EXPECT_EQ(m_directory.mLan.mDiscoveringLanBoxes, c.repeats);
    const PL::Ref<PL::Timer> armed = m_directory.mLan.mLanDiscoveryTimer;
    ASSERT_EQ(static_cast<bool>(armed), c.repeats);
    if (!c.repeats) continue;
    Advance(std::chrono::milliseconds(2900));
    EXPECT_TRUE(armed->IsValid());
    EXPECT_EQ(m_directory.mLan.mLanDiscoveryTimer.Get(), armed.Get());
    Advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(armed->IsValid());
    // Off Wi-Fi the timer's attempt arms the 5 s retry.
    EXPECT_FALSE(m_directory.mLan.mDiscoveringLanBoxes);
    ASSERT_TRUE(m_directory.mLan.mLanDiscoveryTimer);
    EXPECT_NE(m_directory.mLan.mLanDiscoveryTimer.Get(), armed.Get());
    m_directory.mLan.mLanDiscoveryTimer->Invalidate();
    m_directory.mLan.mLanDiscoveryTimer.Reset();
  }
}

// On the home screen (or while logging in) a finished discovery makes the local rows anew and shows the Vi
// Vavid button when a media-capable device is known (the feature prepared each time it appears), hides it
// when none is; a button already as it should be is left alone.
TEST_F(DirectoryControllerTest, AFinishedDiscoveryShowsTheViVavidButtonAsDevicesComeAndGo) {
  Entry hazel{.model = kHazel, .name = "Hall", .fidLastByte = 9};
  Entry other{.model = kOtherModel, .name = "Other", .fidLastByte = 8};
  struct Step {
    const char* name;
    int32_t main, sub;
    std::vector<Entry> lan;  // empty: no local list
    bool accountHazel;
    bool shown;
    Calls calls;
  };
  const Step steps[] = {
      {"other models only", EMainStateHome, 0, {other}, false, false, {"auto copy's discovery part"}},
      {"a media-capable device", EMainStateHome, 0, {other, hazel}, false, true,
       {"vi vavid prepared", "auto copy's discovery part"}},
      {"still there", EMainStateHome, 0, {hazel}, false, true, {"auto copy's discovery part"}},
      {"gone: an empty list keeps the rows", EMainStateHome, 0, {}, false, true, {"auto copy's discovery part"}},
      {"gone", EMainStateHome, 0, {other}, false, false, {"auto copy's discovery part"}},
      {"an account device that is media-capable", EMainStateLoggingIn, 0, {other}, true, true,
       {"vi vavid prepared", "auto copy's discovery part"}},
      {"with an overlay nothing changes", EMainStateHome, 3, {other}, false, true, {"auto copy's discovery part"}},
  };
  auto home = PL::Make<NUINonStreamingView>(false, false, &m_nav.dispatcher);
  m_nav.home = home;
  m_nav.wifi = false;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    m_nav.calls.clear();
    m_nav.main = s.main;
    m_nav.subNow = s.sub;
    m_nav.lan = s.lan.empty() ? SE_Ref<SE::ISE_TB_BoxListEnum>() : List(s.lan);
    m_directory.mTACOnlyHazelsArray.clear();
    if (s.accountHazel) m_directory.mTACOnlyHazelsArray.push_back(PL::Make<NUITavraBoxItem>());
    m_directory.mLan.lanDirectoryDownloadComplete();
    EXPECT_EQ(m_nav.calls, s.calls);
    EXPECT_EQ(home->mShowViVavidButton, s.shown);
    EXPECT_EQ(m_directory.mLan.mIsViVavidBtnDisplayed, s.shown);
    if (m_directory.mLan.mLanDiscoveryTimer) m_directory.mLan.mLanDiscoveryTimer->Invalidate();
  }
}

// Discoveries at their worst: a burst of answers back to back in Vi Vavid, each arming the 3 s timer anew,
// leaves one timer and one discovery when the clock runs on; and a controller that goes with its timer armed
// is never called back (the sanitizers catch a call into a controller that is gone).
TEST_F(DirectoryControllerTest, ABurstOfDiscoveryAnswersArmsOneTimerAndAControllerThatGoesIsNotCalledBack) {
  constexpr int kBurst = 200;
  m_nav.main = EMainStateViVavid;
  m_nav.wifi = true;
  m_nav.playerDouble->discoveryResult = 0;
  std::vector<PL::Ref<PL::Timer>> armed;
  for (int i = 0; i < kBurst; ++i) {
    m_directory.mLan.lanDirectoryDownloadComplete();
    ASSERT_TRUE(m_directory.mLan.mLanDiscoveryTimer);
    armed.push_back(m_directory.mLan.mLanDiscoveryTimer);
  }
  EXPECT_EQ(std::count_if(armed.begin(), armed.end(), [](const PL::Ref<PL::Timer>& t) { return t->IsValid(); }), 1);
  EXPECT_TRUE(armed.back()->IsValid());
  Advance(std::chrono::seconds(10));
  EXPECT_EQ(m_nav.playerDouble->discoveries.size(), 1u);  // started, so nothing more is armed
  EXPECT_FALSE(m_directory.mLan.mLanDiscoveryTimer);

  auto gone = std::make_unique<NUIDirectoryController>(m_nav);
  m_nav.wifi = false;
  gone->mLan.startLanDiscoveryTimerWithInterval(1.0);
  const PL::Ref<PL::Timer> left = gone->mLan.mLanDiscoveryTimer;
  gone.reset();
  EXPECT_FALSE(left->IsValid());
  Advance(std::chrono::seconds(10));
  EXPECT_EQ(m_nav.playerDouble->discoveries.size(), 1u);
}

// The logout: the engine's two lists go (under the event lock) and so does every row, the account's and the
// local network's.
TEST_F(DirectoryControllerTest, TheLogoutForgetsTheEngineListsAndEveryRow) {
  m_nav.archive->mSettingsViewData->mIsEPGFirstTime = true;
  m_nav.account = List(Devices({kHazel, kOtherModel}));
  m_nav.lan = List(Devices({kHazel}));
  m_directory.populateDitrectoryViewArray();
  m_directory.mLan.mAllTavraBoxItemsArray = {PL::Make<PL::Object>()};
  m_directory.mLan.mLANOnlyHazelsArray = {PL::Make<PL::Object>()};
  m_directory.mLan.mLANAndTACHazelsArray = {PL::Make<PL::Object>()};
  ASSERT_FALSE(m_directory.mTACTavraBoxItemsArray.empty());
  ASSERT_FALSE(m_directory.mTACOnlyHazelsArray.empty());
  m_directory.forgetDeviceLists();
  EXPECT_FALSE(m_nav.account);
  EXPECT_FALSE(m_nav.lan);
  EXPECT_TRUE(m_directory.mTACTavraBoxItemsArray.empty());
  EXPECT_TRUE(m_directory.mTACOnlyHazelsArray.empty());
  EXPECT_TRUE(m_directory.mLan.mAllTavraBoxItemsArray.empty());
  EXPECT_TRUE(m_directory.mLan.mLANOnlyHazelsArray.empty());
  EXPECT_TRUE(m_directory.mLan.mLANAndTACHazelsArray.empty());
  EXPECT_TRUE(m_nav.calls.empty());
}

// A guide row's mark is read once.
TEST_F(DirectoryControllerTest, AGuideRowsCustomKeysMarkIsReadOnce) {
  NUIDirectoryActions& actions = m_directory;
  EXPECT_FALSE(actions.takeCustomIr());
  actions.markCustomIr();
  actions.markCustomIr();
  EXPECT_TRUE(actions.takeCustomIr());
  EXPECT_FALSE(actions.takeCustomIr());
}

// A password typed when no connection or configuration load is under way only takes the refused-password
// dialog away: no alert, no state, no connection.
TEST_F(DirectoryControllerTest, ARefusedPasswordOutsideAConnectionOnlyTakesTheDialogAway) {
  struct Case {
    const char* name;
    int32_t main;
    bool loadOnly;
  };
  const Case cases[] = {
      {"home", EMainStateHome, false},
      {"streaming", EMainStateStreaming, false},
      {"the guide's configuration load without its transition", EMainStateGuideConfigLoad, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_nav.calls.clear();
    m_nav.main = c.main;
    m_nav.askPassword = PL::Make<PL::View>();
    m_root->AddSubview(m_nav.askPassword);
    m_directory.devicePasswords()->handleIncorrectPassword("typed", true, c.loadOnly);
    EXPECT_FALSE(m_nav.askPassword);
    EXPECT_TRUE(m_nav.calls.empty());
    EXPECT_TRUE(TakeAlerts().empty());
  }
}

// A password typed for a device without one when the account has no list: the invalid-row alert, no
// connection.
TEST_F(DirectoryControllerTest, APasswordForADeviceWithoutOneNeedsTheAccountsRow) {
  m_nav.account.Reset();
  EXPECT_FALSE(m_directory.devicePasswords()->handlePwdForTACNoPwd("typed", false));
  EXPECT_EQ(TakeAlerts(), Localized({"TACParsingErrorInvalidIndex"}));
  EXPECT_TRUE(m_nav.calls.empty());
  EXPECT_FALSE(m_nav.record);
}

}  // namespace
}  // namespace UI_Test
