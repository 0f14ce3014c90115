// The account category and the directory rows without the engine: login and first-directory result codes
// raised through the real engine-event bridge from a worker thread, the directory rows built from device
// lists, connecting by row (the device record the connection gets), the refresh reactions, adding a device,
// and the local-discovery chain on the manual clock.
#include <thread>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/NUIProgressView.h"
#include "Common/UIViewHelpers.h"
#include "Common/UIText.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Home/NUINonStreamingView.h"
#include "Settings/NUIEulaView.h"
#include "app/ViVavid/AutoCopyProbe.h"
#include "app/ViewManager/EventFixture.h"
#include "platform/ui/Settings.h"

namespace NUI_Test {
namespace {

// A device entry: the properties given (none: absent).
struct Entry {
  // The optional fields keep "not given" apart from zero: a model of 0 is still written to the
  // record, while a missing one leaves the property unset. The picture table relies on this,
  // because 0 and no model lead to different pictures.
  std::optional<int32_t> model;
  std::optional<int32_t> id;
  std::optional<std::string> name;
  std::vector<uint8_t> fid;  // empty: none
  std::optional<std::string> address;
  std::optional<uint32_t> port;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<uint32_t> flags;      // 210
  std::optional<uint32_t> c2p2Port;   // 239
};

// Sixteen bytes, so the finder id text made from them is 32 hex digits:
// "00112233445566778899aabbccddeeff". Tests that put several devices in a list overwrite byte 15,
// which changes the last two digits and keeps the records distinct.
const std::vector<uint8_t> kFid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Fixture for the account and directory flows. A test puts the main state, device lists and stored
// ids straight into the view manager, raises an engine event or calls a controller, and then reads
// back state, alerts, rows and logged events. The rows are a separate copy of the list, so
// changing the list shows up only after populateDitrectoryViewArray has run.
class AccountFlowTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // lines below would go on to use a view manager that may not have been set up.
    if (HasFatalFailure()) return;
    // The engine never starts here: the main states are set directly.
    vm->mLifeCycle->m_bFirstTime = false;
    // Walks a copy of the subviews, because removing a view changes the list it is in and would
    // upset a loop running over the original.
    for (const auto& v : std::vector<PL::Ref<PL::View>>(Root()->Subviews())) v->RemoveFromSuperview();
    vm->mEulaView.Reset();
    NUIPending::Clear();
  }

  PL::View* Root() const { return vm->mViewController->GetView(); }

