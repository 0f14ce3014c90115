// The command dispatcher and the operations the views may ask of the view manager, on a real view manager
// on the test's main loop: numbers that name no command, the group each command reaches, the activity
// indicator, the media-capable device rows, automatic copying, and the first-action record under the
// privacy switch.
#include <climits>
#include <set>

#include "Directory/NUITavraBoxItem.h"
#include "Account/NUIConnectView.h"
#include "Settings/NUIEulaView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "app/AppFixture.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace NUI_Test {
namespace {

class CommandDispatcherTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ViewManagerInKeyWindow();
    Turn();
    m_vm->mSession.mRecordedCalls.clear();
  }
  void TearDown() override {
    if (m_window) m_window->SetRootViewController(nullptr);
    m_vm.Reset();
    m_window.Reset();
    AppTest::TearDown();
  }
  PL::View* Root() const { return m_vm->mViewController->GetView(); }

  static PL::Ref<NUITavraBoxItem> Row(const std::string& fid, bool lan, bool hazel, const std::string& address = "",
                                      int32_t port = 0) {
    auto r = PL::Make<NUITavraBoxItem>();
    r->mBoxFinderId = fid;
    r->mIsOnLAN = lan;
    r->mIsHazel = hazel;
    r->mBoxLANAdd = address;
    r->mBoxC2P2Port = port;
    return r;
  }

};

// What a command may change that a test can see.
struct Snapshot {
  int32_t main, sub, transition;
  uint32_t flags;
  std::vector<const PL::View*> rootViews;
  std::vector<std::string> calls;
  bool operator==(const Snapshot&) const = default;
};

TEST_F(CommandDispatcherTest, NumbersThatNameNoCommandChangeNothing) {
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateInputChange);
  m_vm->setBooleanState(EBooleanStateLoginDone | EBooleanStateZoom, true);
  auto snapshot = [this] {
    Snapshot s{m_vm->mStage->mMainState, m_vm->mStage->mSubState, m_vm->mStage->mTransitionState,
               m_vm->mStage->mBooleanState, {}, m_vm->mSession.mRecordedCalls};
    for (const auto& v : Root()->Subviews()) s.rootViews.push_back(v.Get());
    return s;
  };
  const Snapshot before = snapshot();
  int32_t index = 0;
  for (int32_t command : {0, 43, 44, 133, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(command);
    m_vm->handleCommand(command, &index);
    m_vm->handleCommand(command, nullptr);
    Turn();
    EXPECT_TRUE(snapshot() == before);
  }
  EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
}

TEST_F(CommandDispatcherTest, EveryCommandReachesItsGroup) {
  // The account, directory, home and settings commands, and the guide, Vi Vavid, sharing and logging
  // commands; every other command in range belongs to streaming.
  std::set<int32_t> account, guide;
  for (int32_t n = 1; n <= 32; ++n) account.insert(n);
  for (int32_t n : {54, 55, 80, 81, 82, 83}) account.insert(n);
  for (int32_t n = 106; n <= 116; ++n) guide.insert(n);
  for (int32_t n = 122; n <= 132; ++n) guide.insert(n);
  int32_t streaming = 0;
  // No engine here: the start-up tick must not start it once a command sets a main state.
  m_vm->mLifeCycle->m_bFirstTime = false;
  for (int32_t command = 1; command <= 132; ++command) {
    SCOPED_TRACE(command);
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->handleCommand(command, nullptr);
    if (command == 43 || command == 44) {
      EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
      continue;
    }
    // The account group's commands are covered by their own table (AccountCommandsTest); here their
    // switches only have to end.
    if (account.count(command)) {
      Advance(std::chrono::seconds(2));
      Turn();
      continue;
    }
    if (guide.count(command)) {
      // The guide group's handlers are built: none of the other groups' stand-ins is reached.
      for (const std::string& call : m_vm->mSession.mRecordedCalls)
        EXPECT_EQ(call.find("Command:"), std::string::npos) << call;
      continue;
    }
    // The streaming group handles its commands itself; it never reaches the other groups.
    ++streaming;
    for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));  // the overlay animations end
    for (const std::string& call : m_vm->mSession.mRecordedCalls)
      EXPECT_EQ(call.find("Command:"), std::string::npos) << call;
  }
  EXPECT_EQ(streaming, 130 - 38 - 22);
}

TEST_F(CommandDispatcherTest, ActivityIndicator) {
  auto indicators = [this] {
    size_t n = 0;
    for (const auto& v : Root()->Subviews()) n += dynamic_cast<PL::ActivityIndicatorView*>(v.Get()) != nullptr;
    return n;
  };
  m_vm->showAcitivityIndicator(true);
  m_vm->showAcitivityIndicator(true);
  ASSERT_EQ(indicators(), 1u);
  auto* indicator = dynamic_cast<PL::ActivityIndicatorView*>(m_vm->mActivityIndicatorView.Get());
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(indicator->IsAnimating());
  EXPECT_EQ(indicator->GetStyle(), PL::ActivityIndicatorView::Style::WhiteLarge);
  // The layout entry's origin, its x scaled with the screen's long side (480 here), is the centre.
  EXPECT_EQ(indicator->Center(), PL::Point(240, 160));

  // While the guide lies over the video a request to show takes the indicator away.
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateGuide, 0);
  m_vm->showAcitivityIndicator(true);
  EXPECT_EQ(indicators(), 0u);
  EXPECT_FALSE(m_vm->mActivityIndicatorView);

  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  m_vm->showAcitivityIndicator(true);
  EXPECT_EQ(indicators(), 1u);
  m_vm->showAcitivityIndicator(false);
  EXPECT_EQ(indicators(), 0u);
  EXPECT_FALSE(m_vm->mActivityIndicatorView);
  m_vm->showAcitivityIndicator(false);  // nothing to hide
  EXPECT_EQ(indicators(), 0u);
}

