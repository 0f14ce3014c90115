// View switching on a real view manager and the headless view layer: the transition table in both
// landscape orientations, switches with and without an old view, alerts that stay on top, overlays over the
// video in and out, touches while an animation runs, and the completion step for each main state and
// sub-state with the follow-up calls it makes.
#include <algorithm>
#include <climits>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Settings/NUIEulaView.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIStreamingView.h"
#include "app/AppFixture.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace NUI_Test {
namespace {

using Kind = NUIViewTransitionSpec::Kind;
using VT = PL::ViewTransition;
using Type = PL::Transition::Type;
using Sub = PL::Transition::Subtype;

// ---- The tables (pure)

TEST(ViewTransitionTable, CodeAndOrientation) {
  struct Row {
    int32_t code;
    // The orientation turns most directions round: code 6 pushes from the top in landscape-right
    // and from the bottom in landscape-left.
    bool landscapeLeft;
    Kind kind;
    VT flip;  // ViewBlock rows
    Type type;
    Sub subtype;
    const char* key;
    const char* durationKey;  // "" for the fixed 0.1 s
  };
  // These are names under which the durations are looked up in the controller dictionary, not the
  // durations themselves.
  const char* flipD = kUIDurationVerticalFlip;
  const char* curlD = kUIDurationCurl;
  const char* slideD = kUIDurationSlideIn;
  const Kind B = Kind::ViewBlock, L = Kind::LayerTransition;
  // Codes 5 and 15 do not simply mirror. Code 5 is the quick fade in landscape-right but the
  // default push in landscape-left; code 15 flips in landscape-right and takes the default push in
  // landscape-left.
  const Row rows[] = {
      {0, false, B, VT::FlipFromLeft, Type::Push, Sub::None, "", flipD},
      {0, true, B, VT::FlipFromRight, Type::Push, Sub::None, "", flipD},
      {1, false, B, VT::FlipFromRight, Type::Push, Sub::None, "", flipD},
      {1, true, B, VT::FlipFromLeft, Type::Push, Sub::None, "", flipD},
      {2, false, B, VT::CurlUp, Type::Push, Sub::None, "", curlD},
      {2, true, B, VT::CurlDown, Type::Push, Sub::None, "", curlD},
      {3, false, B, VT::CurlDown, Type::Push, Sub::None, "", curlD},
      {3, true, B, VT::CurlUp, Type::Push, Sub::None, "", curlD},
      {4, false, L, VT::None, Type::Fade, Sub::None, "FadeInAnimation", kUIDurationFadeIn},
      {4, true, L, VT::None, Type::Fade, Sub::None, "FadeInAnimation", kUIDurationFadeIn},
      {5, false, L, VT::None, Type::Fade, Sub::None, "FadeInAnimationForStreamingViewOnly", ""},
      {5, true, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {6, false, L, VT::None, Type::Push, Sub::FromTop, "SlideAnimationFromRight", slideD},
      {6, true, L, VT::None, Type::Push, Sub::FromBottom, "SlideAnimationFromLeft", slideD},
      {7, false, L, VT::None, Type::Push, Sub::FromBottom, "SlideAnimationFromLeft", slideD},
      {7, true, L, VT::None, Type::Push, Sub::FromTop, "SlideAnimationFromRight", slideD},
      {8, false, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {8, true, L, VT::None, Type::Push, Sub::FromRight, "SlideAnimationFromTop", slideD},
      {9, false, L, VT::None, Type::Push, Sub::FromRight, "SlideAnimationFromTop", slideD},
      {9, true, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {15, false, B, VT::FlipFromRight, Type::Push, Sub::None, "", flipD},
      {15, true, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      // Codes outside the table, the overlay codes among them, take the default push in both orientations.
      {10, false, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {14, true, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {16, false, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {-1, true, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {INT_MIN, false, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
      {INT_MAX, true, L, VT::None, Type::Push, Sub::FromLeft, "SlideAnimationFromBottom", slideD},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.code) + (r.landscapeLeft ? " landscape-left" : " landscape-right"));
    const NUIViewTransitionSpec s = UIViewTransitionFor(r.code, r.landscapeLeft);
    // The kind decides which of the other fields mean anything, so a wrong kind ends the test
    // here.
    ASSERT_EQ(s.kind, r.kind);
    EXPECT_EQ(s.durationKey, r.durationKey);
    // For a view block the row's type, subtype and key are fillers; the loop goes on to the next
    // row before it would compare them.
    if (r.kind == Kind::ViewBlock) {
      EXPECT_EQ(s.viewTransition, r.flip);
      EXPECT_EQ(s.curve, PL::AnimationCurve::EaseInOut);
      continue;
    }
    EXPECT_EQ(s.type, r.type);
    EXPECT_EQ(s.animationKey, r.key);
    // A fade has no direction, so the subtype is compared for pushes only; the two also differ in
    // their timing curve.
    if (r.type == Type::Push) {
      EXPECT_EQ(s.subtype, r.subtype);
      EXPECT_EQ(s.timing, PL::TimingFunction::EaseInEaseOut);
    } else {
      EXPECT_EQ(s.timing, PL::TimingFunction::EaseIn);
    }
    // The one row with an empty duration key is code 5 in landscape-right, and it is the one that
    // takes its length from fixedDuration.
    if (r.durationKey[0] == 0) {
      EXPECT_EQ(s.fixedDuration, 0.1);
    }
  }
}

TEST(ViewTransitionTable, OverlayCodes) {
  struct Row {
    int32_t code;
    Type type;
    Sub subtype;
    const char* key;
    const char* durationKey;
  } rows[] = {
      {10, Type::Push, Sub::FromTop, "SlideAnimationFromBottomForStreaming", kUIDurationSlideInForStreaming},
      {11, Type::Push, Sub::FromBottom, "SlideAnimationFromTopForStreaming", kUIDurationSlideInForStreaming},
      {12, Type::Push, Sub::FromRight, "SlideAnimationFromRightForStreaming", kUIDurationSlideInForStreaming},
      {13, Type::Push, Sub::FromLeft, "SlideAnimationFromLeftForStreaming", kUIDurationSlideInForStreaming},
      {14, Type::Fade, Sub::None, "FadeAnimationForStreaming", kUIDurationFadeIn},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    // Overlay transitions take no orientation: the same code gives the same direction both ways
    // round.
    const auto s = UIStreamingOverlayTransitionFor(r.code);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, Kind::LayerTransition);
    EXPECT_EQ(s->type, r.type);
    EXPECT_EQ(s->subtype, r.subtype);
    EXPECT_EQ(s->animationKey, r.key);
    EXPECT_EQ(s->durationKey, r.durationKey);
    EXPECT_EQ(s->timing, PL::TimingFunction::EaseInEaseOut);
  }
  // 9 and 15 are the direct neighbours of the range 10 to 14. Codes 0, 4, 9 and 15 have rows in
  // the root view's table, yet they give no result here: unlike that table, this one has no
  // default.
  for (int32_t code : {INT_MIN, -1, 0, 4, 9, 15, 16, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(UIStreamingOverlayTransitionFor(code));
  }
}

// The flags of a streaming view that the completion step sets, and the calls that set them (as the rows
// below name them): "AnimationStopped" (the video may be drawn: mClearScreenAtStart),
// "setMDontShowControlBarAtStart:YES|NO", "setMAllTouchDisabled:YES|NO" and
// "hideBarViewAndSliderControlWithAnimation:YES|NO" (the bar's visibility).
struct StreamingFlags {
  bool animationStopped = false;
  bool dontShowBar = false;
  bool touchDisabled = false;
  bool barVisible = false;

  // The bar's visibility lives in the view's bar presenter, the other three flags in the view
  // itself.
  static StreamingFlags Of(const NUIStreamingView& v) {
    return {v.mClearScreenAtStart, v.mDontShowControlBarAtStart, v.mAllTouchDisabled, v.mBarPresenter->mIsBarVisible};
  }
  // Writes the fields directly and not through the setters, so that preparing a start state runs
  // none of the view's own reactions.
  void Put(NUIStreamingView& v) const {
    v.mClearScreenAtStart = animationStopped;
    v.mDontShowControlBarAtStart = dontShowBar;
    v.mAllTouchDisabled = touchDisabled;
    v.mBarPresenter->mIsBarVisible = barVisible;
  }
  // The length test comes first because size() - 4 would wrap round for a shorter text. A call
  // without an argument, such as "AnimationStopped", counts as not YES.
  static bool Yes(const std::string& call) { return call.size() > 4 && call.compare(call.size() - 4, 4, ":YES") == 0; }
  // Brings the flags to the state after the call. Calls are applied in the order of the row, so a
  // later one for the same flag wins. The hide call works the other way round: NO means that the
  // bar is visible.
  void Apply(const std::string& call) {
    if (call == "AnimationStopped") animationStopped = true;
    if (call.rfind("setMDontShowControlBarAtStart:", 0) == 0) dontShowBar = Yes(call);
    if (call.rfind("setMAllTouchDisabled:", 0) == 0) touchDisabled = Yes(call);
    if (call.rfind("hideBarViewAndSliderControlWithAnimation:", 0) == 0) barVisible = !Yes(call);
  }
  // Each flag that one of the calls sets flipped, so that the call shows.
  void Invert(const std::vector<std::string>& calls) {
    // Sets the opposite of what Apply would set: "setMAllTouchDisabled:NO" starts with touches
    // disabled. The flag that holds back the bar is left alone, since it is an input of the row
    // and the caller fills it in.
    for (const std::string& call : calls) {
      if (call == "AnimationStopped") animationStopped = false;
      if (call.rfind("setMAllTouchDisabled:", 0) == 0) touchDisabled = !Yes(call);
      if (call.rfind("hideBarViewAndSliderControlWithAnimation:", 0) == 0) barVisible = Yes(call);
    }
  }
  bool operator==(const StreamingFlags& o) const {
    return animationStopped == o.animationStopped && dontShowBar == o.dontShowBar &&
           touchDisabled == o.touchDisabled && barVisible == o.barVisible;
  }
};

// GoogleTest finds this function through the argument's namespace and uses it to print the flags
// by name when a comparison fails.
void PrintTo(const StreamingFlags& f, std::ostream* os) {
  *os << "{stopped " << f.animationStopped << ", dontShowBar " << f.dontShowBar << ", touchDisabled "
      << f.touchDisabled << ", barVisible " << f.barVisible << "}";
}

// ---- Switches on a real view manager

class ViewSwitchingTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ViewManagerInKeyWindow();
    // The switches of the start-up have to end before the state below is changed, or their
    // completion steps would run into the test.
    Settle();
    // The tests set main states directly, past the terms of use: the reachability tick, which starts the
    // engine once the main state has left "none", must not start it under them (the engine's ready report
    // would come from its own thread at any moment and lead to the first screen again).
    m_vm->mLifeCycle->m_bFirstTime = false;
    // The terms of use came up as the first screen; the tests start from an empty root view.
    if (m_vm->mEulaView) m_vm->mEulaView->RemoveFromSuperview();
    m_vm->mEulaView.Reset();
    // Calls recorded during the start-up do not belong to the test.
    m_vm->mSession.mRecordedCalls.clear();
    // The transition table depends on the orientation, so the tests begin from a known one.
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::LandscapeRight);
  }
  void TearDown() override {
    // The window gives up the view manager's controller before the view manager goes, and the
    // window itself goes after both. One test has already reset the view manager when this runs.
    if (m_window) m_window->SetRootViewController(nullptr);
    m_vm.Reset();
    m_window.Reset();
    AppTest::TearDown();
  }

  PL::View* Root() const { return m_vm->mViewController->GetView(); }
  // Runs main-loop time on until every switch animation (all shorter than a second) has ended.
  void Settle() {
    // Several steps instead of one long one, so that an animation started at the end of another
    // gets its time as well.
    for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));
  }
  // The key must be present in the controller dictionary, because the result of the search is used
  // without a check.
  double Duration(const char* key) const { return m_vm->mSession.mControllerDict.Find(key)->AsReal(); }
  // Makes a streaming screen on the root view in main state 18.
  NUIStreamingView* Streaming(int32_t sub) {
    auto s = PL::Make<NUIStreamingView>(m_vm.Get(), false);
    s->SetFrame(PL::Screen::Main().Bounds());
    // The view is put in place by hand and not by a switch, so neither an animation nor a
    // completion step is pending afterwards. The field keeps the view alive for the plain pointer
    // that is returned.
    m_vm->mStreamingView = s;
    Root()->AddSubview(s);
    m_vm->setMainState(EMainStateStreaming, sub, 0);
    return s.Get();
  }

};

TEST_F(ViewSwitchingTest, EveryCodeAnimatesTheRootViewAsItsRowSays) {
  // 12 and -7 have no row of their own in the root view's table and must animate as the default
  // push, although 12 is a valid overlay code.
  const int32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 12, -7};
  for (bool left : {false, true}) {
    PL::Application::Shared().ChangeStatusBarOrientation(left ? PL::Orientation::LandscapeLeft
                                                              : PL::Orientation::LandscapeRight);
    for (int32_t code : codes) {
      SCOPED_TRACE(std::to_string(code) + (left ? " landscape-left" : " landscape-right"));
      auto view = PL::Make<PL::View>(PL::Rect(0, 0, 480, 320));
      // Hidden on purpose: the switch itself has to make the new view visible.
      view->SetHidden(true);
      m_vm->switchToView(view.Get(), nullptr, code, false);
      // The expected values come from the table function, whose rows are checked above; what is
      // tested here is that the view layer really receives them.
      const NUIViewTransitionSpec s = UIViewTransitionFor(code, left);
      EXPECT_FALSE(view->IsHidden());
      EXPECT_EQ(view->Superview(), Root());
      EXPECT_FALSE(Root()->IsUserInteractionEnabled());
      if (s.kind == Kind::ViewBlock) {
        // It is the root view that animates, not the view being added: a flip or curl runs as a
        // view transition on it, while a fade or push is attached to its layer under the animation
        // key.
        EXPECT_EQ(Root()->RunningTransition(), s.viewTransition);
        EXPECT_EQ(Root()->RunningCurve(), PL::AnimationCurve::EaseInOut);
      } else {
        auto* t = dynamic_cast<PL::Transition*>(Root()->GetLayer()->AnimationForKey(s.animationKey));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetType(), s.type);
        EXPECT_EQ(t->GetSubtype(), s.type == Type::Push ? s.subtype : Sub::None);
        EXPECT_EQ(t->Timing(), s.timing);
        // An empty duration key stands for the fixed 0.1 seconds, so the dictionary must not be
        // asked for it.
        EXPECT_EQ(t->Duration(), s.durationKey.empty() ? 0.1 : Duration(s.durationKey.c_str()));
      }
      Settle();
      EXPECT_TRUE(Root()->IsUserInteractionEnabled());
      EXPECT_FALSE(Root()->IsAnimating());
      view->RemoveFromSuperview();
    }
  }
}

TEST_F(ViewSwitchingTest, TouchesAreOffWhileTheAnimationRuns) {
  // The view covers the whole screen area, so a touch at (100, 100) would land on it if touches
  // were on.
  auto button = PL::Make<PL::View>(PL::Rect(0, 0, 480, 320));
  // One flip, one fade and one push, so that both ways of animating turn touches off and on again.
  for (int32_t code : {0, 4, 8}) {
    SCOPED_TRACE(code);
    m_vm->switchToView(button.Get(), nullptr, code, false);
    EXPECT_NE(m_window->TouchDown(PL::Point(100, 100)).Get(), button.Get());
    m_window->TouchUp(PL::Point(100, 100));
    // Half the shortest duration later the animation still runs.
    Advance(std::chrono::milliseconds(200));
    EXPECT_NE(m_window->TouchDown(PL::Point(100, 100)).Get(), button.Get());
    m_window->TouchUp(PL::Point(100, 100));
    Settle();
    EXPECT_EQ(m_window->TouchDown(PL::Point(100, 100)).Get(), button.Get());
    m_window->TouchUp(PL::Point(100, 100));
  }
}

TEST_F(ViewSwitchingTest, OldViewReleasedOrKept) {
  struct Row {
    const char* name;
    int32_t code;
    bool retain;
  } rows[] = {{"flip, released", 0, false}, {"fade, released", 4, false}, {"push, kept", 8, true},
              {"curl, kept", 2, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_vm->mSettingsView = PL::Make<PL::View>();
    Root()->AddSubview(m_vm->mSettingsView);
    // A reference of the test's own keeps the old view alive after its release, so that its state
    // and its reference count can still be read.
    PL::Ref<PL::View> old = m_vm->mSettingsView;
    auto next = PL::Make<PL::View>();
    m_vm->mHelpView = next;
    // The old view is passed as the address of its field, because the switch has to empty that
    // field later, when the animation ends.
    m_vm->switchToView(next.Get(), &m_vm->mSettingsView, r.code, r.retain);
    // The old view leaves the root view at once; only the release of the field waits for the
    // animation.
    EXPECT_EQ(old->Superview(), nullptr);
    EXPECT_EQ(next->Superview(), Root());
    EXPECT_TRUE(m_vm->mSettingsView);  // until the animation ends
    Settle();
    EXPECT_EQ(static_cast<bool>(m_vm->mSettingsView), r.retain);
    // Kept, the field and the local reference make 2; released, the local reference alone makes 1.
    EXPECT_EQ(old->RetainCount(), r.retain ? 2 : 1);
    EXPECT_EQ(old->Superview(), nullptr);
    next->RemoveFromSuperview();
    m_vm->mHelpView.Reset();
  }
}

TEST_F(ViewSwitchingTest, NoOldViewOnlyAddsTheNewOne) {
  auto other = PL::Make<PL::View>();
  Root()->AddSubview(other);
  for (bool emptyField : {false, true}) {
    SCOPED_TRACE(emptyField ? "empty field" : "no field");
    auto next = PL::Make<PL::View>();
    // There are two ways to have no old view: no field at all, or a field that holds nothing. Both
    // must leave the unrelated view below the new one.
    if (emptyField)
      m_vm->switchToView(next.Get(), &m_vm->mDirectoryView, 1, false);
    else
      m_vm->switchToView(next.Get(), nullptr, 1, false);
    Settle();
    // The size has to be right before the elements are read by index.
    ASSERT_EQ(Root()->Subviews().size(), 2u);
    EXPECT_EQ(Root()->Subviews()[0].Get(), other.Get());
    EXPECT_EQ(Root()->Subviews()[1].Get(), next.Get());
    next->RemoveFromSuperview();
  }
  // No new view: the old one only leaves.
  m_vm->mSettingsView = other;
  // The fade still runs without a new view, and its end still empties the old view's field.
  m_vm->switchToView(nullptr, &m_vm->mSettingsView, 4, false);
  Settle();
  EXPECT_TRUE(Root()->Subviews().empty());
  EXPECT_FALSE(m_vm->mSettingsView);
}

TEST_F(ViewSwitchingTest, PersistentAlertStaysOnTopAndAutoDismissAlertGoes) {
  auto below = PL::Make<PL::View>();
  Root()->AddSubview(below);
  auto kick = PL::Make<PL::View>();  // a take-over dialog stays on top as well
  // This type is local to the test, so the view manager can recognise it by its class name alone.
  struct KickView : PL::View {
    std::string ClassName() const override { return "NUIKickUserView"; }
  };
  auto kickDialog = PL::Make<KickView>();
  auto persistent = PL::Make<NUICustomAlertView>(std::string("Title"), std::string("Message"), nullptr,
                                                 std::string("OK"), std::nullopt);
  auto autoDismiss = PL::Make<NUICustomAlertView>(std::string("Title"), std::string("Later"), nullptr,
                                                  std::nullopt, std::nullopt);
  // This flag is what separates the two alerts: without it an alert stays across the switch, with
  // it the alert is removed.
  autoDismiss->setMAutoDismiss(true);
  // The order matters: the take-over dialog lies lowest of the dialogs that stay, so the new view
  // has to go below it and not just below the alert.
  Root()->AddSubview(kickDialog);
  Root()->AddSubview(persistent);
  Root()->AddSubview(autoDismiss);

  m_vm->mSettingsView = below;
  auto next = PL::Make<PL::View>();
  m_vm->switchToView(next.Get(), &m_vm->mSettingsView, 4, false);
  // Below the lowest of the dialogs that stay; the auto-dismiss alert is gone at once.
  ASSERT_EQ(Root()->Subviews().size(), 3u);
  EXPECT_EQ(Root()->Subviews()[0].Get(), next.Get());
  EXPECT_EQ(Root()->Subviews()[1].Get(), kickDialog.Get());
  EXPECT_EQ(Root()->Subviews()[2].Get(), persistent.Get());
  EXPECT_EQ(autoDismiss->Superview(), nullptr);
  Settle();
  // The end of the animation neither removes a dialog nor brings back the old view.
  EXPECT_EQ(Root()->Subviews().size(), 3u);

  // With only the persistent alert left, a flip puts the next view just below it.
  kickDialog->RemoveFromSuperview();
  // The view that came in last now plays the old view, held by the field that the next switch
  // empties.
  m_vm->mHelpView = next;
  auto third = PL::Make<PL::View>();
  m_vm->switchToView(third.Get(), &m_vm->mHelpView, 0, false);
  Settle();
  ASSERT_EQ(Root()->Subviews().size(), 2u);
  EXPECT_EQ(Root()->Subviews()[0].Get(), third.Get());
  EXPECT_EQ(Root()->Subviews()[1].Get(), persistent.Get());
  (void)kick;
}

TEST_F(ViewSwitchingTest, MissingDurationsEndOnTheNextTurn) {
  // With an empty dictionary no duration key finds a value. The codes below cover a flip, a curl,
  // a fade and a push, and code 15, which flips in this orientation.
  m_vm->mSession.mControllerDict = PL::Value(PL::Value::DictType{});
  for (int32_t code : {0, 2, 4, 6, 15}) {
    SCOPED_TRACE(code);
    auto next = PL::Make<PL::View>();
    m_vm->switchToView(next.Get(), nullptr, code, false);
    // Even without a duration the end is not run inside the call: touches are off when it returns
    // and come back once the main loop has run.
    EXPECT_FALSE(Root()->IsUserInteractionEnabled());
    Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(Root()->IsUserInteractionEnabled());
    next->RemoveFromSuperview();
  }
}

// ---- Overlays

TEST_F(ViewSwitchingTest, OverlayInAndOut) {
  NUIStreamingView* streaming = Streaming(EStreamingSubStateOptionsBar);
  for (bool retain : {false, true}) {
    SCOPED_TRACE(retain ? "kept" : "released");
    auto overlay = PL::Make<PL::View>(PL::Rect(0, 0, 100, 100));
    overlay->SetHidden(true);
    // Showing takes the view itself, but removing takes the address of the field, so the field has
    // to hold the overlay beforehand.
    m_vm->mOptions->mOptionsView = overlay;
    m_vm->switchtoStreamingSubView(overlay.Get(), EViewTransitionStreamingSlideFromRight);
    EXPECT_FALSE(overlay->IsHidden());
    // An overlay belongs to the streaming view and not to the root view.
    EXPECT_EQ(overlay->Superview(), streaming);
    // Here the overlay's own layer carries the animation, unlike a switch, which animates the root
    // view.
    EXPECT_TRUE(overlay->GetLayer()->AnimationForKey("SlideAnimationFromRightForStreaming"));
    // Touches are still turned off for the whole root view, not just for the overlay.
    EXPECT_FALSE(Root()->IsUserInteractionEnabled());
    Settle();
    EXPECT_TRUE(Root()->IsUserInteractionEnabled());

    m_vm->removeStreamingSubView(&m_vm->mOptions->mOptionsView, EViewTransitionStreamingFade, retain);
    // The overlay is hidden at once but stays in the streaming view, so that its layer can still
    // carry the fade; it is taken out when the fade ends.
    EXPECT_TRUE(overlay->IsHidden());
    EXPECT_EQ(overlay->Superview(), streaming);  // until the fade ends
    EXPECT_TRUE(overlay->GetLayer()->AnimationForKey("FadeAnimationForStreaming"));
    EXPECT_FALSE(Root()->IsUserInteractionEnabled());
    Settle();
    EXPECT_TRUE(Root()->IsUserInteractionEnabled());
    EXPECT_EQ(overlay->Superview(), nullptr);
    // A kept overlay stays hidden, which is why showing one has to unhide it first.
    EXPECT_TRUE(overlay->IsHidden());
    EXPECT_EQ(static_cast<bool>(m_vm->mOptions->mOptionsView), retain);
    // Kept, the field holds the second reference beside the local one.
    EXPECT_EQ(overlay->RetainCount(), retain ? 2 : 1);
    m_vm->mOptions->mOptionsView.Reset();
  }
}

TEST_F(ViewSwitchingTest, OverlayWithoutViewStartsNothing) {
  Streaming(EStreamingSubStateOptionsBar);
  // The three calls are a null view, a field that holds nothing and no field at all. None of them
  // starts an animation, so none may turn touches off: there would be no animation end to turn
  // them on again.
  m_vm->switchtoStreamingSubView(nullptr, 13);
  m_vm->removeStreamingSubView(&m_vm->mOptions->mOptionsView, 12, false);
  m_vm->removeStreamingSubView(nullptr, 12, false);
  EXPECT_TRUE(Root()->IsUserInteractionEnabled());
}

TEST_F(ViewSwitchingTest, OverlayCodesOutsideTheirRangeAreProgrammingErrors) {
  // The threadsafe style starts the test program afresh for the dying statement instead of going
  // on in a forked copy, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NUIStreamingView* streaming = Streaming(EStreamingSubStateOptionsBar);
  auto overlay = PL::Make<PL::View>();
  // In a debug build the statement has to die with this message, and it does so in a child
  // process, so the state here stays as it was. In a release build it simply runs.
  EXPECT_DEBUG_DEATH(m_vm->switchtoStreamingSubView(overlay.Get(), 9), "switchtoStreamingSubView not handled");
  m_vm->mOptions->mOptionsView = overlay;
  EXPECT_DEBUG_DEATH(m_vm->removeStreamingSubView(&m_vm->mOptions->mOptionsView, 15, false),
                     "removeStreamingSubView not handled");
#ifdef NDEBUG
  // A release build logs and ignores them: nothing was added, hidden or switched off.
  for (int32_t code : {INT_MIN, -1, 0, 9, 15, INT_MAX}) {
    SCOPED_TRACE(code);
    m_vm->switchtoStreamingSubView(overlay.Get(), code);
    m_vm->removeStreamingSubView(&m_vm->mOptions->mOptionsView, code, false);
  }
  EXPECT_EQ(overlay->Superview(), nullptr);
  EXPECT_FALSE(overlay->IsHidden());
  EXPECT_TRUE(overlay->GetLayer()->Animations().empty());
  EXPECT_TRUE(Root()->IsUserInteractionEnabled());
  EXPECT_TRUE(m_vm->mOptions->mOptionsView);
#endif
  (void)streaming;
}

// ---- The completion step

TEST_F(ViewSwitchingTest, CompletionStepByMainState) {
  // The connection and the login run for real: a connection to a device row that does not exist ends on the
  // home screen; a login without an account session ends on the login screen.
  struct Row {
    const char* name;
    int32_t main;
    // Types 0 and 3 go on to the real connection, which fails and ends on the home screen; with
    // type 4 the step leaves the main state at connecting.
    int32_t connectType;
    // In the background the step starts neither the connection nor the login, so the main state
    // stays as it was.
    bool background;
    int32_t mainAfter;
  } rows[] = {
      {"connecting", EMainStateConnecting, 0, false, EMainStateHome},
      {"connecting, connect type 3", EMainStateConnecting, 3, false, EMainStateHome},
      {"connecting, connect type 4", EMainStateConnecting, 4, false, EMainStateConnecting},
      {"logging in", EMainStateLoggingIn, 0, false, EMainStateLoginScreen},
      {"logging in, in the background", EMainStateLoggingIn, 0, true, EMainStateLoggingIn},
      {"connecting, in the background", EMainStateConnecting, 0, true, EMainStateConnecting},
      {"home", EMainStateHome, 0, false, EMainStateHome},
      {"directory", EMainStateDirectory, 0, false, EMainStateDirectory},
      {"nothing yet", EMainStateNone, 0, false, EMainStateNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_vm->mDirectory->mTACTavraBoxItemsArray.assign(1, PL::Make<NUITavraBoxItem>());
    // The state is set before the switch because the completion step reads it when the animation
    // ends.
    m_vm->setMainState(r.main, 0, 0);
    m_vm->mSession.mConnectType = r.connectType;
    m_vm->mLifeCycle->m_bAppIsInBackGround = r.background;
    m_vm->mTACLoginView = PL::Make<PL::View>();
    Root()->AddSubview(m_vm->mTACLoginView);
    PL::Ref<PL::View> old = m_vm->mTACLoginView;
    auto connect = PL::Make<PL::View>();
    m_vm->switchToView(connect.Get(), &m_vm->mTACLoginView, 0, false);
    // The switch itself must not move the main state on; that is left to the completion step.
    EXPECT_EQ(m_vm->mStage->mMainState, r.main);  // nothing before the animation ends
    Settle();
    EXPECT_EQ(m_vm->mStage->mMainState, r.mainAfter);
    // Compared with the old view and not with empty, because a row that ends on the login screen
    // may have put a new view into this field.
    EXPECT_NE(m_vm->mTACLoginView.Get(), old.Get());  // released in the background too
    EXPECT_EQ(old->RetainCount(), 1);
    connect->RemoveFromSuperview();
    // A failed connection or login may leave alerts and screens behind; they must not reach the
    // next row.
    PL::AlertView::ClearVisible();
    // The loop runs over a copy, since removing a view changes the list it would be walking
    // through.
    for (const auto& v : std::vector<PL::Ref<PL::View>>(Root()->Subviews())) v->RemoveFromSuperview();
    Settle();
  }
  // The last background row is not the last row, but the flag is put back here whatever the order
  // of the rows.
  m_vm->mLifeCycle->m_bAppIsInBackGround = false;
}

TEST_F(ViewSwitchingTest, CompletionStepWhileStreaming) {
  struct Row {
    const char* name;
    int32_t sub;
    // The gesture tips come up when they have not been shown before and the stream mode is 1. The
    // first row meets both conditions and moves on to sub-state 7; the next two each miss one and
    // stay at 1.
    bool gestureShown;
    int32_t possibleStreamMode;
    bool dontShowBar;
    // The D-pad opens at the start only if it was asked for and the remote bar data also has a
    // D-pad tab. With both the sub-state becomes 5; without the tab the control bar is shown as
    // usual.
    bool showDPad;
    bool dpadTab;
    // In the row that sets this, no call releases the held-back bar, so the flag that holds it
    // back has to stay set.
    bool showFSV;
    int32_t subAfter;
    std::vector<std::string> streamingCalls;
    const char* overlayClass;  // the overlay now over the video, or ""
  } rows[] = {
      {"video: gesture tips", 1, false, 1, true, false, false, false, 7,
       {"AnimationStopped", "setMDontShowControlBarAtStart:NO"}, "NUIGestureView"},
      {"video: tips already shown", 1, true, 1, false, false, false, false, 1,
       {"AnimationStopped", "setMAllTouchDisabled:NO", "hideBarViewAndSliderControlWithAnimation:NO"}, ""},
      {"video: tips not offered without high quality", 1, false, 0, false, false, false, false, 1,
       {"AnimationStopped", "setMAllTouchDisabled:NO", "hideBarViewAndSliderControlWithAnimation:NO"}, ""},
      {"video: D-pad at start", 1, true, 0, true, true, true, false, 5,
       {"AnimationStopped", "hideBarViewAndSliderControlWithAnimation:YES", "setMAllTouchDisabled:YES",
        "setMDontShowControlBarAtStart:NO"},
       "NUIRemoteBarView"},
      {"video: D-pad asked but no D-pad tab", 1, true, 0, false, true, false, false, 1,
       {"AnimationStopped", "setMAllTouchDisabled:NO", "hideBarViewAndSliderControlWithAnimation:NO"}, ""},
      {"video: bar held back at start", 1, true, 0, true, false, false, false, 1,
       {"AnimationStopped", "setMAllTouchDisabled:NO", "setMDontShowControlBarAtStart:NO"}, ""},
      {"video: from the sharing view", 1, true, 0, true, false, false, true, 1,
       {"AnimationStopped", "setMAllTouchDisabled:NO"}, ""},
      {"favourites", 4, true, 0, false, false, false, false, 4, {}, "NUIFavoriteView"},
      {"listen-only", 6, true, 0, false, false, false, false, 6, {"setMAllTouchDisabled:YES"}, "NUIListenOnlyView"},
      {"guide over the video", 8, true, 0, false, false, false, false, 8, {"setMAllTouchDisabled:YES"}, ""},
      {"guide favourites", 9, true, 0, false, false, false, false, 9, {}, "EPGView"},
      {"inputs", 2, true, 0, false, false, false, false, 2, {}, ""},
      {"options bar", 3, true, 0, false, false, false, false, 3, {}, ""},
      {"remote bar", 5, true, 0, false, false, false, false, 5, {}, ""},
      {"gesture tips", 7, true, 0, false, false, false, false, 7, {}, ""},
      {"quality switch", 10, true, 0, false, false, false, false, 10, {}, ""},
  };
  // A plain view that reports the guide's class name, because the rows compare overlays by class
  // name.
  struct EPGView : PL::View {
    std::string ClassName() const override { return "EPGView"; }
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Hidden at the start of each row, so that the two guide rows can show that the step brings
    // the status bar back.
    PL::Application::Shared().SetStatusBarHidden(true, false);
    m_vm->mSession.mRecordedCalls.clear();
    m_vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = r.gestureShown;
    m_vm->mSession.mPossibleStreamMode = r.possibleStreamMode;
    m_vm->mSession.mShowDPadDuringStreamStart = r.showDPad;
    // New data for each row, so that the D-pad tab of an earlier row does not carry over.
    auto data = PL::Make<NUIRemoteBarData>();
    data->mShowDPadTab = r.dpadTab;
    m_vm->mRemote->mRemoteBarData = data;
    m_vm->mSession.mShowFSV = r.showFSV;
    // The favourites view has to exist beforehand: the favourites row puts it over the video, and
    // the listen-only view takes it over.
    m_vm->mFavorites->createFavoriteView();
    m_vm->mEPGView = PL::Make<EPGView>();
    // Emptied so that the listen-only row has to build its own view and not find one from before.
    m_vm->mListenOnlyView.Reset();
    m_vm->mSession.mListenOnlyViewType = 1;

    // The connect screen makes way for the streaming screen with the quick fade.
    m_vm->mConnectView.Reset();
    m_vm->mNonStreamingView = PL::Make<PL::View>();
    Root()->AddSubview(m_vm->mNonStreamingView);
    auto streaming = PL::Make<NUIStreamingView>(m_vm.Get(), false);
    streaming->SetFrame(PL::Screen::Main().Bounds());
    streaming->setMDontShowControlBarAtStart(r.dontShowBar);
    // What the completion step does to the streaming view, read from the view: each flag the row's calls
    // set starts at the other value; a flag no call sets keeps its value.
    StreamingFlags expected = StreamingFlags::Of(*streaming);
    for (const std::string& call : r.streamingCalls) expected.Apply(call);
    // For the D-pad row the expected end is stopped, touches disabled, bar hidden and not held
    // back. The start is then not stopped, touches enabled and bar visible, so a call that was
    // left out shows as a difference.
    StreamingFlags start = expected;
    start.Invert(r.streamingCalls);
    // Taken from the row because the step reads this flag to decide about the bar; flipping it
    // would test another case.
    start.dontShowBar = r.dontShowBar;
    start.Put(*streaming);
    // The streaming view has subviews of its own. They are noted now, so that whatever is added
    // later can be told apart as an overlay.
    std::vector<PL::View*> own;
    for (const PL::Ref<PL::View>& v : streaming->Subviews()) own.push_back(v.Get());
    m_vm->mStreamingView = streaming;
    m_vm->setMainState(EMainStateStreaming, r.sub, 0);
    // The step runs at the end of this fade, during Settle, and finds the streaming view and the
    // sub-state set above.
    m_vm->switchToView(streaming.Get(), &m_vm->mNonStreamingView, EViewTransitionFadeInStreamingViewOnly, false);
    Settle();

    EXPECT_FALSE(m_vm->mNonStreamingView);
    EXPECT_EQ(m_vm->mStage->mSubState, r.subAfter);
    // The view shows its bar by itself once it is in the window (unless held back): the bar is compared only
    // where the step hides or shows it.
    const StreamingFlags now = StreamingFlags::Of(*streaming);
    // In a row without a hide or show call the actual value is taken over as expected, which
    // leaves the bar out of the comparison.
    if (std::none_of(r.streamingCalls.begin(), r.streamingCalls.end(), [](const std::string& c) {
          return c.rfind("hideBarViewAndSliderControlWithAnimation:", 0) == 0;
        }))
      expected.barVisible = now.barVisible;
    EXPECT_EQ(now, expected);
    std::vector<std::string> overlays;
    for (const PL::Ref<PL::View>& v : streaming->Subviews())
      if (std::find(own.begin(), own.end(), v.Get()) == own.end()) overlays.push_back(v->ClassName());
    if (r.overlayClass[0])
      EXPECT_EQ(overlays, std::vector<std::string>{r.overlayClass});
    else
      EXPECT_TRUE(overlays.empty());
    EXPECT_TRUE(Root()->IsUserInteractionEnabled());
    // For these two sub-states the status bar, hidden above, has to be visible again.
    if (r.sub == 8 || r.sub == 9) {
      EXPECT_FALSE(PL::Application::Shared().IsStatusBarHidden());
    }
    if (r.sub == 1 && r.subAfter == 7) {
      ASSERT_TRUE(m_vm->mGestureView);
      EXPECT_EQ(static_cast<NUIGestureView*>(m_vm->mGestureView.Get())->mProtocolObject, m_vm.Get());
      EXPECT_FALSE(m_vm->mOverlays->m_bFromChangeQualityView);
    }
    // The row that starts in sub-state 5 is left out: there the step opens nothing, so there is no
    // bar to look at.
    if (r.subAfter == 5 && r.sub == 1) {
      auto* bar = dynamic_cast<NUIRemoteBarView*>(m_vm->mBars->mRemoteBarView.Get());
      ASSERT_TRUE(bar);
      EXPECT_EQ(bar->mTab, 1);
      EXPECT_FALSE(m_vm->mSession.mShowDPadDuringStreamStart);
    }
    // The request counts once: it is cleared even in the row without a D-pad tab, so it cannot
    // open the bar at a later start.
    if (r.showDPad) {
      EXPECT_FALSE(m_vm->mSession.mShowDPadDuringStreamStart);
    }
    // This request is used up by the step in the same way.
    if (r.showFSV) {
      EXPECT_FALSE(m_vm->mSession.mShowFSV);
    }
    if (r.sub == 6) {
      auto* listen = dynamic_cast<NUIListenOnlyView*>(m_vm->mListenOnlyView.Get());
      ASSERT_TRUE(listen);
      EXPECT_TRUE(listen->isBackButtonDimmed());
      // The listen-only view does not make a list of its own but uses the view manager's
      // favourites view, with the edit button hidden.
      EXPECT_EQ(listen->favoriteView(), m_vm->mFavoriteView.Get());
      EXPECT_TRUE(static_cast<NUIFavoriteView*>(m_vm->mFavoriteView.Get())->isEditButtonHidden());
      auto* indicator = dynamic_cast<PL::ActivityIndicatorView*>(m_vm->mActivityIndicatorView.Get());
      ASSERT_TRUE(indicator);
      EXPECT_TRUE(indicator->IsAnimating());
      // The indicator sits on the root view, so removing the streaming view below would not take
      // it away; it is switched off explicitly.
      EXPECT_EQ(indicator->Superview(), Root());
      m_vm->showAcitivityIndicator(false);
    }
    streaming->RemoveFromSuperview();
    m_vm->mStreamingView.Reset();
    // Emptied so that the checks of the next row cannot pass on a view left from this one.
    m_vm->mGestureView.Reset();
    m_vm->mBars->mRemoteBarView.Reset();
  }
}

TEST_F(ViewSwitchingTest, OverlayAlreadyShownIsNotShownAgain) {
  NUIStreamingView* streaming = Streaming(EStreamingSubStateFavorites);
  m_vm->mFavorites->createFavoriteView();
  streaming->AddSubview(m_vm->mFavoriteView);
  // The step is called directly, without a switch before it, so an animation found afterwards
  // could only come from showing the overlay again.
  m_vm->doNextStepAfterViewSwitchAnimation();
  EXPECT_TRUE(m_vm->mFavoriteView->GetLayer()->Animations().empty());
  EXPECT_TRUE(Root()->IsUserInteractionEnabled());

  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateListenOnly, 0);
  m_vm->mListenOnlyView = PL::Make<NUIListenOnlyView>(m_vm.Get(), 0, nullptr);
  streaming->AddSubview(m_vm->mListenOnlyView);
  // Showing the listen-only view for the first time disables touches and starts the indicator.
  // With the view already over the video neither may happen, so the flags are compared with their
  // state before the call.
  const StreamingFlags before = StreamingFlags::Of(*streaming);
  m_vm->doNextStepAfterViewSwitchAnimation();
  EXPECT_EQ(StreamingFlags::Of(*streaming), before);
  EXPECT_FALSE(m_vm->mActivityIndicatorView);
}

TEST_F(ViewSwitchingTest, ViewManagerGoneWhileASwitchRuns) {
  auto next = PL::Make<PL::View>();
  // Two switches overlap on purpose: the fade ends through the layer animation and the flip
  // through the view transition, so both kinds of ending are still pending when the view manager
  // goes.
  m_vm->switchToView(next.Get(), nullptr, 4, false);
  m_vm->switchToView(next.Get(), nullptr, 0, false);
  // The window lets go of the controller first, as in TearDown, before the view manager is
  // released.
  m_window->SetRootViewController(nullptr);
  m_vm.Reset();
  Settle();  // the ends of both animations find no view manager and do nothing
}

}  // namespace
}  // namespace NUI_Test