  // Builds one device record from an entry and writes just the properties the entry has. The
  // pointers made and r refer to the same object: made gives access to the setter with the extra
  // argument for the privileged properties, r goes through the plain interface. Adopt takes over
  // the reference from SE_CreateInstance, so the returned reference is the sole owner.
  static SE_Ref<SE::ISE_TB_BoxProps> Make(const Entry& e) {
    // Model, flags and device id are the engine's to write (its privileged setter); a record without them
    // reads model -1, flags 0 and id 0.
    CTBProps* made = CTBProps::SE_CreateInstance();
    SE_Ref<SE::ISE_TB_BoxProps> r = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(made);
    if (e.model) made->SE_SetProperty(SE::SE_BoxProp::ProductCode, CSE_SMValue(static_cast<uint32_t>(*e.model)), 1);
    if (e.id) made->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(static_cast<uint32_t>(*e.id)), 1);
    if (e.flags) made->SE_SetProperty(SE::SE_BoxProp::DiscoveryFlags, CSE_SMValue(*e.flags), 1);
    if (e.name) r->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16(e.name->c_str())));
    // An empty finder id writes no property at all, rather than a property holding zero bytes. The
    // rows that connect by address depend on this.
    if (!e.fid.empty()) {
      ISE_SMData* raw = nullptr;
      ISE_SMData::SE_SMNewData(&raw);
      SE_Ref<ISE_SMData> d = SE_Ref<ISE_SMData>::Adopt(raw);
      d->SE_SetData(e.fid.data(), static_cast<uint32_t>(e.fid.size()));
      r->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(d.Get()));
    }
    if (e.address) r->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(e.address->c_str())));
    if (e.port) r->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(*e.port));
    if (e.user) r->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(e.user->c_str())));
    if (e.password) r->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(e.password->c_str())));
    if (e.c2p2Port) r->SE_SetProperty(SE::SE_BoxProp::C2P2Port, CSE_SMValue(*e.c2p2Port));
    return r;
  }
  // A list of entries (distinct finder ids keep them apart; the id's last byte is the position).
  static SE_Ref<CBoxList> List(const std::vector<Entry>& entries) {
    // Inserts in entry order, so position i in the list belongs to entries[i]. The finder ids are
    // taken as they come: Devices writes the position into byte 15, and tests that fill entries by
    // hand must set that byte themselves when they list more than one device.
    SE_Ref<CBoxList> list = NewBoxList();
    uint32_t n = 0;
    for (const Entry& e : entries) {
      SE_Ref<SE::ISE_TB_BoxProps> r = Make(e);
      EXPECT_EQ(list->InsertBox(n++, r.Get()), static_cast<SE::SE_Result>(0x70000));
    }
    return list;
  }
  // Account devices with ids 100, 101, ... and models as given.
  static std::vector<Entry> Devices(const std::vector<int32_t>& models) {
    // For models {1, 18} this gives id 100, "Box 0" with a finder id ending in 00, and id 101,
    // "Box 1" with one ending in 01. Address, port, user and password stay absent, so these
    // entries suit tests about rows and states, not about connecting.
    std::vector<Entry> out;
    for (size_t i = 0; i < models.size(); ++i) {
      Entry e;
      e.model = models[i];
      e.id = static_cast<int32_t>(100 + i);
      e.name = "Box " + std::to_string(i);
      e.fid = kFid;
      e.fid[15] = static_cast<uint8_t>(i);
      out.push_back(e);
    }
    return out;
  }
  // Replaces the list behind the rows but does not touch the rows; callers run
  // populateDitrectoryViewArray next. The handle is built with the plain constructor and not with
  // Adopt, because the local reference still releases its own count on return.
  void SetAccountList(const std::vector<Entry>& entries) {
    SE_Ref<CBoxList> list = List(entries);
    vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(list.Get());
  }

  // Raises from a worker thread, then runs the main loop's turns.
  template <class F>
  void RaiseOnWorker(F f) {
    // The event is raised off the main thread, as the bridge has to expect. Joining before Turn
    // means the raise has finished when the main loop runs, and it also lets the lambdas capture
    // locals by reference, since the thread ends before this function returns.
    std::thread t([&] { f(*m_handler); });
    t.join();
    Turn();
  }
  // Alternates loop turns with one-second steps of the manual clock, four in total, so that work
  // queued by a timer gets a turn before the next step. The last Turn handles what the fourth step
  // queued. Tests about exact timer periods use Advance directly instead.
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      Turn();
      Advance(std::chrono::seconds(1));
    }
    Turn();
  }
  // Collects the alerts that are direct children of the root view, in subview order. The shown
  // text is turned back into its key, so expectations do not depend on the wording. An alert
  // without a message label is left out.
  std::vector<std::string> Alerts() const {
    std::vector<std::string> out;
    for (const auto& s : Root()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  }
  // A view counts as on screen only as a direct child of the root; one nested deeper gives false.
  // Null gives false too, so a view member that was never filled fails the expectation instead of
  // passing by accident.
  bool OnScreen(PL::View* v) const {
    for (const auto& s : Root()->Subviews())
      if (s.Get() == v) return v != nullptr;
    return false;
  }
  // Takes the views off the root but leaves the view manager's own members alone. A test that
  // needs to see a view made anew must reset that member as well, as LoggingIn does with
  // mTACLoginView.
  void ClearScreen() {
    for (const auto& v : std::vector<PL::Ref<PL::View>>(Root()->Subviews())) v->RemoveFromSuperview();
  }
  // Names of the logged events in call order, with other analytics calls skipped. The call log is
  // static and carries over between table rows, so a test that compares events clears it first.
  static std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      if (c.method == "LogEvent") out.push_back(c.name);
    return out;
  }
  // An index past the end or an object of another type gives null, so a caller should assert on
  // the result before reading fields.
  static NUITavraBoxItem* RowAt(const std::vector<PL::Ref<PL::Object>>& rows, size_t i) {
    return i < rows.size() ? dynamic_cast<NUITavraBoxItem*>(rows[i].Get()) : nullptr;
  }
  // Starts a login road: main state 3 on the connect screen, with lists and rows to drop.
  void LoggingIn() {
    // Leaves something behind for each effect the tests look for: a connect view to be taken down,
    // two device lists, and rows built from models 1 and 18. Without these, the later checks that
    // lists and rows are gone would pass even if nothing had been dropped.
    ClearScreen();
    PL::AlertView::ClearVisible();
    PL::AnalyticsClient::Clear();
    vm->setMainState(EMainStateLoggingIn, 0, 0);
    // A plain assignment, so the other state flags are cleared along with setting this one; the
    // device-list flag in particular starts off.
    vm->mStage->mBooleanState = EBooleanStateLoginDone;
    vm->mTACLoginView.Reset();
    vm->mConnectView = PL::Make<NUIConnectView>("TACLoginText", vm, PL::Value());
    Root()->AddSubview(vm->mConnectView);
    SetAccountList(Devices({1, 18}));
    vm->mHandles.mLANBoxDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(NewBoxList().Get());
    vm->mDirectory->populateDitrectoryViewArray();
  }
};

// ---- Login and first directory

TEST_F(AccountFlowTest, LoginResultCodes) {
  // Operation 12 is raised with each code. A null alert means that none may appear, not that the
  // alert is left unchecked. The event column is compared with the last event logged, since
  // success logs more than one.
  struct Row {
    int32_t code;
    const char* alert;  // null: none
    const char* event;
  } rows[] = {
      // Success without a player: the directory cannot be asked for, which the server-down alert says.
      {0, "TACServerDownMsg", "TAC Login: Server Side Error (39)"},
      {1, "TACServerDownMsg", "TAC Login: Server Side Error (1)"},
      {39, "TACServerDownMsg", "TAC Login: Server Side Error (39)"},
      {41, "TACServerDownMsg", "TAC Login: Server Side Error (41)"},
      {42, "TACServerDownMsg", "TAC Login: Server Side Error (42)"},
      {35, "TACLoginInvalidUserNameMsg", "TAC Login: Authentication failed (35)"},
      {40, "TACNoInternetMsg", "TAC Login: Server not available.(40)"},
      {36, nullptr, ""},
      {37, nullptr, ""},
      {38, nullptr, ""},
      {-5, nullptr, ""},
      {1234, nullptr, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    LoggingIn();
    RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(12, r.code); });
    Settle();
    // The login screen is the end for each code in the table, success included. The codes differ
    // only in the alert and in what is logged.
    EXPECT_EQ(vm->mStage->mMainState, EMainStateLoginScreen);
    auto* login = dynamic_cast<NUITACLoginView*>(vm->mTACLoginView.Get());
    ASSERT_TRUE(login);
    EXPECT_TRUE(OnScreen(login));
    EXPECT_FALSE(vm->mConnectView);
    EXPECT_EQ(Alerts(), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
    EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateLoginDone | EBooleanStateDeviceListLoaded));
    EXPECT_FALSE(vm->mHandles.mTACDirectoryList);
    EXPECT_FALSE(vm->mHandles.mLANBoxDirectoryList);
    EXPECT_TRUE(vm->mDirectory->mTACTavraBoxItemsArray.empty());
    EXPECT_TRUE(vm->mDirectory->mTACOnlyHazelsArray.empty());
    const std::vector<std::string> events = Events();
    // Success leaves two events: first the completed login with code 0, then the failure of the
    // directory request that follows it, which is logged as 39. That is why the table's row for
    // code 0 expects the text with (39).
    if (r.code == 0) {
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0], "TAC: Login Completed (0)");
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), r.event);
  }
}