TEST_F(CommandDispatcherTest, DeviceRowsAndAccessors) {
  EXPECT_FALSE(m_vm->isDirectoryListPresent());
  EXPECT_TRUE(m_vm->getHazelsArray().empty());
  m_vm->mDirectory->mLan.mAllTavraBoxItemsArray.push_back(Row("a", true, false));
  EXPECT_TRUE(m_vm->isDirectoryListPresent());
  auto lan = Row("b", true, true);
  m_vm->mDirectory->mLan.mLANOnlyHazelsArray = {lan, PL::Make<PL::Object>()};
  const auto rows = m_vm->getHazelsArray();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Get(), lan.Get());
  m_vm->mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId = 0x123456789;
  NUIViewSwitching* protocol = m_vm.Get();
  EXPECT_EQ(protocol->getCurrentTavraBoxId(), 0x123456789);
  EXPECT_TRUE(protocol->isCurrentC2P2ConnectionTypeWiFi());
  protocol->setMainState(EMainStateHome);
  EXPECT_EQ(m_vm->mStage->mMainState, EMainStateHome);
}

TEST_F(CommandDispatcherTest, StartAutoCopyTo) {
  auto controller = PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr);
  UserBoxRecorder box;
  controller->setMUserBoxInteractionDelegate(&box);
  m_vm->viVavidController()->mC2P2Controller = controller;
  const std::string fid = "00112233445566778899aabbccddeeff";
  m_vm->mDirectory->mTACTavraBoxItemsArray = {Row("ffffffffffffffffffffffffffffffff", false, true),
                                              Row(fid, false, true)};
  m_vm->mDirectory->mLan.mLANOnlyHazelsArray = {Row("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true, true, "127.0.0.9", 8001),
                               Row(fid, true, true, "127.0.0.2", 8002)};

  struct Case {
    const char* name;
    std::string fid;
    std::optional<std::string> address;
    int32_t port;
  } cases[] = {
      {"matching row", fid, std::string("127.0.0.2"), 8002},
      {"finder id in capitals", "00112233445566778899AABBCCDDEEFF", std::string("127.0.0.2"), 8002},
      {"not among the merged rows", "0123456789abcdef0123456789abcdef", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.Clear();
    m_vm->startAutoCopyToForBox(Row(c.fid, false, true).Get());
    ASSERT_EQ(box.autoCopyOpens.size(), 1u);
    EXPECT_EQ(box.autoCopyOpens[0].first, c.address);
    EXPECT_EQ(box.autoCopyOpens[0].second, c.port);
  }
  // The merged list: for each account row, the local rows with its finder id.
  ASSERT_EQ(m_vm->mDirectory->mLan.mLANAndTACHazelsArray.size(), 2u);
  EXPECT_EQ(static_cast<NUITavraBoxItem*>(m_vm->mDirectory->mLan.mLANAndTACHazelsArray[1].Get())->mBoxLANAdd,
            "127.0.0.2");

  // No row: nothing at all.
  box.Clear();
  m_vm->mSession.mRecordedCalls.clear();
  m_vm->startAutoCopyToForBox(nullptr);
  EXPECT_TRUE(box.autoCopyOpens.empty());
  EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
  // No merged rows at all: still asked, with no address.
  m_vm->mDirectory->mTACTavraBoxItemsArray.clear();
  m_vm->startAutoCopyToForBox(Row(fid, false, true).Get());
  ASSERT_EQ(box.autoCopyOpens.size(), 1u);
  EXPECT_EQ(box.autoCopyOpens[0].first, std::nullopt);
  EXPECT_EQ(box.autoCopyOpens[0].second, 0);
}

// The connect screen's text while a connection is located: "LocatingText"; an invalid connect type is a
// programming error.
TEST_F(CommandDispatcherTest, ConnectingLabel) {
  m_vm->mConnectView = PL::Make<NUIConnectView>("IntializingText", m_vm.Get(), PL::Value(PL::Value::DictType{}));
  m_vm->mSession.mConnectType = 0;
  m_vm->setLabelForConnectingView();
  // Without account rows the device cannot be read: the text stays.
  EXPECT_EQ(m_vm->mConnectView->TextKey(), "LocatingText");
  EXPECT_TRUE(m_vm->mSession.mRecordedCalls.empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  m_vm->mSession.mConnectType = 4;
  EXPECT_DEBUG_DEATH(m_vm->setLabelForConnectingView(), "mConnectType in GuestureClose is invalid");
}

}  // namespace
}  // namespace NUI_Test
