// The channel-overlays controller on its own, with a navigator double in place of the view manager, on the
// manual clock: each of the three boxes goes onto the navigator's root view (onto nothing without one) with
// a one-shot timer of its layout delay; a new box replaces the shown one and restarts the delay, except the
// swipe error, which keeps the shown one; the timer takes the box off and clears box and timer. The
// favourite's logo from the selected channel record, with the usage counts behind their two gates; the
// channel change's completion on a failure and its quiet ends; and a controller that goes with its boxes
// shown leaves nothing running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIChannelOverlaysController.h"
#include "Streaming/NUIChannelUpDownView.h"
#include "Streaming/NUIFavoriteSwipeErrorView.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/FeatureDoubles.h"
#include "app/Streaming/StreamingFixture.h"

namespace Streaming_Test {
namespace {

using std::chrono::milliseconds;
using Controller = NUIChannelOverlaysController;

// The layout's delays, in milliseconds, one of each kind (all different, so that a box on the wrong timer
// shows).
constexpr int kUpDownDelay = 2000, kSwipeErrorDelay = 1500, kLogoDelay = 3000;

// Stands in for the view manager: notes every call that changes something or asks for the favourite or the
// device, in order; the boxes go onto a stage view of its own.
class ChannelOverlaysNavigatorDouble final : public NUIChannelOverlaysNavigator,
                                             public UI_Test::QuietInterfaceState,
                                             public UI_Test::SessionStateStandIn,
                                             public QuietUsageRecording,
                                             public QuietFavoritesActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.usageRecording = this, .favoritesActions = this};
  // The layout's "UIController" entry holds the boxes' delays.
  ChannelOverlaysNavigatorDouble() {
    PL::Value& layout = mSessionState.mControllerDict;
    layout = PL::Value(PL::Value::DictType{});
    layout.Set("ChannelUpDownViewTimerDelay", kUpDownDelay / 1000.0);
    layout.Set("SwipeErrorViewTimerDelay", kSwipeErrorDelay / 1000.0);
    layout.Set("ChannelLogoViewTimerDelay", kLogoDelay / 1000.0);
  }

  PL::View* overlaysRootView() override { return root.Get(); }
  // No streaming view: the boxes go onto the stage.
  NUIScreens& screens() override { return noScreens.screens; }
  UI_Test::ScreenSlots noScreens;
  SE_Ref<ISE_SMPropSet> selectedFavoriteChannel() override {
    calls.push_back("selected favourite");
    return favourite;
  }
  bool isUsageCountingAllowed() const override { return counting; }
  bool hasPlayer() const override { return player; }
  void setFavoriteName(const std::string& name, int32_t count) override {
    calls.push_back("favourite " + name + " x" + std::to_string(count));
  }
  void countUsage(int32_t n) override { calls.push_back("count " + std::to_string(n)); }
  void showAcitivityIndicator(bool show) override { calls.push_back(show ? "indicator on" : "indicator off"); }
  int32_t mainState() const override { return main; }
  // The controller asks the handles only for the connected device (none here).
  NUIEngineHandles& handles() override {
    calls.push_back("device");
    return engine;
  }

  NUIEngineHandles engine;
  PL::Ref<PL::View> root = PL::Make<PL::View>();
  SE_Ref<ISE_SMPropSet> favourite;
  bool counting = true;
  bool player = true;
  int32_t main = EMainStateStreaming;
  std::vector<std::string> calls;
};

// The channel record at index of a favourite list made of the account service's JSON entries.
SE_Ref<ISE_SMPropSet> FavouriteChannel(const std::string& json) {
  SE_Ref<ISE_KeyValueSet> header = SE_TACTest::Json(R"({"favouriteListId":7})");
  SE_Ref<CSE_TACChannelList> list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, header.Get(), SE::kFavListPropIdRows));
  SE_Ref<ISE_KeyValueSet> kv = SE_TACTest::Json(json);
  TACPropset* channel = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
  EXPECT_EQ(list->AddChannel(*channel, 0), SE::SE_TAC_OK);
  ISE_SMPropSet* raw = nullptr;
  EXPECT_TRUE(SE::SE_Succeeded(list->GetAt(0, &raw)) && raw);
  return SE_Ref<ISE_SMPropSet>::Adopt(raw);
}

class ChannelOverlaysControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    for (const char* name : {"channelLogoBlank.png", "1234.png", "Channel_Up.png", "Channel_Down.png"})
      WritePicture(name);
    m_navigator.favourite = FavouriteChannel(R"({"callSign":"KTVA","stationNumber":"702","networkAffiliateId":1234})");
  }
  void TearDown() override {
    m_overlays.reset();
    m_navigator.favourite.Reset();
    StreamingTest::TearDown();
  }

  ChannelOverlaysNavigatorDouble m_navigator;
  std::unique_ptr<Controller> m_overlays = std::make_unique<Controller>(m_navigator);
};

// ---- The three boxes

struct BoxRow {
  const char* name;
  // Shows the box of the given kind (the channel step's type, the swipe error's kind; the logo has none).
  std::function<void(Controller&, int32_t)> show;
  PL::Ref<PL::View> Controller::*box;
  PL::Ref<PL::Timer> Controller::*timer;
  int delay;
  // Whether a second show replaces the shown box (and restarts the delay).
  bool replaces;
  // The box's kind as the box keeps it (-1: the logo, which keeps none).
  std::function<int32_t(PL::View*)> kind;
};

const BoxRow kBoxes[] = {
    {"channel step", [](Controller& c, int32_t k) { c.showChannelUpDownView(k); }, &Controller::mChannelUpDownView,
     &Controller::mChannelUpDownTimer, kUpDownDelay, true,
     [](PL::View* v) { return dynamic_cast<NUIChannelUpDownView*>(v)->mType; }},
    {"swipe error", [](Controller& c, int32_t k) { c.showErrorMessageWhileLeftRightSwipe(k); },
     &Controller::mFavoriteSwipeErrorView, &Controller::mSwipeErrorViewTimer, kSwipeErrorDelay, false,
     [](PL::View* v) { return dynamic_cast<NUIFavoriteSwipeErrorView*>(v)->mErrorType; }},
    {"favourite logo", [](Controller& c, int32_t) { c.showChannelLogosView(); }, &Controller::mChannelLogoView,
     &Controller::mChannelLogoViewTimer, kLogoDelay, true,
     [](PL::View* v) { return dynamic_cast<NUIChannelLogoView*>(v) ? -1 : -2; }},
};

TEST_F(ChannelOverlaysControllerTest, EachBoxShowsForItsDelayAndAReplacementRestartsIt) {
  for (const bool withRoot : {true, false}) {
    for (const BoxRow& row : kBoxes) {
      SCOPED_TRACE(std::string(row.name) + (withRoot ? " on the root" : " without a root"));
      m_overlays = std::make_unique<Controller>(m_navigator);
      if (!withRoot) m_navigator.root.Reset();
      Controller& c = *m_overlays;

      row.show(c, 1);
      const PL::Ref<PL::View> first = c.*row.box;
      ASSERT_TRUE(first);
      EXPECT_EQ(first->Superview(), m_navigator.root.Get());
      EXPECT_EQ(row.kind(first.Get()), row.name == std::string("favourite logo") ? -1 : 1);
      ASSERT_TRUE(c.*row.timer);
      EXPECT_DOUBLE_EQ((c.*row.timer)->Interval(), row.delay / 1000.0);
      // The other two boxes are not touched.
      for (const BoxRow& other : kBoxes)
        if (&other != &row) EXPECT_FALSE(c.*other.box) << other.name;

      Advance(milliseconds(row.delay - 500));
      row.show(c, 0);
      ASSERT_TRUE(c.*row.box);
      if (row.replaces) {
        EXPECT_NE((c.*row.box).Get(), first.Get());
        EXPECT_EQ(first->Superview(), nullptr);
        EXPECT_EQ((c.*row.box)->Superview(), m_navigator.root.Get());
      } else {
        EXPECT_EQ((c.*row.box).Get(), first.Get());
        EXPECT_EQ(row.kind((c.*row.box).Get()), 1);
      }
      // Past the first box's delay: a replacement runs on its own delay, the kept box is gone.
      Advance(milliseconds(800));
      EXPECT_EQ(static_cast<bool>(c.*row.box), row.replaces);
      EXPECT_EQ(static_cast<bool>(c.*row.timer), row.replaces);
      Advance(milliseconds(row.delay));
      EXPECT_FALSE(c.*row.box);
      EXPECT_FALSE(c.*row.timer);
      EXPECT_TRUE(m_navigator.root ? m_navigator.root->Subviews().empty() : true);

      m_navigator.root = PL::Make<PL::View>();
    }
  }
}

