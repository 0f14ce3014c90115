// The copy-to/play-to error alert on its own: one alert at a time, what lets it go (its button, a dismissal,
// a new alert) and that an alert left on screen after the holder went calls nobody back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ViVavid/CopyToPlayToErrorAlert.h"
#include "platform/ui/Bundle.h"
#include "ui/UiFixture.h"

namespace {

class CopyToPlayToErrorAlertTest : public PL_Test::UiTest {};

// Each case shows "First", then does one thing; what is on screen and what the holder keeps after it.
TEST_F(CopyToPlayToErrorAlertTest, WhatLetsTheAlertGo) {
  enum class Step { kNothing, kPressOk, kDismiss, kShowAnother, kPressAfterAnother, kDismissTwice };
  struct Case {
    const char* name;
    Step step;
    std::vector<std::string> visibleTitles;  // on screen afterwards
    const char* kept;                        // the title of the alert the holder keeps, or none
  };
  const Case cases[] = {
      {"shown", Step::kNothing, {"First"}, "First"},
      {"its button", Step::kPressOk, {}, nullptr},
      {"dismissed", Step::kDismiss, {}, nullptr},
      {"a new one takes its place", Step::kShowAnother, {"Second"}, "Second"},
      {"the new one's button", Step::kPressAfterAnother, {}, nullptr},
      {"dismissed twice", Step::kDismissTwice, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyToPlayToErrorAlert holder;
    holder.showAlertWithTitle("First", "one");
    ASSERT_TRUE(holder.mC2P2ErrorAlert);
    switch (c.step) {
      case Step::kNothing:
        break;
      case Step::kPressOk:
        ASSERT_TRUE(holder.mC2P2ErrorAlert->PressButton(0));
        break;
      case Step::kDismiss:
        holder.Dismiss();
        break;
      case Step::kShowAnother:
        holder.showAlertWithTitle("Second", "two");
        break;
      case Step::kPressAfterAnother:
        holder.showAlertWithTitle("Second", "two");
        ASSERT_TRUE(holder.mC2P2ErrorAlert->PressButton(0));
        break;
      case Step::kDismissTwice:
        holder.Dismiss();
        holder.Dismiss();
        break;
    }
    Loop().RunPending();
    std::vector<std::string> titles;
    for (const auto& a : PL::AlertView::Visible()) titles.push_back(a->Title());
    EXPECT_EQ(titles, c.visibleTitles);
    if (c.kept) {
      ASSERT_TRUE(holder.mC2P2ErrorAlert);
      EXPECT_EQ(holder.mC2P2ErrorAlert->Title(), c.kept);
      EXPECT_TRUE(holder.mC2P2ErrorAlert->IsVisible());
      EXPECT_EQ(holder.mC2P2ErrorAlert->ButtonTitles(),
                std::vector<std::string>{PL::Bundle::Main().LocalizedString("OKText")});
    } else {
      EXPECT_FALSE(holder.mC2P2ErrorAlert);
    }
    PL::AlertView::ClearVisible();
  }
}

// The holder goes while its alert is on screen: the alert stays, and its button reaches no one.
TEST_F(CopyToPlayToErrorAlertTest, AlertOutlivingItsHolderCallsNoOneBack) {
  PL::Ref<PL::AlertView> alert;
  {
    auto holder = std::make_unique<CopyToPlayToErrorAlert>();
    holder->showAlertWithTitle("Title", "text");
    alert = holder->mC2P2ErrorAlert;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Delegate(), holder.get());
  }
  EXPECT_EQ(alert->Delegate(), nullptr);
  EXPECT_TRUE(alert->IsVisible());
  EXPECT_TRUE(alert->PressButton(0));
  EXPECT_FALSE(alert->IsVisible());
}

}  // namespace
