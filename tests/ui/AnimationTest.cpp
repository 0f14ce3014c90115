// Layer transitions, basic animations and view-block animations: when they end, how often and when their
// completion is reported, and that the animated view takes no touches meanwhile.
#include <gtest/gtest.h>

#include <cmath>

#include "UiFixture.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Rect;
using PL::Ref;
using PL::View;

// Records each report with what the tree looked like when it came.
struct StopRecorder : PL::AnimationDelegate {
  // Kept per callback so that a test can check afterwards which animation ended, how it ended and
  // how many subviews the watched view had at that moment. The pointer only serves for identity,
  // compared with the test's own references.
  struct Report {
    PL::Animation* animation;
    bool finished;
    size_t subviews;
  };
  void AnimationDidStop(PL::Animation& a, bool finished) override {
    // The subview count is read here, inside the callback; a count taken later by the test could
    // not show whether the change came before the report. Without a watched view it is 0.
    reports.push_back({&a, finished, watched ? watched->Subviews().size() : 0});
  }
  std::vector<Report> reports;
  // Not owned: a test that sets it must keep the view alive until the last report has come.
  View* watched = nullptr;
};

// The delegate is passed as a plain pointer, so the recorder has to be alive for as long as the
// transition may still report.
Ref<PL::Transition> Push(PL::Transition::Subtype from, double seconds, PL::AnimationDelegate* d) {
  Ref<PL::Transition> t = Make<PL::Transition>();
  t->SetType(PL::Transition::Type::Push);
  t->SetSubtype(from);
  t->SetDuration(seconds);
  t->SetTiming(PL::TimingFunction::EaseInEaseOut);
  t->SetDelegate(d);
  return t;
}

class AnimationTest : public UiTest {};

TEST_F(AnimationTest, ATransitionReportsOnceAfterTheChangeWhenItsDurationHasPassed) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<View> root = Make<View>(Rect(0, 0, 480, 320));
  window->AddSubview(root);
  StopRecorder rec;
  rec.watched = root.Get();
  // The switch: the new view goes in, then the transition is added to the root's layer.
  root->AddSubview(Make<View>(Rect(0, 0, 480, 320)));
  Ref<PL::Transition> t = Push(PL::Transition::Subtype::FromLeft, 0.4, &rec);
  root->GetLayer()->AddAnimation(t, "SlideAnimationFromBottom");
  EXPECT_TRUE(rec.reports.empty());  // never from inside AddAnimation
  EXPECT_EQ(root->GetLayer()->AnimationForKey("SlideAnimationFromBottom"), t.Get());
  EXPECT_TRUE(root->IsAnimating());
  EXPECT_EQ(window->HitTest({10, 10}), window.Get());  // the animated view takes no touches
  Turn();
  // 0.4 s is 400 ms: at 399 ms there is still no report, and the one millisecond that follows
  // brings it, so the end is pinned to the millisecond.
  Advance(std::chrono::milliseconds(399));
  EXPECT_TRUE(rec.reports.empty());
  Advance(std::chrono::milliseconds(1));
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].animation, t.Get());
  EXPECT_TRUE(rec.reports[0].finished);
  EXPECT_EQ(rec.reports[0].subviews, 1u);  // after the change
  EXPECT_FALSE(root->IsAnimating());
  EXPECT_EQ(root->GetLayer()->AnimationForKey("SlideAnimationFromBottom"), nullptr);
  EXPECT_NE(window->HitTest({10, 10}), window.Get());
  // Far past the end, so that a second report for the same transition would show.
  Advance(std::chrono::seconds(5));
  EXPECT_EQ(rec.reports.size(), 1u);
}

