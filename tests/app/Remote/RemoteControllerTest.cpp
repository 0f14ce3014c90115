// The remote controller on its own, with a navigator double in place of the view manager and the engine's
// real remote control loaded from key maps in its cache folder: what it asks of the navigator for each kind
// of input (the IR-blast question, the streaming screen's remote button, in order), the key list, the tab
// switches and the DVR keys it builds from whatever remote the navigator holds at the time, and that it
// keeps no reference of that remote of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include "HTTP/Http.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RefusingDevice.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteFixtures.h"
#include "Remote/NUIRemoteController.h"
#include "Streaming/NUIStreamingBarView.h"
#include "Streaming/NUIStreamingView.h"
#include "app/AppFixture.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/Remote/RemoteCacheFixture.h"
#include "support/HttpLayer.h"

namespace NUI_Test {
namespace {

using SE_RemoteTest::D8;
using SE_RemoteTest::KeyMapJson;
using SE_RemoteTest::KmEntry;
using SE_RCIL::SE_RCIL_OK;

// Stands in for the view manager: holds the device's remote (or none) and the kind of input, and notes the
// calls that answer or change something the user sees, in order.
class RemoteNavigatorDouble final : public NUIRemoteNavigator, public UI_Test::SessionStateStandIn {
 public:
  // The layout's "UIController" entry (layout) starts as an empty dictionary.
  RemoteNavigatorDouble() { layout = PL::Value(PL::Value::DictType{}); }
  NUIEngineHandles& handles() override { return engine; }
  bool isCurrentDeviceUsesIrBlast() {
    calls.push_back("ir blast?");
    return irBlast;
  }
  // Noted as the streaming screen asked for; the controller sets its remote button (see RemoteButtonCalls).
  NUIStreamingView* streamingView() override {
    calls.push_back("streaming screen");
    return streaming.Get();
  }
  // The layout entries, which the controller asks the screen making for.
  const PL::Value* getSizeDict(const std::string& className) const { return sizes.Find(className); }
  ScreenMakingOf<RemoteNavigatorDouble> screenMakingDouble{*this};

  NUIEngineHandles engine;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl>& remote = engine.mSDK_RemoteControl;
  bool irBlast = true;
  std::vector<std::string> calls;
  UI_Test::ViewSwitchingStandIn commands;
  PL::Ref<NUIStreamingView> streaming = PL::Make<NUIStreamingView>(&commands, false);
  // The layout's entries by view class, and its "UIController" entry (the session's).
  PL::Value sizes = PL::Value(PL::Value::DictType{});
  PL::Value& layout = mSessionState.mControllerDict;
  // The stream's control: each request goes to this double's method of the same name.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble, .streamingActions = &streamingActionsDouble};
  StreamingActionsOf<RemoteNavigatorDouble> streamingActionsDouble{*this};
};

class RemoteControllerTest : public RemoteCacheTest {
 protected:
  void TearDown() override {
    m_controller.cleanRemoteUIArray();
    m_controller.mRemoteBarData.Reset();
    m_navigator.remote.Reset();
    RemoteCacheTest::TearDown();
  }

  // Loads keys with the given function names (codes 1, 2, ... in order) from a key map in the cache folder
  // and hands the remote control to the navigator.
  void Load(const std::vector<std::string>& functions) {
    m_navigator.remote.Reset();
    RemoteCacheTest::Load(functions);
    if (::testing::Test::HasFatalFailure()) return;
    m_navigator.remote = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>(m_remote.Get());
  }

  // A row's device: its keys loaded, its remote control offered or not, its input an IR-blast one or not.
  void LoadDevice(const std::vector<std::string>& functions, bool remote, bool irBlast) {
    Load(functions);
    if (!remote) m_navigator.remote.Reset();
    m_navigator.irBlast = irBlast;
  }

  // The kind of each key of the list: the first function name of an IR key, "tuner N" for a tuner key.
  std::vector<std::string> Keys() const {
    std::vector<std::string> out;
    for (const PL::Ref<PL::Object>& o : m_controller.mRemoteUIArray) {
      if (auto* t = dynamic_cast<NUITunerRemoteItem*>(o.Get())) {
        out.push_back("tuner " + std::to_string(t->mCommandType()));
        continue;
      }
      auto* item = dynamic_cast<NUIIrRemoteItem*>(o.Get());
      SE_Ref<SE_RCIL::ISE_TB_RemoteFunctions> f;
      if (item && item->mRemoteCommand()) f.Attach(item->mRemoteCommand()->GetRemoteFunctions());
      CSE_UAL_Desc8 name;
      out.push_back(f && f->GetFunctionNameByIndex(0, name) ? SE_RemoteTest::S(name) : "<none>");
    }
    return out;
  }
  // The DVR keys that have a command, by picture.
  std::vector<std::string> EnabledDvrKeys() const {
    std::vector<std::string> out;
    for (const PL::Ref<NUIDVRBarBtnItem>& b : m_controller.mRemoteBarData->mDVRTabArray)
      if (b->mEnabled()) out.push_back(b->mImageName());
    return out;
  }