TEST_F(AccountFlowTest, LateLoginAnswerAfterCancelChangesNothing) {
  LoggingIn();
  vm->handleCommand(EConnectViewCancelCmd, nullptr);
  Settle();
  ASSERT_EQ(vm->mStage->mMainState, EMainStateLoginScreen);
  // Keeps a reference to the login view made by the cancel. While it is held its address cannot be
  // reused, so an equal pointer after each late answer proves that the view was not rebuilt.
  PL::Ref<PL::View> login = vm->mTACLoginView;
  // One success and two failures. In LoginResultCodes 0 and 40 raise alerts and so does 35, so an
  // empty alert list here shows that the late answer was dropped and not just quiet by nature.
  for (int32_t code : {0, 35, 40}) {
    RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(12, code); });
    Settle();
    EXPECT_EQ(vm->mStage->mMainState, EMainStateLoginScreen);
    EXPECT_EQ(vm->mTACLoginView.Get(), login.Get());
    EXPECT_TRUE(Alerts().empty());
  }
  // The same on the home screen, and for a directory that arrives there.
  vm->setMainState(EMainStateHome, 0, 0);
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(12, 35); });
  SE_Ref<CBoxList> late = List(Devices({1}));
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnGetTavraBoxDirectoryComplete(Give(late)); });
  Settle();
  EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(AccountFlowTest, FirstDirectoryResultCodes) {
  // Code -1 stands for the directory event itself; other codes are raised as the result of
  // operation 9. Where the row count is 5, two devices or none were padded with placeholders. The
  // home case keeps the main state at logging in, so the home view on the root is what proves the
  // arrival.
  struct Row {
    const char* name;
    int32_t code;  // -1: the directory event with the two devices
    int32_t main;
    const char* alert;
    size_t rows;
    bool listLoaded;
  } rows[] = {
      {"devices, no last device: home", -1, EMainStateLoggingIn, nullptr, 5, true},
      {"no devices", 36, EMainStateLoggingIn, "TACNoTavraboxesMsg", 5, true},
      {"authentication failed", 35, EMainStateLoginScreen, nullptr, 0, false},
      {"not reachable", 40, EMainStateLoginScreen, "TACNoInternetMsg", 0, false},
      {"other failure", 1, EMainStateLoginScreen, "TACServerDownMsg", 0, false},
      {"service failure 42", 42, EMainStateLoginScreen, "TACServerDownMsg", 0, false},
      {"unknown code", 77, EMainStateLoggingIn, nullptr, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoggingIn();
    // LoggingIn has just built five rows. They are cleared so that a count above zero must come
    // from this event; the unknown code 77, for one, expects 0 rows and would otherwise find 5.
    vm->mDirectory->mTACTavraBoxItemsArray.clear();
    vm->mStage->mBooleanState = EBooleanStateLoginDone;
    // Starts at a value other than the expected 5, so the check after the event shows that it was
    // written, for failures and the unknown code as well.
    vm->mSession.mViewToLaunchAtStartUp = 4;
    // No stored device can match, and with two devices the rule that a lone device counts as the
    // last one does not apply either. The directory therefore leads to the home view instead of a
    // connection.
    vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = -1;
    if (r.code < 0) {
      SE_Ref<CBoxList> list = List(Devices({1, 18}));
      RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnGetTavraBoxDirectoryComplete(Give(list)); });
    } else {
      RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(9, r.code); });
    }
    Settle();
    EXPECT_EQ(vm->mSession.mViewToLaunchAtStartUp, 5);
    EXPECT_EQ(vm->mStage->mMainState, r.main);
    EXPECT_EQ(Alerts(), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
    EXPECT_EQ(vm->mDirectory->mTACTavraBoxItemsArray.size(), r.rows);
    EXPECT_EQ(vm->getBoolFlagValue(EBooleanStateDeviceListLoaded), r.listLoaded);
    if (r.main == EMainStateLoginScreen) {
      EXPECT_TRUE(OnScreen(vm->mTACLoginView.Get()));
      EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateLoginDone));
    }
    if (r.code < 0) {
      EXPECT_TRUE(OnScreen(vm->mNonStreamingView.Get()));
      EXPECT_EQ(vm->mDirectory->mTACOnlyHazelsArray.size(), 1u);
    }
  }
}

// ---- Rows

