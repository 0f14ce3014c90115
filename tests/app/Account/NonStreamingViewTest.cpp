// The home screen: the row layout for three to five buttons (centred, gap width / 2n), the buttons in their
// order with pictures, captions and tags, each sending exactly its tag without data, and the Vi Vavid
// button coming and going while the other buttons return to their places.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Directory/NUITavraBoxItem.h"
#include "Home/NUINonStreamingView.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "platform/ui/Image.h"

namespace UI_Test {
namespace {

// Checks the home screen's button row at three levels: the pure layout arithmetic, the built view
// for each mix of guide and Vi Vavid, and a live view whose Vi Vavid button is added and removed.
// The view tests pass this recorder to the view as its command target, so a press ends as a logged
// entry instead of switching screens. The expected positions of the built view come from
// LayoutRow, which the first test checks against hand-written numbers.
class CommandLog : public UI_Test::ViewSwitchingStandIn {
 public:
  // Keeps only whether data came along, which is enough to prove that a button sends its bare tag.
  void handleCommand(int32_t command, NUICommandData data) override { commands.push_back({command, data.HasData()}); }
  std::vector<std::pair<int32_t, bool>> commands;  // command, had data
};

using NonStreamingViewTest = CommonTest;

TEST_F(NonStreamingViewTest, RowLayout) {
  struct Row {
    double width;
    int32_t buttons;
    // Worked out by hand for buttons 50 wide: three in 480 give a gap of 480 / 6 = 80 and a first
    // x of (480 - 160 - 150) / 2 = 85.
    double firstX, gap;
  } rows[] = {
      {480, 3, (480 - 80 * 2 - 150) / 2.0, 80},  // a sixth of the width
      {480, 4, (480 - 60 * 3 - 200) / 2.0, 60},
      {480, 5, (480 - 48 * 4 - 250) / 2.0, 48},  // a tenth of the width
      {568, 5, (568 - 56.8 * 4 - 250) / 2.0, 56.8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.buttons));
    const NUINonStreamingView::RowLayout l = NUINonStreamingView::LayoutRow(r.width, r.buttons);
    EXPECT_DOUBLE_EQ(l.gap, r.gap);
    EXPECT_DOUBLE_EQ(l.firstX, r.firstX);
    // Centred: the row's right margin equals its left one.
    const double right = r.width - (l.firstX + r.buttons * 50 + (r.buttons - 1) * l.gap);
    // A tolerance is used because the margin is summed in another order than firstX, and 56.8 has
    // no exact binary form.
    EXPECT_NEAR(right, l.firstX, 1e-9);
  }
}

TEST_F(NonStreamingViewTest, ButtonsByStateSendTheirTags) {
  ShowRootWindow();
  for (const char* name : {"connect_button.png", "guide_button.png", "directory_button.png", "my_media_button.png",
                           "settings_button.png", "branding_bkgrnd.png"})
    WritePicture(name);
  struct Row {
    bool guide, viVavid;
    // The order is by place on screen, not by number: 12 comes last in every row.
    std::vector<int32_t> tags;  // left to right
  } rows[] = {
      {false, false, {13, 15, 12}},
      {true, false, {13, 14, 15, 12}},
      {false, true, {13, 15, 16, 12}},
      {true, true, {13, 14, 15, 16, 12}},
  };
  const std::map<int32_t, std::pair<std::string, std::string>> looks = {
      {13, {"connect_button.png", "ConnectText"}},     {14, {"guide_button.png", "GuideText"}},
      {15, {"directory_button.png", "DirectoryText"}}, {16, {"my_media_button.png", "ViVavidText"}},
      {12, {"settings_button.png", "SettingsText"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.guide) + std::to_string(r.viVavid));
    // Declared before the view, so the log outlives the view that holds a pointer to it.
    CommandLog log;
    auto home = PL::Make<NUINonStreamingView>(r.guide, r.viVavid, &log);
    EXPECT_EQ(home->Frame().size.width, 480);
    std::vector<PL::Button*> buttons;
    std::vector<PL::Label*> captions;
    for (const auto& v : home->Subviews()) {
      if (auto* b = dynamic_cast<PL::Button*>(v.Get())) buttons.push_back(b);
      if (auto* l = dynamic_cast<PL::Label*>(v.Get())) captions.push_back(l);
    }
    // Sorting by x makes the check independent of the order in which the subviews were added, and
    // pairs each caption with its button by index.
    std::sort(buttons.begin(), buttons.end(), [](PL::Button* a, PL::Button* b) { return a->Frame().origin.x < b->Frame().origin.x; });
    std::sort(captions.begin(), captions.end(), [](PL::Label* a, PL::Label* b) { return a->Frame().origin.x < b->Frame().origin.x; });
    // Must stop the test on a mismatch, since the loop below indexes the tags and captions by
    // button.
    ASSERT_EQ(buttons.size(), r.tags.size());
    ASSERT_EQ(captions.size(), r.tags.size());
    const NUINonStreamingView::RowLayout l = NUINonStreamingView::LayoutRow(480, static_cast<int32_t>(r.tags.size()));
    for (size_t i = 0; i < buttons.size(); ++i) {
      // With four buttons the step is 50 + 60, giving x = 50, 160, 270 and 380.
      const double x = l.firstX + static_cast<double>(i) * (50 + l.gap);
      EXPECT_EQ(buttons[i]->Tag(), r.tags[i]);
      EXPECT_EQ(buttons[i]->Frame(), PL::Rect(x, 208, 50, 40));
      // Three points wider on each side than the button, so both share the same centre.
      EXPECT_EQ(captions[i]->Frame(), PL::Rect(x - 3, 242, 56, 30));
      ASSERT_TRUE(buttons[i]->GetImage());
      EXPECT_EQ(buttons[i]->GetImage()->Name(), looks.at(r.tags[i]).first);
      EXPECT_EQ(captions[i]->Text(), UILocalizedString(looks.at(r.tags[i]).second));
      // Cleared before each press, so the comparison also fails if one press sends two commands.
      log.commands.clear();
      buttons[i]->SendActions(PL::ControlEvent::kTouchUpInside);
      EXPECT_EQ(log.commands, (std::vector<std::pair<int32_t, bool>>{{r.tags[i], false}}));
    }
  }
}

TEST_F(NonStreamingViewTest, ViVavidOnAndOffAgainLeavesTheOthersWhereTheyStarted) {
  ShowRootWindow();
  CommandLog log;
  for (bool guide : {false, true}) {
    SCOPED_TRACE(guide);
    auto home = PL::Make<NUINonStreamingView>(guide, false, &log);
    // Reads the current frames at each call; the guide button is left out because one pass builds
    // the view without it.
    auto frames = [&home] {
      std::vector<PL::Rect> out;
      for (PL::View* v : {static_cast<PL::View*>(home->mConnectButton.Get()), static_cast<PL::View*>(home->mDirectoryButton.Get()),
                          static_cast<PL::View*>(home->mSettingsButton.Get()), static_cast<PL::View*>(home->mSettingsLabel.Get())})
        out.push_back(v->Frame());
      return out;
    };
    const std::vector<PL::Rect> start = frames();
    home->refreshControlsAndShowViVavid(true);
    Advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(home->mViVavidButton);
    EXPECT_EQ(home->mViVavidButton->Superview(), home.Get());
    EXPECT_EQ(home->mViVavidButton->Tag(), ENonStreamingViewViVavidCmd);
    // The Vi Vavid button sits between the directory and settings buttons.
    EXPECT_GT(home->mViVavidButton->Frame().origin.x, home->mDirectoryButton->Frame().origin.x);
    EXPECT_LT(home->mViVavidButton->Frame().origin.x, home->mSettingsButton->Frame().origin.x);
    // Proves the row really moved; otherwise the final comparison could pass with nothing having
    // happened.
    EXPECT_NE(frames(), start);
    // This extra reference keeps the button alive after the view drops its own, so its removal
    // from the superview can still be checked.
    PL::Ref<PL::Button> shown = home->mViVavidButton;
    home->refreshControlsAndShowViVavid(false);
    Advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(home->mViVavidButton);
    EXPECT_FALSE(shown->Superview());
    // Exact equality, so even a small drift left by the round trip fails.
    EXPECT_EQ(frames(), start);
  }
}

}  // namespace
}  // namespace UI_Test
