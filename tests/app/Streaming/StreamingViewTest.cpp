// The streaming view in a window on the manual clock: drags, taps and double taps become view commands
// 47-52, the bar fades in and out and hides itself after 5 s, a bar button's command follows its fade, the
// touch-disabling flags, and the three labels.
#include <fstream>
#include <iterator>

#include "Common/UIText.h"
#include "Streaming/NUIStreamingView.h"
#include "app/Streaming/StreamingFixture.h"
#include "fakes/PeerProcess.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;

class StreamingView : public StreamingTest {
 protected:
  // The view in the window, its bar shown as at first appearance (or hidden and faded out).
  NUIStreamingView* Show(bool barHidden) {
    PL::View* root = ShowRootWindow();
    m_view = PL::Make<NUIStreamingView>(&m_commands, false);
    root->AddSubview(m_view.Get());
    EXPECT_TRUE(m_view->mBarPresenter->mIsBarVisible);
    if (barHidden) {
      m_view->hideBarViewAndSliderControlWithAnimation(true);
      Advance(400ms);
      EXPECT_FALSE(m_view->mBarPresenter->mIsBarVisible);
      EXPECT_TRUE(m_view->IsUserInteractionEnabled());
    }
    return m_view.Get();
  }
  void Drag(PL::Point from, PL::Point to) {
    GetWindow()->TouchDown(from, 0);
    GetWindow()->TouchMove({(from.x + to.x) / 2, (from.y + to.y) / 2});
    GetWindow()->TouchMove(to);
    GetWindow()->TouchUp(to);
  }
  void Tap(PL::Point p, int32_t count = 1) {
    GetWindow()->TouchDown(p, count);
    GetWindow()->TouchUp(p);
  }
  void TearDown() override {
    m_view.Reset();
    StreamingTest::TearDown();
  }
  PL::Ref<NUIStreamingView> m_view;
};

struct SwipeCase {
  double dx, dy;
  int32_t command;  // 0: none
};

TEST_F(StreamingView, DragsBecomeSwipeCommandsWhileTheBarIsHidden) {
  const SwipeCase cases[] = {
      {50, 0, EStreamingViewSwipeRightCmd},   {-50, 0, EStreamingViewSwipeLeftCmd},
      {0, -40, EStreamingViewSwipeUpCmd},     {0, 40, EStreamingViewSwipeDownCmd},
      {50, 120, EStreamingViewSwipeDownCmd},  // too tall for a horizontal swipe, so vertical
      {90, 35, EStreamingViewSwipeRightCmd},  {-90, -35, EStreamingViewSwipeLeftCmd},
      {40, 100, EStreamingViewSwipeRightCmd}, {-80, 30, EStreamingViewSwipeLeftCmd},
      {39, 29, 0},                            {100, 120, 0},
      {81, -30, EStreamingViewSwipeRightCmd}, {0, 29, 0},
  };
  Show(true);
  for (const SwipeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    m_commands.commands.clear();
    Drag({240, 120}, {240 + c.dx, 120 + c.dy});
    Advance(1s);
    if (c.command) {
      EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{c.command});
    } else {
      EXPECT_TRUE(m_commands.commands.empty());
    }
  }
  // The last move decides: out and back again is no swipe.
  m_commands.commands.clear();
  GetWindow()->TouchDown({240, 120}, 0);
  GetWindow()->TouchMove({300, 120});
  GetWindow()->TouchMove({245, 122});
  GetWindow()->TouchUp({245, 122});
  EXPECT_TRUE(m_commands.commands.empty());
}

TEST_F(StreamingView, DragsWhileTheBarIsShownOrDuringAnInputChangeSendNothing) {
  NUIStreamingView* v = Show(false);
  Drag({240, 120}, {300, 120});
  EXPECT_TRUE(m_commands.commands.empty());
  v->hideBarViewAndSliderControlWithAnimation(true);
  Advance(400ms);
  v->disableButtonAndSwipeGesture(true);
  Drag({240, 120}, {300, 120});
  Drag({240, 120}, {240, 60});
  EXPECT_TRUE(m_commands.commands.empty());
  // Every button is off but the remote button, which keeps its state.
  for (const auto& b : v->mBarView->mButtons) {
    if (b->Tag() != EStreamingBarRemoteCmd) {
      EXPECT_FALSE(b->IsEnabled()) << b->Tag();
    }
  }
  v->disableButtonAndSwipeGesture(false);
  Drag({240, 120}, {300, 120});
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EStreamingViewSwipeRightCmd});
}