TEST_F(AccountFlowTest, AccountRowsArePaddedToFiveWithPicturesByModel) {
  // The row count is the larger of five and the number of devices: none gives 5, five give 5, six
  // give 6. The last column counts the devices of model 18, so {0, 2, 5, 18, 18} gives 2.
  struct Row {
    std::vector<int32_t> models;
    size_t rows;
    size_t hazels;
  } rows[] = {{{}, 5, 0}, {{1}, 5, 0}, {{1, 18}, 5, 1}, {{0, 2, 5, 18, 18}, 5, 2}, {{3, 4, 7, 8, 9, 12}, 6, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.models.size());
    // With this flag set, a list with one device does not make that device the last streamed one.
    // The {1} case would otherwise also store its id, which is the subject of LastDeviceSearch.
    vm->mGuide->mLaunchedFromNotif = true;
    SetAccountList(Devices(r.models));
    vm->mDirectory->populateDitrectoryViewArray();
    ASSERT_EQ(vm->mDirectory->mTACTavraBoxItemsArray.size(), r.rows);
    EXPECT_EQ(vm->mDirectory->mTACOnlyHazelsArray.size(), r.hazels);
    for (size_t i = 0; i < r.rows; ++i) {
      NUITavraBoxItem* row = RowAt(vm->mDirectory->mTACTavraBoxItemsArray, i);
      ASSERT_TRUE(row);
      if (i < r.models.size()) {
        EXPECT_EQ(row->mBoxId, static_cast<int64_t>(100 + i));
        EXPECT_EQ(row->mBoxName, "Box " + std::to_string(i));
        EXPECT_EQ(row->mBoxFinderId.size(), 32u);
        EXPECT_TRUE(row->mBoxHasGuideCapability);
        EXPECT_EQ(row->mIsHazel, r.models[i] == 18);
        ASSERT_TRUE(row->mBoxImage);
      } else {
        // Indexes from the device count up to the row count are padding. Their id of -2 differs
        // from the ids that Devices hands out and from the 0 of a real record that lacks an id.
        EXPECT_TRUE(row->IsPlaceholder());
        EXPECT_EQ(row->mBoxId, -2);
        EXPECT_TRUE(row->mBoxName.empty());
      }
    }
  }
  // The picture table, unknown and unreadable codes included.
  struct Picture {
    std::optional<int32_t> model;
    const char* picture;
  } pictures[] = {{0, "tavrabox_alder.png"},    {2, "tavrabox_alder.png"},    {5, "tavrabox_alder.png"},
                  {1, "tavrabox_birch.png"},    {3, "tavrabox_cedar.png"},    {4, "tavrabox_dogwood.png"},
                  {7, "tavrabox_linden.png"},   {8, "tavrabox_birchhd.png"},  {12, "tavrabox_sumac600.png"},
                  {13, "tavrabox_juniper.png"}, {14, "tavrabox_maple.png"},   {17, "tavrabox_olive.png"},
                  {18, "tavrabox_hazel.png"},   {6, "tavrabox_unknown.png"},  {10, "tavrabox_unknown.png"},
                  {11, "tavrabox_unknown.png"}, {15, "tavrabox_unknown.png"}, {16, "tavrabox_unknown.png"},
                  {19, "tavrabox_unknown.png"}, {std::nullopt, "tavrabox_unknown.png"}};
  for (const Picture& p : pictures) {
    // A fresh entry with nothing but the model, so the checks on id, name and finder id below see
    // what a record gives when those properties are absent. With no model either, the code reads
    // as -1 and the unknown picture is chosen.
    Entry e;
    e.model = p.model;
    SetAccountList({e});
    vm->mDirectory->populateDitrectoryViewArray();
    NUITavraBoxItem* row = RowAt(vm->mDirectory->mTACTavraBoxItemsArray, 0);
    ASSERT_TRUE(row && row->mBoxImage);
    EXPECT_EQ(*row->mBoxImage, p.picture) << p.model.value_or(-1);
    // Nothing else given: the record's own values.
    EXPECT_EQ(row->mBoxId, 0);
    EXPECT_TRUE(row->mBoxName.empty());
    EXPECT_TRUE(row->mBoxFinderId.empty());
  }
}

TEST_F(AccountFlowTest, LastDeviceSearch) {
  // A single device, not launched from a reminder, is the last one and is stored.
  vm->mGuide->mLaunchedFromNotif = false;
  // An id that no listed device has. Finding 100 stored afterwards therefore comes from the
  // single-device rule and not from a match.
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 7;
  SetAccountList(Devices({1}));
  vm->mDirectory->populateDitrectoryViewArray();
  EXPECT_EQ(vm->directoryController()->getLastConnectedBoxIndex(), 0);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId, 100);
  // A newly made archiver reads the stored data again, so this shows that the id was saved and not
  // merely changed in the view manager's copy.
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mLastStreamedBoxId, 100);
  // From a reminder the stored id decides; placeholders (-2) never match.
  vm->mGuide->mLaunchedFromNotif = true;
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 7;
  EXPECT_EQ(vm->directoryController()->getLastConnectedBoxIndex(), -1);
  // The rows still hold one device and four placeholders, whose id is also -2. A search that
  // compared ids alone would return index 1 here.
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = -2;
  EXPECT_EQ(vm->directoryController()->getLastConnectedBoxIndex(), -1);
  vm->mGuide->mLaunchedFromNotif = false;
  SetAccountList(Devices({1, 3}));
  vm->mDirectory->populateDitrectoryViewArray();
  // Set after the rows are built, so the search is what reads it: ids are 100 and 101, and 101 is
  // found at index 1.
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 101;
  EXPECT_EQ(vm->directoryController()->getLastConnectedBoxIndex(), 1);
  vm->mDirectory->mTACTavraBoxItemsArray.clear();
  EXPECT_EQ(vm->directoryController()->getLastConnectedBoxIndex(), -1);
}