  // The navigator's calls, each ask for the streaming screen named by the state the controller left its
  // remote button in ("remote button on" or "remote button off").
  std::vector<std::string> RemoteButtonCalls() const {
    std::vector<std::string> out = m_navigator.calls;
    for (std::string& c : out)
      if (c == "streaming screen" && m_navigator.streaming)
        c = m_navigator.streaming->mBarView->mRemoteButton->IsEnabled() ? "remote button on" : "remote button off";
    return out;
  }

  RemoteNavigatorDouble m_navigator;
  NUIRemoteController m_controller{m_navigator};
};

// The remote-control data built in the order the view manager builds it (key list, tuner or IR remote with
// its tab, DVR keys), by kind of input and remote.
TEST_F(RemoteControllerTest, BuildsTheDataForEachInput) {
  struct Row {
    const char* name;
    bool irBlast;
    bool remote;                          // the navigator holds a remote control
    std::vector<std::string> functions;   // of its keys
    std::vector<std::string> keys;        // the key list built
    uint32_t sorted;
    bool allTab;
    std::vector<std::string> dvr;         // the DVR keys with a command
    bool dvrTab;
    std::vector<std::string> calls;       // asked of the navigator, in order
  } rows[] = {
      {"IR-blast input with keys",
       true,
       true,
       {"F_POWER", "F_DIGIT_1", "F_PLAY", "F_PROGUIDE", "F_SKIPFWD"},
       {"F_PROGUIDE", "F_PLAY", "F_SKIPFWD", "F_POWER"},
       4,
       true,
       {"RMTPLAY.png", "RMTSKIPFWD.png"},
       true,
       {"ir blast?", "remote button on"}},
      {"IR-blast input with digit keys only: nothing to show",
       true,
       true,
       {"F_DIGIT_1", "F_DIGIT_2"},
       {},
       0,
       false,
       {},
       false,
       {"ir blast?", "remote button off"}},
      {"IR-blast input without a remote control",
       true,
       false,
       {"F_PLAY"},
       {},
       0,
       false,
       {},
       false,
       {"ir blast?", "remote button off"}},
      {"tuner input: the four tuner keys, the DVR keys still from the remote",
       false,
       true,
       {"F_MENU", "F_REWIND"},
       {"tuner 4", "tuner 3", "tuner 1", "tuner 2"},
       4,
       true,
       {"RMTREWIND.png"},
       true,
       {"ir blast?", "remote button on"}},
      {"tuner input without a remote control",
       false,
       false,
       {"F_MENU"},
       {"tuner 4", "tuner 3", "tuner 1", "tuner 2"},
       4,
       true,
       {},
       false,
       {"ir blast?", "remote button on"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoadDevice(r.functions, r.remote, r.irBlast);
    if (HasFatalFailure()) return;
    m_navigator.calls.clear();
    // The streaming screen's remote button starts the other way round from what the row leads to.
    const bool off = std::find(r.calls.begin(), r.calls.end(), "remote button off") != r.calls.end();
    m_navigator.streaming->disableRemoteBtn(!off);
    m_controller.mRemoteBarData = PL::Make<NUIRemoteBarData>();
    m_controller.mRemoteBarData->mShowDvrTab = true;  // as decided before
    m_controller.createRemoteUIArray();
    m_controller.createRemoteDBArray();
    m_controller.createDVRBarData();
    EXPECT_EQ(Keys(), r.keys);
    EXPECT_EQ(m_controller.mNoOfRemotesSorted, r.sorted);
    EXPECT_EQ(m_controller.mRemoteTypeTuner, !r.irBlast);
    EXPECT_EQ(m_controller.mRemoteBarData->mIsTunerRemote, !r.irBlast);
    EXPECT_EQ(m_controller.mRemoteBarData->mShowAllTab, r.allTab);
    // Six DVR keys whenever there is a remote control, none without one.
    EXPECT_EQ(m_controller.mRemoteBarData->mDVRTabArray.size(), r.remote ? 6u : 0u);
    EXPECT_EQ(EnabledDvrKeys(), r.dvr);
    EXPECT_EQ(m_controller.mRemoteBarData->mShowDvrTab, r.dvrTab);
    EXPECT_EQ(RemoteButtonCalls(), r.calls);
  }
  // Without a streaming screen the key list is made all the same and nothing else is asked.
  m_navigator.streaming.Reset();
  LoadDevice({"F_RECORD", "F_PLAY"}, true, true);
  if (HasFatalFailure()) return;
  m_navigator.calls.clear();
  m_controller.createRemoteUIArray();
  m_controller.createRemoteDBArray();
  EXPECT_FALSE(m_controller.mRemoteUIArray.empty());
  EXPECT_EQ(m_navigator.calls, (std::vector<std::string>{"ir blast?", "streaming screen"}));
}

// The remote bar's tabs by kind of input and keys, and the D-pad keys the remote offers, with the D-pad tab
// going when it offers none; the record is the one the view manager starts from (every tab on).
TEST_F(RemoteControllerTest, TabsAndDPadKeys) {
  struct Row {
    const char* name;
    bool irBlast;
    bool remote;
    std::vector<std::string> functions;
    std::string tabs;  // "dvr dpad keypad all", "-" for a tab off
    std::string dpad;  // the D-pad keys shown, in the record's order
    std::vector<std::string> calls;
  } rows[] = {
      {"IR-blast input with D-pad keys",
       true,
       true,
       {"F_CURSOR_UP", "F_PGDOWN", "F_MENU", "F_RECORD"},
       "dvr dpad keypad all",
       "record up pagedown menu",
       {"ir blast?"}},
      {"an exit key hides the menu key",
       true,
       true,
       {"F_MENU", "F_EXIT", "F_JUMP", "F_LIVETV"},
       "dvr dpad keypad all",
       "livetv exit jump",
       {"ir blast?"}},
      {"IR-blast input without D-pad keys: the D-pad tab goes",
       true,
       true,
       {"F_POWER", "F_SELECT"},
       "dvr - keypad all",
       "",
       {"ir blast?"}},
      {"IR-blast input with digit keys only: only the keypad",
       true,
       true,
       {"F_DIGIT_1"},
       "- - keypad -",
       "",
       {"ir blast?"}},
      {"tuner input: keypad and full remote, D-pad keys still read",
       false,
       true,
       {"F_CURSOR_LEFT", "F_CURSOR_RIGHT", "F_CURSOR_DOWN"},
       "- - keypad all",
       "down left right",
       {"ir blast?"}},
      {"no remote control: no D-pad key", true, false, {"F_RECORD"}, "- - keypad -", "", {"ir blast?"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoadDevice(r.functions, r.remote, r.irBlast);
    if (HasFatalFailure()) return;
    m_controller.createRemoteUIArray();
    m_navigator.calls.clear();
    m_controller.mRemoteBarData.Reset();
    m_controller.determineRmtTabVisibility();  // makes the record
    ASSERT_TRUE(m_controller.mRemoteBarData);
    auto osd = PL::Make<NUIOSDViewVisibility>();
    osd->mExitButtonVisible = osd->mShowMenuIfNoExit = true;  // cleared first
    m_controller.populateOSDViewVisibilityData(osd.Get());
    const NUIRemoteBarData& data = *m_controller.mRemoteBarData;
    const std::string tabs = std::string(data.mShowDvrTab ? "dvr" : "-") + (data.mShowDPadTab ? " dpad" : " -") +
                             (data.mShowKeypadTab ? " keypad" : " -") + (data.mShowAllTab ? " all" : " -");
    EXPECT_EQ(tabs, r.tabs);
    std::string dpad;
    const std::pair<bool NUIOSDViewVisibility::*, const char*> keys[] = {
        {&NUIOSDViewVisibility::mRecordButtonVisible, "record"}, {&NUIOSDViewVisibility::mCursorUpVisible, "up"},
        {&NUIOSDViewVisibility::mCursorDownVisible, "down"},     {&NUIOSDViewVisibility::mCursorLeftVisible, "left"},
        {&NUIOSDViewVisibility::mCursorRightVisible, "right"},   {&NUIOSDViewVisibility::mPageUpVisible, "pageup"},
        {&NUIOSDViewVisibility::mPageDownVisible, "pagedown"},   {&NUIOSDViewVisibility::mLiveTVAvailable, "livetv"},
        {&NUIOSDViewVisibility::mExitButtonVisible, "exit"},     {&NUIOSDViewVisibility::mShowMenuIfNoExit, "menu"},
        {&NUIOSDViewVisibility::mShowJumpButton, "jump"},
    };
    for (const auto& [flag, name] : keys)
      if ((*osd).*flag) dpad += (dpad.empty() ? "" : " ") + std::string(name);
    EXPECT_EQ(dpad, r.dpad);
    EXPECT_EQ(m_navigator.calls, r.calls);
  }
  // A null record changes nothing.
  m_controller.mRemoteBarData->mShowDPadTab = true;
  m_controller.populateOSDViewVisibilityData(nullptr);
  EXPECT_TRUE(m_controller.mRemoteBarData->mShowDPadTab);
}

// The remote bar's record made anew from the key list: the tabs and D-pad keys of the remote, the list
// itself, the layout's sizes for the remote and the keypad, and the keypad's digit counts (a missing, textual
// or negative count is 0). The DVR keys come last and decide the DVR tab. Without a connected device the
// keypad has no dot-dash key.
TEST_F(RemoteControllerTest, PopulatesTheRemoteBarRecord) {
  struct Row {
    const char* name;
    PL::Value major, minor;
    uint32_t majorCount, minorCount;
    bool sizes;
  } rows[] = {
      {"counts and sizes given", PL::Value(int32_t{4}), PL::Value(2.0), 4, 2, true},
      {"no counts, no sizes", PL::Value(), PL::Value(), 0, 0, false},
      {"a negative and a textual count", PL::Value(int32_t{-3}), PL::Value("5"), 0, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LoadDevice({"F_CURSOR_UP", "F_PGDOWN", "F_MENU", "F_RECORD"}, true, true);
    if (HasFatalFailure()) return;
    m_navigator.layout = PL::Value(PL::Value::DictType{});
    if (!r.major.IsNull()) m_navigator.layout.Set("MaxMajorDigitCountForChannelEntry", r.major);
    if (!r.minor.IsNull()) m_navigator.layout.Set("MaxMinorDigitCountForChannelEntry", r.minor);
    m_navigator.sizes = PL::Value(PL::Value::DictType{});
    if (r.sizes) {
      m_navigator.sizes.Set("NUIRCContainerView", PL::Value(PL::Value::DictType{{"Width", PL::Value(int32_t{320})}}));
      m_navigator.sizes.Set("NUIChannelEntryView", PL::Value(PL::Value::DictType{{"Height", PL::Value(int32_t{48})}}));
    }
    m_controller.createRemoteUIArray();
    const PL::Ref<NUIRemoteBarData> old = m_controller.mRemoteBarData;
    m_controller.populateRemoteBarData();
    ASSERT_TRUE(m_controller.mRemoteBarData);
    EXPECT_NE(m_controller.mRemoteBarData.Get(), old.Get());
    const NUIRemoteBarData& data = *m_controller.mRemoteBarData;
    EXPECT_EQ(data.mRemoteArray, &m_controller.mRemoteUIArray);
    const std::string tabs = std::string(data.mShowDvrTab ? "dvr" : "-") + (data.mShowDPadTab ? " dpad" : " -") +
                             (data.mShowKeypadTab ? " keypad" : " -") + (data.mShowAllTab ? " all" : " -");
    EXPECT_EQ(tabs, "- dpad keypad all");  // the DVR keys are made last: none of these keys is one
    ASSERT_TRUE(data.mDPadTabData);
    EXPECT_TRUE(data.mDPadTabData->mCursorUpVisible);
    EXPECT_TRUE(data.mDPadTabData->mRecordButtonVisible);
    ASSERT_TRUE(data.mKeypadTabData);
    EXPECT_FALSE(data.mKeypadTabData->mDotDashEnabled);
    EXPECT_EQ(data.mKeypadTabData->mMajorCount, r.majorCount);
    EXPECT_EQ(data.mKeypadTabData->mMinorCount, r.minorCount);
    const PL::Value* width = data.mRemoteSizeDict.Find("Width");
    const PL::Value* height = data.mKeypadSizeDict.Find("Height");
    EXPECT_EQ(width != nullptr, r.sizes);
    EXPECT_EQ(height != nullptr, r.sizes);
    if (width && height) {
      EXPECT_EQ(width->AsInt64(), 320);
      EXPECT_EQ(height->AsInt64(), 48);
    }
  }
  // No input: major-minor numbers taken.
  EXPECT_TRUE(m_controller.isMajorMinorSupported(nullptr));
}

// The controller reads the navigator's remote each time and holds none of its own: after the navigator lets
// the remote go, a rebuild finds no keys, and the remote's only references left are the test's.
TEST_F(RemoteControllerTest, HoldsNoRemoteOfItsOwn) {
  Load({"F_MENU", "F_PLAY"});
  ASSERT_FALSE(HasFatalFailure());
  const int32_t before = m_remote->SE_RefCount();
  m_controller.createRemoteUIArray();
  m_controller.createDVRBarData();  // makes the record it fills
  ASSERT_TRUE(m_controller.mRemoteBarData);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"F_MENU", "F_PLAY"}));

  m_navigator.remote.Reset();
  m_controller.createRemoteUIArray();
  m_controller.createDVRBarData();
  EXPECT_TRUE(Keys().empty());
  EXPECT_TRUE(m_controller.mRemoteBarData->mDVRTabArray.empty());
  EXPECT_FALSE(m_controller.mRemoteBarData->mShowDvrTab);
  EXPECT_EQ(m_remote->SE_RefCount(), before - 1);  // the navigator's reference went, nothing else holds one
}

}  // namespace
}  // namespace NUI_Test