// A burst of shows at once leaves one box of each kind on the root and one timer each.
TEST_F(ChannelOverlaysControllerTest, ABurstLeavesOneBoxOfEachKind) {
  for (int i = 0; i < 50; ++i)
    for (const BoxRow& row : kBoxes) row.show(*m_overlays, i % 2);
  EXPECT_EQ(m_navigator.root->Subviews().size(), std::size(kBoxes));
  for (const BoxRow& row : kBoxes) EXPECT_TRUE(*m_overlays.*row.timer) << row.name;
  Advance(milliseconds(kLogoDelay + 100));
  EXPECT_TRUE(m_navigator.root->Subviews().empty());
}

// ---- The favourite's logo

TEST_F(ChannelOverlaysControllerTest, FavouriteLogoFromTheSelectedChannelCountedBehindBothGates) {
  struct Row {
    const char* json;
    bool counting, player;
    std::string image, text;
    std::vector<std::string> calls;
  } rows[] = {
      {R"({"callSign":"KTVA","stationNumber":"702","networkAffiliateId":1234})", true, true, "1234.png", "KTVA(702)",
       {"selected favourite", "favourite KTVA(702) x1", "count 1"}},
      // Without a number nothing is shown as text, and no name is counted; the logo still is.
      {R"({"callSign":"KTVB"})", true, true, ".png", "", {"selected favourite", "count 1"}},
      // A text affiliate id is read as a number.
      {R"({"stationNumber":"5.1","networkAffiliateId":"77"})", true, true, "77.png", "",
       {"selected favourite", "count 1"}},
      {R"({"callSign":"KTVA","stationNumber":"702"})", false, true, ".png", "KTVA(702)", {"selected favourite"}},
      {R"({"callSign":"KTVA","stationNumber":"702"})", true, false, ".png", "KTVA(702)", {"selected favourite"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    m_navigator.favourite = FavouriteChannel(r.json);
    m_navigator.counting = r.counting;
    m_navigator.player = r.player;
    m_navigator.calls.clear();
    m_overlays->showChannelLogosView();
    auto* logo = dynamic_cast<NUIChannelLogoView*>(m_overlays->mChannelLogoView.Get());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->mImageName, r.image);
    EXPECT_EQ(logo->mDisplayString, r.text);
    EXPECT_EQ(m_navigator.calls, r.calls);
  }
  // Without a selected favourite nothing happens: the shown logo and its timer stay.
  PL::Ref<PL::View> shown = m_overlays->mChannelLogoView;
  m_navigator.favourite.Reset();
  m_navigator.calls.clear();
  m_overlays->showChannelLogosView();
  EXPECT_EQ(m_overlays->mChannelLogoView.Get(), shown.Get());
  EXPECT_TRUE(m_overlays->mChannelLogoViewTimer);
  EXPECT_EQ(m_navigator.calls, std::vector<std::string>{"selected favourite"});
}

// ---- The channel change's completion

TEST_F(ChannelOverlaysControllerTest, ChannelChangeCompletionEndsQuietlyWithoutAStreamingDevice) {
  struct Row {
    int32_t result;
    int32_t main;
    std::vector<std::string> calls;
  } rows[] = {
      // A failure only hides the activity indicator, in any state.
      {4, EMainStateStreaming, {"indicator off"}},
      {-1, EMainStateHome, {"indicator off"}},
      // Success: the logo needs the streaming state and a connected device (none here).
      {0, EMainStateStreaming, {"device"}},
      {0, EMainStateHome, {"device"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.result);
    m_navigator.main = r.main;
    m_navigator.calls.clear();
    m_overlays->handleChannelChangeCompletedWithError(r.result);
    EXPECT_EQ(m_navigator.calls, r.calls);
    EXPECT_FALSE(m_overlays->mChannelLogoView);
    EXPECT_FALSE(m_overlays->mChannelLogoViewTimer);
  }
}

// ---- Lifetime

// A controller that goes with its three boxes shown stops their timers: nothing runs after it, and the
// boxes the root still holds stay as they were.
TEST_F(ChannelOverlaysControllerTest, NoTimerRunsAfterTheControllerWent) {
  for (const BoxRow& row : kBoxes) row.show(*m_overlays, 1);
  ASSERT_EQ(m_navigator.root->Subviews().size(), std::size(kBoxes));
  m_overlays.reset();
  m_navigator.calls.clear();
  Advance(milliseconds(kLogoDelay + 500));
  EXPECT_EQ(m_navigator.root->Subviews().size(), std::size(kBoxes));
  EXPECT_TRUE(m_navigator.calls.empty());
}

}  // namespace
}  // namespace Streaming_Test