TEST_F(AccountFlowTest, DeletedLastDeviceWhileStreamingEndsTheStream) {
  vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = false;
  vm->mGuide->mLaunchedFromNotif = true;
  // The new list holds ids 100 and 101, so 555 counts as deleted. The guide data is filled with
  // the same id, a line-up and a set flag, which makes the later reset of all three visible.
  vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 555;
  vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 555;
  vm->mHandles.mDataArchiver->mEPGData->mLineUpId = "L1";
  vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = true;
  vm->setMainState(EMainStateStreaming, 1, 0);
  SetAccountList(Devices({1, 3}));
  // Building the rows is what notices the missing device; no other call asks for the stream to
  // end. Settle then lets the state change and the alert come through.
  vm->mDirectory->populateDitrectoryViewArray();
  Settle();
  EXPECT_EQ(vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId, -1);
  EXPECT_TRUE(vm->mHandles.mDataArchiver->mEPGData->mLineUpId.empty());
  EXPECT_FALSE(vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"LastConnectedBoxDeletedMsg"});
}

TEST_F(AccountFlowTest, LanRowsOnlyForMediaCapableDevices) {
  Entry hazel;
  hazel.model = 18;
  hazel.name = "Hall";
  hazel.fid = kFid;
  hazel.address = "127.0.0.9";
  hazel.port = 5201;
  hazel.flags = 1;
  hazel.c2p2Port = 8080;
  // Copies the complete entry and changes just the model and the finder id, so the model alone can
  // be the reason why this device gets no row.
  Entry other = hazel;
  other.model = 12;
  other.fid[15] = 1;
  Entry bare;  // media-capable, nothing else readable
  bare.model = 18;
  bare.fid = kFid;
  bare.fid[15] = 2;
  vm->mHandles.mLANBoxDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(List({other, hazel, bare}).Get());
  vm->mDirectory->mLan.populateLANDirectoryViewArray();
  // Three records give two rows: unlike the account rows, these are not padded to five. The
  // skipped device was first in the list, so a row's index is not its position in the list, and
  // "Hall" is row 0.
  ASSERT_EQ(vm->mDirectory->mLan.mLANOnlyHazelsArray.size(), 2u);
  NUITavraBoxItem* row = RowAt(vm->mDirectory->mLan.mLANOnlyHazelsArray, 0);
  EXPECT_EQ(row->mBoxName, "Hall");
  EXPECT_EQ(*row->mBoxImage, "tavrabox_hazel.png");
  EXPECT_TRUE(row->mIsHazel);
  EXPECT_TRUE(row->mIsBoxUnconfigured);
  EXPECT_EQ(row->mBoxLANAdd, "127.0.0.9");
  EXPECT_EQ(row->mBoxLANPort, 5201);
  EXPECT_EQ(row->mBoxC2P2Port, 8080);
  EXPECT_EQ(row->mBoxFinderId, "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(row->mIsTACBox);
  EXPECT_FALSE(row->mIsOnLAN);
  NUITavraBoxItem* second = RowAt(vm->mDirectory->mLan.mLANOnlyHazelsArray, 1);
  // The second device has no flags, which read as 0, while the first has flags of 1 and is
  // reported as unconfigured. An absent port likewise ends up as 0 in the row.
  EXPECT_FALSE(second->mIsBoxUnconfigured);
  EXPECT_EQ(second->mBoxLANPort, 0);
  // Only other models: no row.
  vm->mHandles.mLANBoxDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(List({other}).Get());
  vm->mDirectory->mLan.populateLANDirectoryViewArray();
  EXPECT_TRUE(vm->mDirectory->mLan.mLANOnlyHazelsArray.empty());
}

// ---- Connecting by row

TEST_F(AccountFlowTest, ConnectByRowBuildsTheDeviceRecord) {
  // The answers seen in this test are 0 for going on, 1 for a row with no list entry behind it, 2
  // for a missing user or password, and 3 for an index without a real device. The byFinderId
  // column matters only where the answer is 0.
  struct Row {
    const char* name;
    Entry entry;
    int32_t index;
    int32_t answer;
    bool byFinderId;
  };
  Entry both;
  both.id = 100;
  both.fid = kFid;
  both.address = "127.0.0.1";
  both.port = 5201;
  both.user = "admin";
  both.password = "secret-1";
  Entry address = both;
  address.fid.clear();
  address.user = "guest";
  Entry noUser = both;
  noUser.user.reset();
  Entry noPassword = both;
  noPassword.password.reset();
  Entry emptyPassword = both;
  emptyPassword.password = "";
  Entry nothing = both;
  nothing.fid.clear();
  nothing.address.reset();
  // One entry is listed per case, so row 0 is the device and rows 1 to 4 are placeholders. Index 3
  // therefore hits padding and index 9 lies past the end, and both give the same answer.
  const Row rows[] = {
      {"finder id wins over address", both, 0, 0, true},
      {"address as guest", address, 0, 0, false},
      {"no user", noUser, 0, 2, false},
      {"no password", noPassword, 0, 2, false},
      {"empty password", emptyPassword, 0, 2, false},
      {"neither finder id nor address still goes on", nothing, 0, 0, false},
      {"placeholder row", both, 3, 3, false},
      {"beyond the rows", both, 9, 3, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    vm->mGuide->mLaunchedFromNotif = true;
    SetAccountList({r.entry});
    vm->mDirectory->populateDitrectoryViewArray();
    // Cleared for each case, so the record examined below must have been built by this call and
    // not left over from the case before.
    vm->mHandles.mBoxProps.Reset();
    EXPECT_EQ(vm->mDirectory->getBoxDetailsAndStartStreamingForIndex(static_cast<uint32_t>(r.index)), r.answer);
    if (r.answer != 0) continue;
    SE::ISE_TB_BoxProps* box = vm->mHandles.mBoxProps.Get();
    ASSERT_TRUE(box);
    CSE_SMValue v;
    ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::FinderId, v)));
    // The property can be read in both cases, so success alone says nothing. Whether its data
    // converts to a hex string shows if a finder id was really put in.
    EXPECT_EQ(NUIDeviceUsageLog::convertFIDBinaryDataToObjCString(v.GetData()).has_value(), r.byFinderId);
    // The record carries one way to reach the device. With a finder id the address is left out
    // even though the entry has one; without either, the address is missing too.
    EXPECT_EQ(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::Address, v)), !r.byFinderId && r.entry.address);
    ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::ByFinderId, v)));
    EXPECT_EQ(static_cast<uint32_t>(v), r.byFinderId ? 1u : 0u);
    ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::Account, v)));
    EXPECT_EQ(Utf8(*static_cast<const CSE_UAL_Desc16*>(v)), *r.entry.user);
    ASSERT_TRUE(SE::SE_Succeeded(box->SE_GetProperty(SE::SE_BoxProp::Password, v)));
    EXPECT_EQ(Utf8(*static_cast<const CSE_UAL_Desc16*>(v)), *r.entry.password);
  }
  // Without an account list behind the rows the entry lacks its details.
  vm->mHandles.mTACDirectoryList.Reset();
  EXPECT_EQ(vm->mDirectory->checkForValidIndex(0), 1);
  // The list is gone here as well, yet the answer is 3 and not 1: the index is judged against the
  // five rows before the list entry is looked up.
  EXPECT_EQ(vm->mDirectory->checkForValidIndex(5), 3);
}