TEST_F(StreamingView, ATapSendsItsCommandAfterAFifthOfASecondAndTogglesTheBar) {
  NUIStreamingView* v = Show(true);
  Tap({240, 120});
  Advance(190ms);
  EXPECT_TRUE(m_commands.commands.empty());
  Advance(20ms);
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EStreamingViewTapCmd});
  EXPECT_TRUE(v->mBarPresenter->mIsBarVisible);
  EXPECT_FALSE(v->mBarView->IsHidden());
  EXPECT_FALSE(PL::Application::Shared().IsStatusBarHidden());
  Advance(400ms);
  Tap({240, 120});
  Advance(250ms);
  EXPECT_EQ(m_commands.Numbers(), (std::vector<int32_t>{EStreamingViewTapCmd, EStreamingViewTapCmd}));
  EXPECT_FALSE(v->mBarPresenter->mIsBarVisible);
  EXPECT_TRUE(v->mBarView->IsHidden());
  EXPECT_TRUE(PL::Application::Shared().IsStatusBarHidden());
  // The fade: the view takes no touches until it ends.
  EXPECT_FALSE(v->IsUserInteractionEnabled());
  ASSERT_NE(v->mBarView->GetLayer()->AnimationForKey(NUIStreamingView::kFadeAnimationKey), nullptr);
  EXPECT_DOUBLE_EQ(v->mBarView->GetLayer()->AnimationForKey(NUIStreamingView::kFadeAnimationKey)->Duration(), 0.3);
  Advance(400ms);
  EXPECT_TRUE(v->IsUserInteractionEnabled());
}

TEST_F(StreamingView, ADoubleTapSendsItsCommandOnlyWhileTheBarIsHidden) {
  Show(true);
  Tap({240, 120}, 1);
  Advance(100ms);
  Tap({240, 120}, 2);
  Advance(1s);
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EStreamingViewDoubleTapCmd});

  m_commands.commands.clear();
  m_view->hideBarViewAndSliderControlWithAnimation(false);
  Advance(400ms);
  Tap({240, 120}, 1);
  Tap({240, 120}, 2);
  Advance(1s);
  EXPECT_TRUE(m_commands.commands.empty());
}

TEST_F(StreamingView, ABarButtonsCommandFollowsTheFade) {
  NUIStreamingView* v = Show(false);
  for (int32_t tag : {EStreamingBarRemoteCmd, EStreamingBarOptionsCmd, EStreamingBarVideoQualityCmd}) {
    SCOPED_TRACE(tag);
    m_commands.commands.clear();
    if (!v->mBarPresenter->mIsBarVisible) {
      v->hideBarViewAndSliderControlWithAnimation(false);
      Advance(400ms);
    }
    v->mBarView->ButtonWithTag(tag)->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_FALSE(v->mBarPresenter->mIsBarVisible);
    Advance(290ms);
    EXPECT_TRUE(m_commands.commands.empty());
    Advance(20ms);
    EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{tag});
    EXPECT_FALSE(v->mBarPresenter->mButtonPressed);
    EXPECT_EQ(v->mBarPresenter->mBarViewTimer.Get(), nullptr);
    EXPECT_TRUE(PL::Application::Shared().IsStatusBarHidden());
  }
}

TEST_F(StreamingView, TheBarHidesItselfFiveSecondsAfterItsLastUse) {
  NUIStreamingView* v = Show(false);
  Advance(4900ms);
  EXPECT_TRUE(v->mBarPresenter->mIsBarVisible);
  v->mBarPresenter->volumeChanged();  // use of the bar starts the five seconds again
  Advance(4900ms);
  EXPECT_TRUE(v->mBarPresenter->mIsBarVisible);
  Advance(200ms);
  EXPECT_FALSE(v->mBarPresenter->mIsBarVisible);
  EXPECT_TRUE(v->mBarView->mSliderHidden);
  EXPECT_TRUE(m_commands.commands.empty());
  // Shown again by a tap once the fade is over: the timer runs again after the fade in.
  Advance(400ms);
  Tap({240, 120});
  Advance(600ms);
  EXPECT_TRUE(v->mBarPresenter->mIsBarVisible);
  Advance(5s);
  EXPECT_FALSE(v->mBarPresenter->mIsBarVisible);
}