TEST_F(AnimationTest, InTheInstantModeATransitionEndsOnTheNextTurn) {
  // Set before the animation is added. The 0.3 s duration then costs no clock time: the report
  // comes on a plain turn, yet still not from inside AddAnimation.
  Instant();
  Ref<View> v = Make<View>(Rect(0, 0, 10, 10));
  StopRecorder rec;
  Ref<PL::Transition> fade = Make<PL::Transition>();
  fade->SetDuration(0.3);
  fade->SetDelegate(&rec);
  v->GetLayer()->AddAnimation(fade, "FadeInAnimation");
  EXPECT_TRUE(rec.reports.empty());
  Turn();
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_TRUE(rec.reports[0].finished);
  Turn();
  EXPECT_EQ(rec.reports.size(), 1u);
}

TEST_F(AnimationTest, ReplacedAndRemovedAnimationsReportNotFinishedOnce) {
  Ref<View> v = Make<View>(Rect(0, 0, 10, 10));
  StopRecorder rec;
  // All three share one recorder and last 1 s, and the clock does not move before they are
  // replaced or removed, so no report here can come from a natural end.
  Ref<PL::Transition> first = Push(PL::Transition::Subtype::FromTop, 1, &rec);
  Ref<PL::Transition> second = Push(PL::Transition::Subtype::FromBottom, 1, &rec);
  Ref<PL::Transition> other = Push(PL::Transition::Subtype::FromRight, 1, &rec);
  v->GetLayer()->AddAnimation(first, "k");
  v->GetLayer()->AddAnimation(second, "k");  // replaces the first
  v->GetLayer()->AddAnimation(other, "other");
  EXPECT_TRUE(rec.reports.empty());
  // The replaced key is listed once and keeps its place ahead of the other.
  EXPECT_EQ(v->GetLayer()->AnimationKeys(), (std::vector<std::string>{"k", "other"}));
  Turn();
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].animation, first.Get());
  EXPECT_FALSE(rec.reports[0].finished);
  v->GetLayer()->RemoveAllAnimations();
  // Removal takes effect at once (the view no longer animates), but its two reports wait for the
  // next turn, which takes the count from 1 to 3.
  EXPECT_EQ(rec.reports.size(), 1u);
  EXPECT_FALSE(v->IsAnimating());
  Turn();
  ASSERT_EQ(rec.reports.size(), 3u);
  EXPECT_FALSE(rec.reports[1].finished);
  EXPECT_FALSE(rec.reports[2].finished);
  Advance(std::chrono::seconds(2));
  EXPECT_EQ(rec.reports.size(), 3u);  // their ends never come
}

TEST_F(AnimationTest, TheLayerOutlivesItsViewUntilTheReport) {
  StopRecorder rec;
  {
    Ref<View> v = Make<View>(Rect(0, 0, 10, 10));
    // The test holds no reference to the view or the transition after this block, so a report can
    // only come if the pending animation keeps alive what it needs. Losing the view does not count
    // as a removal: the report says finished.
    v->GetLayer()->AddAnimation(Push(PL::Transition::Subtype::FromLeft, 0.5, &rec), "k");
  }
  Advance(std::chrono::seconds(1));
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_TRUE(rec.reports[0].finished);
}