TEST_F(AccountFlowTest, ConnectingByIndexAsksForAMissingPasswordOrGoesHome) {
  // An index of -1 is what getLastConnectedBoxIndex returns when nothing matches, which is why it
  // leads to the message about a deleted device and not to the one about an invalid index. Index 2
  // is a placeholder, since one device is listed.
  struct Row {
    const char* name;
    bool withPassword;
    bool withList;
    int32_t index;
    int32_t main;
    const char* alert;
  } rows[] = {
      {"no password: the dialog", false, true, 0, EMainStateDevicePassword, nullptr},
      {"entry missing", true, false, 0, EMainStateHome, "TACParsingErrorNotEnoughDetails"},
      {"placeholder row", true, true, 2, EMainStateHome, "TACParsingErrorInvalidIndex"},
      {"no row (-1)", true, true, -1, EMainStateHome, "LastConnectedBoxDeletedMsg"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearScreen();
    vm->mAskPwdViewForTACParseError.Reset();
    vm->setMainState(EMainStateConnecting, 0, 0);
    vm->mConnectView = PL::Make<NUIConnectView>("LocatingText", vm, PL::Value());
    Root()->AddSubview(vm->mConnectView);
    vm->mGuide->mLaunchedFromNotif = true;
    Entry e;
    e.id = 100;
    e.address = "127.0.0.1";
    e.port = 1;
    e.user = "admin";
    if (r.withPassword) e.password = "pw";
    SetAccountList({e});
    vm->mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = 100;
    vm->mDirectory->populateDitrectoryViewArray();
    // The list may go only after the rows are built. Row 0 then exists but has no entry behind it,
    // which is the case wanted here; dropping the list earlier would leave no device row to
    // connect by.
    if (!r.withList) vm->mHandles.mTACDirectoryList.Reset();
    vm->mDirectory->handleStartStreamingForBoxIndex(r.index);
    Settle();
    EXPECT_EQ(vm->mStage->mMainState, r.main);
    EXPECT_EQ(Alerts(), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
    if (r.main == EMainStateHome) {
      EXPECT_TRUE(OnScreen(vm->mNonStreamingView.Get()));
      EXPECT_FALSE(vm->mConnectView);
    } else {
      auto* dialog = dynamic_cast<NUIAskPasswordView*>(vm->mAskPwdViewForTACParseError.Get());
      ASSERT_TRUE(dialog);
      EXPECT_TRUE(OnScreen(dialog));
      EXPECT_EQ(dialog->mTitle->Text(), UILocalizedString("AskPasswordViewNoPasswordTitle"));
      EXPECT_EQ(dialog->mButton1->mLabel()->Text(), UILocalizedString("AskPasswordViewEnterText"));
    }
  }
}

// ---- Refresh, add

TEST_F(AccountFlowTest, DirectoryRefreshReactions) {
  // Six devices are shown before the refresh, so the row count tells the outcomes apart: 5 means
  // the new, padded list was taken over, 6 means the old rows stayed. Code 35 keeps the user on
  // the directory here, whereas for the first directory it leads back to the login screen.
  struct Row {
    const char* name;
    int32_t code;  // -1: the directory event with a list of n devices
    size_t devices;
    const char* alert;
    size_t rowsShown;
  } rows[] = {
      {"refreshed with three", -1, 3, nullptr, 5},
      {"refreshed empty", -1, 0, "TACNoTavraboxesMsg", 5},
      {"no devices", 36, 0, "TACNoTavraboxesMsg", 5},
      {"not reachable keeps the rows", 40, 0, "TACNoInternetMsg", 6},
      {"server side keeps the rows", 39, 0, "TACServerDownMsg", 6},
      {"authentication keeps the rows", 35, 0, "TACServerDownMsg", 6},
      {"unknown code", 88, 0, nullptr, 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearScreen();
    PL::AnalyticsClient::Clear();
    vm->setMainState(EMainStateDirectory, 0, 0);
    vm->mGuide->mLaunchedFromNotif = true;
    SetAccountList(Devices({1, 1, 1, 1, 1, 1}));
    vm->mDirectory->populateDitrectoryViewArray();
    vm->screenMaking()->createDirectoryViewWithMode(1);
    Root()->AddSubview(vm->mDirectoryView);
    auto* directory = dynamic_cast<NUIDirectoryView*>(vm->mDirectoryView.Get());
    ASSERT_TRUE(directory);
    if (r.code < 0) {
      // The round brackets matter: they make r.devices copies of model 3, so 3 gives {3, 3, 3} and
      // 0 gives an empty list. Curly braces would make a list of the two numbers instead.
      SE_Ref<CBoxList> list = List(Devices(std::vector<int32_t>(r.devices, 3)));
      RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnGetTavraBoxDirectoryComplete(Give(list)); });
    } else {
      RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(9, r.code); });
    }
    EXPECT_EQ(vm->mStage->mMainState, EMainStateDirectory);
    EXPECT_EQ(Alerts(), r.alert ? std::vector<std::string>{r.alert} : std::vector<std::string>{});
    // Reads the array held by the view on screen, not the one in mDirectory, so it shows that the
    // refresh reached the view.
    EXPECT_EQ(directory->mTavraBoxItemsArray.size(), r.rowsShown);
    if (r.code == 88) {
      EXPECT_EQ(Events(), std::vector<std::string>{"TAC: Device List Refresh: default case error (88)"});
    }
  }
}