TEST_F(StreamingView, TheBarStaysHiddenAtFirstWhenAsked) {
  PL::View* root = ShowRootWindow();
  m_view = PL::Make<NUIStreamingView>(&m_commands, false);
  m_view->mDontShowControlBarAtStart = true;
  root->AddSubview(m_view.Get());
  EXPECT_FALSE(m_view->mBarPresenter->mIsBarVisible);
  EXPECT_TRUE(m_view->mBarView->IsHidden());
  Advance(10s);
  EXPECT_TRUE(m_commands.commands.empty());
}

TEST_F(StreamingView, EveryTouchIsIgnoredDuringAQualitySwitch) {
  NUIStreamingView* v = Show(true);
  v->mAllTouchDisabled = true;
  Tap({240, 120});
  Tap({240, 120}, 2);
  Drag({240, 120}, {300, 120});
  Advance(1s);
  EXPECT_TRUE(m_commands.commands.empty());
  EXPECT_FALSE(v->mBarPresenter->mIsBarVisible);
}

TEST_F(StreamingView, TheLoginStateReachesTheBarOnlyWhenItChanges) {
  NUIStreamingView* v = Show(false);
  const int32_t before = v->mBarView->mTACStateChanges;
  v->setTACLoggedIn(false);
  EXPECT_EQ(v->mBarView->mTACStateChanges, before);
  v->setTACLoggedIn(true);
  EXPECT_EQ(v->mBarView->mTACStateChanges, before + 1);
  EXPECT_FALSE(v->mBarView->ButtonWithTag(EStreamingBarFavoritesCmd)->IsHidden());
}