TEST_F(AnimationTest, ARepeatingRotationRunsUntilRemoved) {
  Ref<View> spinner = Make<View>(Rect(112.5, 13, 25, 25));
  StopRecorder rec;
  Ref<PL::BasicAnimation> spin = Make<PL::BasicAnimation>("transform.rotation");
  spin->SetFrom(0);
  spin->SetTo(2 * M_PI);
  // Three seconds at speed 2 make one turn last 1.5 s. After 0.75 s the rotation is half way, at
  // pi; 2.25 s is one whole turn plus 0.75 s, so it is at pi again.
  spin->SetDuration(3);
  spin->SetSpeed(2);
  spin->SetRepeatCount(PL::Animation::kForever);
  spin->SetDelegate(&rec);
  spinner->GetLayer()->AddAnimation(spin, "360");
  EXPECT_TRUE(std::isinf(spin->ActiveDuration()));
  EXPECT_FALSE(spinner->IsAnimating());  // a basic animation leaves touches alone
  // Sixty seconds are 40 whole turns of 1.5 s; the end of a single turn is not reported, only the
  // end of the animation.
  Advance(std::chrono::seconds(60));
  EXPECT_TRUE(rec.reports.empty());
  EXPECT_DOUBLE_EQ(spin->ValueAt(0.75), M_PI);  // a turn takes 1.5 s at speed 2
  EXPECT_DOUBLE_EQ(spin->ValueAt(2.25), M_PI);
  const auto& running = spinner->GetLayer()->Animations();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].key, "360");
  spinner->GetLayer()->RemoveAnimationForKey("360");
  Turn();
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_FALSE(rec.reports[0].finished);
  // One that plays once ends and gives its end value.
  Ref<PL::BasicAnimation> once = Make<PL::BasicAnimation>("opacity");
  once->SetFrom(1);
  once->SetTo(0);
  once->SetDuration(1);
  once->SetDelegate(&rec);
  // The value can be asked for before the animation is on any layer. Half way from 1 to 0 gives
  // 0.5, and a time past the one-second duration stays at the end value instead of running on
  // below 0.
  EXPECT_DOUBLE_EQ(once->ValueAt(0.5), 0.5);
  EXPECT_DOUBLE_EQ(once->ValueAt(2), 0);
  // The recorder already holds the spinner's report, so this one is the second.
  spinner->GetLayer()->AddAnimation(once, "fade");
  Advance(std::chrono::seconds(1));
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_TRUE(rec.reports[1].finished);
}

TEST_F(AnimationTest, AViewBlockFlipMakesTheChangesAtOnceAndReportsAfterItsDuration) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<View> root = Make<View>(Rect(0, 0, 480, 320));
  window->AddSubview(root);
  Ref<View> oldView = Make<View>(Rect(0, 0, 480, 320));
  root->AddSubview(oldView);
  Ref<View> newView = Make<View>(Rect(0, 0, 480, 320));
  // Filled from the completion block, which captures these locals by reference; they must stay in
  // scope until it has run.
  std::vector<bool> stops;
  size_t subviewsAtStop = 0;
  PL::View::Animate(
      0.75, PL::AnimationCurve::EaseInOut, PL::ViewTransition::FlipFromLeft, root.Get(),
      [&] {
        oldView->RemoveFromSuperview();
        root->AddSubview(newView);
      },
      [&](bool finished) {
        stops.push_back(finished);
        subviewsAtStop = root->Subviews().size();
      });
  // Checked without a turn in between: the changes block has already run inside Animate, and only
  // the completion is still to come.
  EXPECT_EQ(root->Subviews().size(), 1u);
  EXPECT_EQ(root->Subviews()[0], newView);
  EXPECT_EQ(root->RunningTransition(), PL::ViewTransition::FlipFromLeft);
  EXPECT_TRUE(root->IsAnimating());
  EXPECT_EQ(window->HitTest({5, 5}), window.Get());
  // One reference is the test's, one the window's and one the running animation's. The last is
  // given up when the animation ends, which brings the count to 2 below.
  EXPECT_EQ(root->RetainCount(), 3);  // the animation holds the view
  Turn();
  EXPECT_TRUE(stops.empty());
  Advance(std::chrono::milliseconds(750));
  EXPECT_EQ(stops, std::vector<bool>{true});
  EXPECT_EQ(subviewsAtStop, 1u);
  EXPECT_EQ(root->RunningTransition(), PL::ViewTransition::None);
  EXPECT_FALSE(root->IsAnimating());
  EXPECT_EQ(root->RetainCount(), 2);
  Advance(std::chrono::seconds(2));
  EXPECT_EQ(stops.size(), 1u);
}

TEST_F(AnimationTest, AViewBlockWithoutDurationStillReportsAsynchronously) {
  bool stopped = false;
  // Even with nothing to wait for, the completion must not run inside the call, so callers can
  // rely on their own code after Animate running first.
  PL::View::Animate(0, [] {}, [&](bool) { stopped = true; });
  EXPECT_FALSE(stopped);
  Turn();
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace PL_Test