TEST_F(AccountFlowTest, AddingADeviceWithoutASessionOrOutsideTheFormIsRefused) {
  auto record = PL::Make<NUITavraboxAddViewData>();
  record->mTavraboxName = "Den";
  record->mPassword = "pw";
  EXPECT_FALSE(vm->directoryController()->addTavraBox(record.Get()));
  EXPECT_FALSE(vm->directoryController()->addTavraBox(nullptr));
  vm->screenMaking()->createAddTavraBoxView();
  PL::Ref<PL::View> held = vm->mAddTavraBoxView;  // the switch back to the directory lets the form go
  auto* form = dynamic_cast<NUIAddTavraboxView*>(held.Get());
  ASSERT_TRUE(form);
  // The outcome the form shows (then taken away for the next one); empty: none.
  auto told = [form] {
    // Reading the outcome also removes the progress view. The next call can then return text only
    // if the event in between produced a new outcome, which keeps the steps of this test
    // independent.
    std::string text = form->mProgressView ? KeyOfText(form->mProgressView->mMsgLabel()->Text()) : std::string();
    removeSuperViewAndRelease(form->mProgressView);
    return text;
  };
  // The form exists but the main state is not that of adding a device, so even a successful result
  // for operation 15 must not show anything.
  vm->setMainState(EMainStateDirectory, 0, 0);
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(15, 0); });
  EXPECT_EQ(told(), "");
  vm->setMainState(EMainStateAddDevice, 0, 0);
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(15, 35); });
  EXPECT_EQ(told(), "DirectoryViewAddTavraboxFailText");
  // A success whose directory request cannot be sent (no player) is a failure too.
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnOperationComplete(15, 0); });
  EXPECT_EQ(told(), "DirectoryViewAddTavraboxFailText");
  // The new directory in main state 11 ends the add on the directory screen.
  SE_Ref<CBoxList> list = List(Devices({1, 18}));
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnGetTavraBoxDirectoryComplete(Give(list)); });
  EXPECT_EQ(told(), "DirectoryViewAddTavraboxSuccessText");
  // The success text is checked before this because the change to the directory screen comes
  // later, once the clock has moved on and the form has been let go.
  Settle();
  EXPECT_EQ(vm->mStage->mMainState, EMainStateDirectory);
  auto* directory = dynamic_cast<NUIDirectoryView*>(vm->mDirectoryView.Get());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->mMode, 1);
  EXPECT_TRUE(OnScreen(directory));
  EXPECT_EQ(vm->mDirectory->mTACTavraBoxItemsArray.size(), 5u);
}

// ---- Local discovery