TEST_F(StreamingView, BufferingLowMemoryAndQualityLabels) {
  NUIStreamingView* v = Show(false);
  v->mLabels->setBufferingLevelText("10%");  // not on screen: dropped
  v->showBufferingLevelText(true);
  EXPECT_EQ(v->mLabels->mBufferLavel->Superview(), v);
  EXPECT_EQ(v->mLabels->mBufferBgImageView->Frame(), PL::Rect(370, 10, 110, 20));
  EXPECT_EQ(v->mLabels->mBufferBgImageView->ImageName(), "bufferingBGImage.png");
  EXPECT_EQ(v->mLabels->mBufferLavel->GetFont(), PL::Font::BoldSystem(12));
  v->mLabels->setBufferingLevelText("40%");
  EXPECT_EQ(v->mLabels->mBufferLavel->Text(), "40%");
  v->showBufferingLevelText(false);
  // Under what lies over the picture (a remote bar shown before it): its tabs and buttons stay clear of it;
  // its background under it; both over the streaming bar.
  auto panel = PL::Make<PL::View>(PL::Rect(0, 0, 480, 320));
  v->AddSubview(panel);
  v->showBufferingLevelText(true);
  const auto at = [&](const PL::View* view) {
    const auto& subs = v->Subviews();
    for (size_t i = 0; i < subs.size(); ++i)
      if (subs[i].Get() == view) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(at(v->mBarView.Get()), at(v->mLabels->mBufferBgImageView.Get()));
  EXPECT_LT(at(v->mLabels->mBufferBgImageView.Get()), at(v->mLabels->mBufferLavel.Get()));
  EXPECT_LT(at(v->mLabels->mBufferLavel.Get()), at(panel.Get()));
  // The panel is see-through: while it shows, the level is hidden rather than showing through its keys; a
  // text over the picture covers nothing; the panel hidden (going away), the level shows again.
  EXPECT_TRUE(v->mLabels->mBufferLavel->IsHidden());
  EXPECT_TRUE(v->mLabels->mBufferBgImageView->IsHidden());
  panel->SetHidden(true);
  auto text = PL::Make<PL::Label>(PL::Rect(0, 0, 100, 20));
  v->AddSubview(text);
  v->refreshNotices();
  EXPECT_FALSE(v->mLabels->mBufferLavel->IsHidden());
  EXPECT_FALSE(v->mLabels->mBufferBgImageView->IsHidden());
  panel->SetHidden(false);
  v->refreshNotices();
  EXPECT_TRUE(v->mLabels->mBufferLavel->IsHidden());
  // A panel elsewhere on the picture (a strip along the bottom) leaves the level shown.
  panel->SetFrame(PL::Rect(0, 200, 480, 120));
  v->refreshNotices();
  EXPECT_FALSE(v->mLabels->mBufferLavel->IsHidden());
  panel->RemoveFromSuperview();
  text->RemoveFromSuperview();
  v->refreshNotices();
  EXPECT_FALSE(v->mLabels->mBufferLavel->IsHidden());
  v->showBufferingLevelText(false);
  EXPECT_EQ(v->mLabels->mBufferLavel->Superview(), nullptr);

  // The low-memory notice takes the label for 3 s; buffering calls meanwhile are dropped.
  v->mLabels->showLowMemoryText();
  EXPECT_EQ(v->mLabels->mBufferLavel->Text(), "SystemLowMemoryMsg");
  v->mLabels->setBufferingLevelText("50%");
  v->showBufferingLevelText(false);
  EXPECT_EQ(v->mLabels->mBufferLavel->Text(), "SystemLowMemoryMsg");
  EXPECT_EQ(v->mLabels->mBufferLavel->Superview(), v);
  v->showBufferingLevelText(true);
  Advance(3100ms);
  EXPECT_EQ(v->mLabels->mBufferLavel->Superview(), nullptr);  // and the dropped call did not bring it back

  struct QualityCase {
    int32_t quality;
    const char* key;
  };
  for (const QualityCase& q : {QualityCase{1, "VidQualitySwitchHighText"}, QualityCase{0, "VidQualitySwitchAutoText"},
                               QualityCase{2, "VidQualitySwitchStandardText"}, QualityCase{7, "VidQualitySwitchStandardText"}}) {
    v->mLabels->showVideoQualitySwitchingText(q.quality);
    EXPECT_EQ(v->mLabels->mVidSwitchTextLabel->Text(), q.key);
    EXPECT_EQ(v->mLabels->mVidSwitchTextLabel->Superview(), v);
    EXPECT_EQ(v->mLabels->mVidSwitchTextBg->Superview(), v);
  }
  v->mLabels->hideVideoQualitySwitchingText();
  EXPECT_EQ(v->mLabels->mVidSwitchTextLabel->Superview(), nullptr);
  EXPECT_EQ(v->mLabels->mVidSwitchTextBg->Superview(), nullptr);
}

// With the product's own layout list and string table, every text the labels over the picture show fits its
// label whole: a label too narrow for its text ends it with an ellipsis, and "Buffering...45%" in a label of 13
// characters read "Buffering...…", the fill level cut away.
TEST_F(StreamingView, TheLabelsTextsFitTheirLabelsInTheProductsLayout) {
  for (const char* file : {"Size.plist", "Localizable.strings"}) {
    std::ifstream in(SE_Test::PeerProcess::SourceDir() + "/resources/" + file, std::ios::binary);
    WriteResource(file, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  NUIStreamingView* v = Show(false);
  const std::string buffering = UILocalizedString("BufferingText");
  ASSERT_NE(buffering, "BufferingText");  // the product's string table was read
  struct Case {
    PL::Label* label;
    std::string text;
  };
  const Case cases[] = {
      {v->mLabels->mBufferLavel.Get(), buffering + "0%"},
      {v->mLabels->mBufferLavel.Get(), buffering + "100%"},
      {v->mLabels->mBufferLavel.Get(), UILocalizedString("SystemLowMemoryMsg")},
      {v->mLabels->mVidSwitchTextLabel.Get(), UILocalizedString("VidQualitySwitchHighText")},
      {v->mLabels->mVidSwitchTextLabel.Get(), UILocalizedString("VidQualitySwitchAutoText")},
      {v->mLabels->mVidSwitchTextLabel.Get(), UILocalizedString("VidQualitySwitchStandardText")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PL::LayoutTextLines(c.text, c.label->GetFont(), c.label->Frame().size, c.label->NumberOfLines(),
                                  c.label->GetLineBreakMode()),
              std::vector<std::string>{c.text});
  }
}

TEST_F(StreamingView, OverlaysGoBelowTheBar) {
  NUIStreamingView* v = Show(false);
  auto overlay = PL::Make<PL::View>(PL::Rect(0, 0, 10, 10));
  v->addViewAsSubView(overlay.Get());
  const auto& subs = v->Subviews();
  ASSERT_GE(subs.size(), 2u);
  EXPECT_EQ(subs[subs.size() - 2].Get(), overlay.Get());
  EXPECT_EQ(subs.back().Get(), v->mBarView.Get());
}

}  // namespace
}  // namespace Streaming_Test