TEST_F(AccountFlowTest, OffWifiDiscoveryRepeatsEveryFiveSecondsInItsStates) {
  PL::Settings::Update([](PL::Settings& s) { s.reachabilityRoute = 2; });
  struct Row {
    // Both parts of the state count: home with sub state 0 repeats, home with sub state 3 does
    // not.
    int32_t main, sub;
    bool repeats;
  } rows[] = {{EMainStateHome, 0, true},      {EMainStateLoggingIn, 0, true}, {EMainStateViVavid, 2, true},
              {EMainStateHome, 3, false},     {EMainStateStreaming, 1, false}, {EMainStateDirectory, 0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.main << "/" << r.sub);
    // A repeating case ends by placing a device in this array, which stops the chain. It must be
    // emptied or the next case would not arm a timer.
    vm->mDirectory->mLan.mLANOnlyHazelsArray.clear();
    vm->setMainState(r.main, r.sub, 0);
    vm->mDirectory->mLan.mDiscoveringLanBoxes = true;
    vm->directoryController()->refreshLANDirectory();
    EXPECT_FALSE(vm->mDirectory->mLan.mDiscoveringLanBoxes);
    // Holding the timer keeps its address from being reused, so the pointer comparisons below
    // really tell one timer from the next. A case that does not repeat expects null here, which
    // works because the cases before it end without a timer.
    PL::Ref<PL::Timer> first = vm->mDirectory->mLan.mLanDiscoveryTimer;
    EXPECT_EQ(static_cast<bool>(first), r.repeats);
    if (!r.repeats) continue;
    // 4.9 s is just short of the period, and the further 0.2 s brings the total to 5.1 s, so the
    // timer must fire in between and be replaced by a new one.
    Advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(vm->mDirectory->mLan.mLanDiscoveryTimer.Get(), first.Get());  // not yet
    Advance(std::chrono::milliseconds(200));
    PL::Ref<PL::Timer> second = vm->mDirectory->mLan.mLanDiscoveryTimer;
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
    Advance(std::chrono::milliseconds(5100));
    EXPECT_NE(vm->mDirectory->mLan.mLanDiscoveryTimer.Get(), second.Get());
    // A media-capable device known on the local network stops the chain.
    vm->mDirectory->mLan.mLANOnlyHazelsArray = {PL::Make<NUITavraBoxItem>()};
    PL::Ref<PL::Timer> last = vm->mDirectory->mLan.mLanDiscoveryTimer;
    // The pending timer still fires once. It then finds the device and arms no successor, and the
    // 20 s that follow, four full periods, show that nothing restarts the chain.
    Advance(std::chrono::milliseconds(5100));
    EXPECT_FALSE(vm->mDirectory->mLan.mLanDiscoveryTimer);
    Advance(std::chrono::seconds(20));
    EXPECT_FALSE(vm->mDirectory->mLan.mLanDiscoveryTimer);
    EXPECT_FALSE(last->IsValid());
  }
}

TEST_F(AccountFlowTest, FoundMediaCapableDeviceStopsTheChainAndShowsViVavidOnce) {
  vm->setMainState(EMainStateHome, 0, 0);
  // Set to false so that the true read back at the end, through a new archiver, proves that
  // finding the device both changed and saved it.
  vm->mHandles.mDataArchiver->mMiscData->mAssetLibraryRequired = false;
  vm->screenMaking()->createNonStreamingView();
  auto* home = dynamic_cast<NUINonStreamingView*>(vm->mNonStreamingView.Get());
  ASSERT_TRUE(home);
  ASSERT_FALSE(home->mShowViVavidButton);
  // A discovery that finds other models only. On the home screen a finished discovery arms no next one
  // (only Vi Vavid keeps the chain going after a finished discovery); in Vi Vavid the next runs after 3 s.
  Entry other;
  other.model = 12;
  other.fid = kFid;
  SE_Ref<CBoxList> none = List({other});
  vm->mDirectory->mLan.mDoLANDiscovery = true;
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnDiscoveryComplete(Give(none)); });
  EXPECT_FALSE(home->mShowViVavidButton);
  EXPECT_FALSE(vm->mDirectory->mLan.mDiscoveringLanBoxes);
  EXPECT_FALSE(vm->mDirectory->mLan.mLanDiscoveryTimer);
  EXPECT_TRUE(vm->mDirectory->mLan.mDoLANDiscovery);
  vm->setMainState(EMainStateViVavid, 0, 0);
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnDiscoveryComplete(Give(none)); });
  EXPECT_TRUE(vm->mDirectory->mLan.mDiscoveringLanBoxes);
  ASSERT_TRUE(vm->mDirectory->mLan.mLanDiscoveryTimer);
  // Held so that its validity can be checked after it has fired, whatever the member points to by
  // then. 2.9 s falls short of the 3 s delay and 3.1 s is past it.
  PL::Ref<PL::Timer> armed = vm->mDirectory->mLan.mLanDiscoveryTimer;
  Advance(std::chrono::milliseconds(2900));
  EXPECT_TRUE(armed->IsValid());
  Advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(armed->IsValid());
  vm->setMainState(EMainStateHome, 0, 0);
  // One that finds a media-capable device: the button shows, the controllers are made once, no timer.
  Entry hazel;
  hazel.model = 18;
  hazel.fid = kFid;
  // Gives this device a finder id of its own, because it shares a list with the other one, whose
  // last byte is 0xff.
  hazel.fid[15] = 9;
  SE_Ref<CBoxList> found = List({other, hazel});
  NUIPending::Clear();
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnDiscoveryComplete(Give(found)); });
  EXPECT_TRUE(home->mShowViVavidButton);
  EXPECT_TRUE(vm->mDirectory->mLan.mIsViVavidBtnDisplayed);
  EXPECT_TRUE(vm->viVavidController()->mC2P2Controller);
  EXPECT_TRUE(PL::Make<NUIDataArchiver>()->mMiscData->mAssetLibraryRequired);
  // Remembers which controller was made on the first find. The second discovery with the same
  // device must leave this very object in place.
  const PL::Object* controller = vm->viVavidController()->mC2P2Controller.Get();
  EXPECT_FALSE(vm->mDirectory->mLan.mDiscoveringLanBoxes);
  // The 3 s timer armed by the first discovery was replaced by nothing new.
  Advance(std::chrono::seconds(10));
  EXPECT_FALSE(vm->mDirectory->mLan.mDiscoveringLanBoxes);
  SE_Ref<CBoxList> again = List({hazel});
  RaiseOnWorker([&](CUISDKEventHandler& h) { h.OnDiscoveryComplete(Give(again)); });
  EXPECT_EQ(vm->viVavidController()->mC2P2Controller.Get(), controller);
  EXPECT_TRUE(home->mShowViVavidButton);
}

}  // namespace
}  // namespace NUI_Test
