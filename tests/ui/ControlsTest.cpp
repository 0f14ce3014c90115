// Controls: buttons with target and action, the slider and the volume slider by touches and the wheel, the
// activity indicator, table views with their data source and
// delegate, text fields with theirs, and the platform alert view and action sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "UiFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Picker.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/Window.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Rect;
using PL::Ref;

class ControlsTest : public UiTest {};

TEST_F(ControlsTest, ButtonsSendTheirActionsToTheirTargets) {
  Ref<PL::Button> b = Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 0, 100, 40));
  std::vector<std::string> log;
  int targetA, targetB;
  b->AddTarget(&targetA, [&](PL::Control&) { log.push_back("A up"); }, PL::ControlEvent::kTouchUpInside);
  b->AddTarget(&targetA, [&](PL::Control&) { log.push_back("A down"); }, PL::ControlEvent::kTouchDown);
  b->AddTarget(&targetB, [&](PL::Control& sender) {
    log.push_back("B up");
    EXPECT_EQ(&sender, b.Get());
  }, PL::ControlEvent::kTouchUpInside);
  b->SendActions(PL::ControlEvent::kTouchUpInside);  // the tests' tap
  EXPECT_EQ(log, (std::vector<std::string>{"A up", "B up"}));
  b->RemoveTarget(&targetA, PL::ControlEvent::kTouchUpInside);
  log.clear();
  b->SendActions(PL::ControlEvent::kTouchUpInside | PL::ControlEvent::kTouchDown);
  EXPECT_EQ(log, (std::vector<std::string>{"A down", "B up"}));
  b->RemoveTarget(&targetA);
  b->RemoveTarget(&targetB);
  EXPECT_EQ(b->TargetCount(), 0u);

  // An action that releases the button it came from.
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::Button> once = Make<PL::Button>(PL::Button::Type::Custom, Rect(10, 10, 50, 50));
  once->AddTarget(this, [&](PL::Control& c) { c.RemoveFromSuperview(); }, PL::ControlEvent::kTouchUpInside);
  window->AddSubview(once);
  PL::Button* raw = once.Get();
  once.Reset();
  EXPECT_EQ(window->Tap({20, 20}), raw);
  EXPECT_TRUE(window->Subviews().empty());
}

// The segments show their titles side by side; a touch going down on a segment chooses it (once: the chosen
// one again sends nothing); a choice from code sends nothing; a disabled control takes no choice.
TEST_F(ControlsTest, SegmentsShowTheirTitlesAndATouchChoosesOne) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::SegmentedControl> seg = Make<PL::SegmentedControl>(std::vector<std::string>{"Photos", "Videos"}, Rect(100, 10, 180, 28));
  window->AddSubview(seg);
  seg->SetSelectedSegmentIndex(0);
  window->LayoutIfNeeded();
  ASSERT_NE(seg->SegmentLabel(0), nullptr);
  ASSERT_NE(seg->SegmentLabel(1), nullptr);
  EXPECT_EQ(seg->SegmentLabel(2), nullptr);
  EXPECT_EQ(seg->SegmentLabel(0)->Text(), "Photos");
  EXPECT_EQ(seg->SegmentLabel(1)->Text(), "Videos");
  EXPECT_EQ(seg->SegmentLabel(0)->Frame(), Rect(0, 0, 89, 28));
  EXPECT_EQ(seg->SegmentLabel(1)->Frame(), Rect(90, 0, 90, 28));
  const PL::Color chosen = seg->SegmentLabel(0)->BackgroundColor(), other = seg->SegmentLabel(1)->BackgroundColor();
  EXPECT_NE(chosen, other);
  int changes = 0;
  seg->AddTarget(this, [&](PL::Control&) { ++changes; }, PL::ControlEvent::kValueChanged);
  const struct {
    double x;
    int32_t selected;
    int changes;
  } taps[] = {{250, 1, 1}, {260, 1, 1}, {110, 0, 2}, {189, 0, 2}, {191, 1, 3}};
  for (const auto& t : taps) {
    EXPECT_EQ(window->Tap({t.x, 20}), seg.Get()) << t.x;
    EXPECT_EQ(seg->SelectedSegmentIndex(), t.selected) << t.x;
    EXPECT_EQ(changes, t.changes) << t.x;
  }
  // The chosen segment's ground moved with the choice.
  EXPECT_EQ(seg->SegmentLabel(1)->BackgroundColor(), chosen);
  EXPECT_EQ(seg->SegmentLabel(0)->BackgroundColor(), other);
  seg->SetSelectedSegmentIndex(0);
  EXPECT_EQ(changes, 3);
  seg->SetEnabled(false);
  window->Tap({250, 20});
  EXPECT_EQ(seg->SelectedSegmentIndex(), 0);
  EXPECT_EQ(changes, 3);
}

// A title inset from the top is a caption under the picture: it starts that far down, centred across the
// button and as wide as its text; the picture fits above it. Without a title, or without that inset, both
// take the whole button.
TEST_F(ControlsTest, ACaptionInsetPutsTheTitleUnderThePicture) {
  Ref<PL::Button> b = Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 0, 40, 32));
  b->TitleLabel()->SetFont(PL::Font::BoldSystem(10));
  b->LayoutIfNeeded();
  EXPECT_EQ(b->ImageArea(), Rect(0, 0, 40, 32));
  b->SetTitleEdgeInsets(PL::EdgeInsets{24, -64, -2, -20});
  b->LayoutIfNeeded();
  EXPECT_EQ(b->ImageArea(), Rect(0, 0, 40, 32));  // no title yet
  EXPECT_EQ(b->TitleEdgeInsets(), (PL::EdgeInsets{24, -64, -2, -20}));
  const struct {
    std::string title;
  } titles[] = {{"TV"}, {"Play to TV on the wall"}};
  for (const auto& t : titles) {
    b->SetTitle(t.title);
    b->LayoutIfNeeded();
    const double text = std::ceil(PL::MeasureText(t.title, b->TitleLabel()->GetFont()).width);
    const double w = std::max(40.0, text);
    EXPECT_EQ(b->TitleLabel()->Frame(), Rect((40 - w) / 2, 24, w, 10)) << t.title;
    EXPECT_EQ(b->TitleLabel()->Alignment(), PL::TextAlignment::Center);
    EXPECT_EQ(b->ImageArea(), Rect(0, 0, 40, 24)) << t.title;
  }
  b->SetTitleEdgeInsets(PL::EdgeInsets{});
  b->LayoutIfNeeded();
  EXPECT_EQ(b->TitleLabel()->Frame(), Rect(0, 0, 40, 32));
  EXPECT_EQ(b->ImageArea(), Rect(0, 0, 40, 32));
}

TEST_F(ControlsTest, ADisabledButtonIgnoresTouches) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::Button> b = Make<PL::Button>(PL::Button::Type::Custom, Rect(10, 10, 100, 40));
  int taps = 0;
  b->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  window->AddSubview(b);
  b->SetEnabled(false);
  window->Tap({20, 20});
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(b->State(), PL::ControlState::kDisabled);
  b->SetEnabled(true);
  window->Tap({20, 20});
  EXPECT_EQ(taps, 1);
}

TEST_F(ControlsTest, ButtonStateValuesFallBackToNormal) {
  WriteResource("custom_alert_no_button.png", "");
  Ref<PL::Button> b = Make<PL::Button>();
  b->SetTitle("OK");
  b->SetTitle("Pressed", PL::ControlState::kHighlighted);
  b->SetBackgroundImage(PL::Image::Named("custom_alert_no_button.png"));
  EXPECT_EQ(b->CurrentTitle(), "OK");
  EXPECT_EQ(b->TitleLabel()->Text(), "OK");
  b->SetHighlighted(true);
  EXPECT_EQ(b->CurrentTitle(), "Pressed");
  EXPECT_EQ(b->TitleLabel()->Text(), "Pressed");
  EXPECT_EQ(b->Title(PL::ControlState::kSelected), "OK");
  ASSERT_NE(b->CurrentBackgroundImage(), nullptr);
  EXPECT_EQ(b->CurrentBackgroundImage()->Name(), "custom_alert_no_button.png");
}

// A title colour given for one state only holds while the button is in that state: out of it the title
// takes the normal state's colour again, the one it was given or, without one, the label's own.
TEST_F(ControlsTest, AStatesTitleColourLastsOnlyWhileInThatState) {
  const PL::Color grey = PL::Color::White(0.33, 1), red = PL::Color::RGBA(1, 0, 0, 1);
  const struct {
    const char* name;
    bool normalGiven;
    PL::Color normal;
  } cases[] = {{"label's own colour", false, PL::Color::WhiteColor()}, {"normal colour given", true, red}};
  for (const auto& c : cases) {
    Ref<PL::Button> b = Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 0, 40, 32));
    b->SetTitle("Play");
    b->SetTitleColor(grey, PL::ControlState::kDisabled);
    if (c.normalGiven) b->SetTitleColor(c.normal);
    EXPECT_EQ(b->TitleLabel()->TextColor(), c.normal) << c.name;
    b->SetEnabled(false);
    EXPECT_EQ(b->TitleLabel()->TextColor(), grey) << c.name;
    EXPECT_EQ(b->TitleColor(PL::ControlState::kDisabled), grey) << c.name;
    b->SetEnabled(true);
    EXPECT_EQ(b->TitleLabel()->TextColor(), c.normal) << c.name;
    EXPECT_EQ(b->TitleColor(), c.normal) << c.name;
    // The highlighted state has no colour of its own: the normal one.
    b->SetHighlighted(true);
    EXPECT_EQ(b->TitleLabel()->TextColor(), c.normal) << c.name;
  }
}

// A slider follows the finger along its track (the thumb's centre under it, kept to the ends), sending
// value-changed only for a change; the wheel moves it by a twentieth of its range a notch; a disabled one
// takes neither.
TEST_F(ControlsTest, ASliderFollowsTheFingerAndTheWheel) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::Slider> slider = Make<PL::Slider>(Rect(20, 100, 200, 30));
  slider->SetMaximumValue(10);
  window->AddSubview(slider);
  std::vector<std::string> events;
  auto log = [&](const char* name) { return [&events, name](PL::Control&) { events.push_back(name); }; };
  slider->AddTarget(this, log("down"), PL::ControlEvent::kTouchDown);
  slider->AddTarget(this, log("changed"), PL::ControlEvent::kValueChanged);
  slider->AddTarget(this, log("up-inside"), PL::ControlEvent::kTouchUpInside);
  slider->AddTarget(this, log("up-outside"), PL::ControlEvent::kTouchUpOutside);
  // The thumb is 24 points: its centre runs from x 12 to x 188 of the slider.
  EXPECT_EQ(slider->ThumbRect(), Rect(0, 3, 24, 24));
  const double y = 115;
  struct Step {
    const char* what;
    double x;  // window x
    float value;
    std::vector<std::string> events;
  } steps[] = {
      {"down at the middle", 20 + 12 + 88, 5, {"down", "changed"}},
      {"moved a quarter on", 20 + 12 + 132, 7.5f, {"changed"}},
      {"past the right end", 400, 10, {"changed"}},
      {"further still", 450, 10, {}},
      {"back past the left end", 0, 0, {"changed"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    events.clear();
    if (s.what == steps[0].what)
      window->TouchDown({s.x, y});
    else
      window->TouchMove({s.x, y});
    EXPECT_FLOAT_EQ(slider->Value(), s.value);
    EXPECT_EQ(events, s.events);
    EXPECT_FLOAT_EQ(slider->ThumbRect().MidX(), 12 + 176 * s.value / 10);
  }
  events.clear();
  window->TouchUp({0, y});  // outside, at the left
  EXPECT_EQ(events, (std::vector<std::string>{"up-outside"}));
  events.clear();
  window->Tap({20 + 12 + 44, y});
  EXPECT_FLOAT_EQ(slider->Value(), 2.5f);
  EXPECT_EQ(events, (std::vector<std::string>{"down", "changed", "up-inside"}));

  // The wheel: away from the user raises, towards lowers, to the right raises; kept to the range.
  struct Notch {
    double dx, dy;
    float value;
  } notches[] = {{0, -40, 3}, {0, -80, 4}, {40, 0, 4.5f}, {0, 40 * 3, 3}, {0, 40 * 100, 0}};
  for (const Notch& t : notches) {
    events.clear();
    EXPECT_TRUE(window->ScrollWheel({100, y}, {t.dx, t.dy}));
    EXPECT_FLOAT_EQ(slider->Value(), t.value);
    EXPECT_EQ(events, (std::vector<std::string>{"changed"}));
  }
  EXPECT_FALSE(window->ScrollWheel({100, y}, {0, 40}));  // at the minimum already
  slider->SetEnabled(false);
  events.clear();
  window->Tap({150, y});
  EXPECT_FALSE(window->ScrollWheel({100, y}, {0, -40}));
  EXPECT_FLOAT_EQ(slider->Value(), 0);
  EXPECT_TRUE(events.empty());
}

// The volume slider shows the system volume, sets it when the user moves it, and follows a change made
// elsewhere.
TEST_F(ControlsTest, TheVolumeSliderSetsAndFollowsTheSystemVolume) {
  PL::SystemVolume::Reset();
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  {
    Ref<PL::VolumeView> volume = Make<PL::VolumeView>(Rect(140, 256, 200, 14));
    window->AddSubview(volume);
    Turn();
    PL::Slider* slider = volume->Slider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->Frame(), Rect(0, 0, 200, 14));
    EXPECT_FLOAT_EQ(slider->Value(), 0.5f);
    // Thumb 14 points: a touch at three quarters of its run.
    window->Tap({140 + 7 + 186 * 0.75, 263});
    EXPECT_DOUBLE_EQ(PL::SystemVolume::Get(), 0.75);
    EXPECT_TRUE(window->ScrollWheel({200, 263}, {0, 40}));
    EXPECT_NEAR(PL::SystemVolume::Get(), 0.7, 1e-6);
    PL::SystemVolume::Set(0.2);
    Turn();
    EXPECT_FLOAT_EQ(slider->Value(), 0.2f);
    volume->RemoveFromSuperview();
  }
  // Gone with its view, the observer no longer runs.
  PL::SystemVolume::Set(0.9);
  Turn();
  PL::SystemVolume::Reset();
}

TEST_F(ControlsTest, ActivityIndicatorHidesWhenStopped) {
  Ref<PL::ActivityIndicatorView> a = Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::WhiteLarge);
  EXPECT_TRUE(a->IsHidden());
  a->StartAnimating();
  EXPECT_TRUE(a->IsAnimating());
  EXPECT_FALSE(a->IsHidden());
  a->StopAnimating();
  EXPECT_TRUE(a->IsHidden());
  a->SetHidesWhenStopped(false);
  EXPECT_FALSE(a->IsHidden());
}

// A data source of rows "s.r" and a delegate that records selections.
struct Rows : PL::TableViewDataSource, PL::TableViewDelegate {
  std::vector<int32_t> counts{3};
  int made = 0;
  std::vector<PL::IndexPath> selected;
  int32_t NumberOfSections(PL::TableView&) override { return static_cast<int32_t>(counts.size()); }
  int32_t NumberOfRows(PL::TableView&, int32_t s) override { return counts[s]; }
  Ref<PL::TableViewCell> CellForRow(PL::TableView& t, const PL::IndexPath& p) override {
    Ref<PL::TableViewCell> cell = t.DequeueReusableCell("Row");
    if (!cell) {
      cell = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "Row");
      ++made;
    }
    cell->TextLabel()->SetText(std::to_string(p.section) + "." + std::to_string(p.row));
    return cell;
  }
  void DidSelectRow(PL::TableView&, const PL::IndexPath& p) override { selected.push_back(p); }
};

TEST_F(ControlsTest, TableViewShowsTheRowsInItsBoundsAndReusesCells) {
  Rows rows;
  rows.counts = {3, 20};
  Ref<PL::TableView> table = Make<PL::TableView>(Rect(0, 0, 300, 220));
  table->SetDataSource(&rows);
  table->SetDelegate(&rows);
  table->ReloadData();
  EXPECT_EQ(table->NumberOfSections(), 2);
  EXPECT_EQ(table->NumberOfRows(1), 20);
  EXPECT_EQ(table->VisibleRows().size(), 5u);  // 220 / 44
  ASSERT_NE(table->CellForRow({1, 1}), nullptr);
  EXPECT_EQ(table->CellForRow({1, 1})->TextLabel()->Text(), "1.1");
  EXPECT_EQ(table->CellForRow({1, 1})->Frame(), Rect(0, 176, 300, 44));
  EXPECT_EQ(table->CellForRow({1, 5}), nullptr);
  EXPECT_EQ(rows.made, 5);
  EXPECT_EQ(table->ContentHeight(), 23 * 44);
  table->SetContentOffset({0, 440});
  EXPECT_EQ(table->CellForRow({0, 0}), nullptr);
  ASSERT_NE(table->CellForRow({1, 7}), nullptr);
  EXPECT_EQ(table->CellForRow({1, 7})->TextLabel()->Text(), "1.7");
  EXPECT_EQ(rows.made, 5);  // the cells that left were used again
  table->ReloadData();
  EXPECT_EQ(rows.made, 5);
}

TEST_F(ControlsTest, TappingACellSelectsItsRow) {
  Rows rows;
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::TableView> table = Make<PL::TableView>(Rect(0, 20, 300, 200));
  table->SetDataSource(&rows);
  table->SetDelegate(&rows);
  window->AddSubview(table);
  Turn();  // the first layout loads the table
  Loop().Perform([] {});
  Turn();
  ASSERT_NE(table->CellForRow({0, 2}), nullptr);
  window->Tap({50, 20 + 44 * 2 + 10});
  ASSERT_EQ(rows.selected.size(), 1u);
  EXPECT_EQ(rows.selected[0], (PL::IndexPath{0, 2}));
  EXPECT_TRUE(table->CellForRow({0, 2})->IsSelected());
  EXPECT_TRUE(table->SelectRow({0, 0}));
  EXPECT_FALSE(table->CellForRow({0, 2})->IsSelected());
  EXPECT_FALSE(table->SelectRow({0, 3}));
  EXPECT_FALSE(table->SelectRow({1, 0}));
  EXPECT_EQ(rows.selected.size(), 2u);
  table->DeselectRow({0, 0}, false);
  EXPECT_EQ(table->SelectedRow(), nullptr);
  // Below the last row the table itself is hit: nothing is selected.
  window->Tap({50, 20 + 44 * 3 + 10});
  EXPECT_EQ(rows.selected.size(), 2u);
}

// A text-field delegate with answers the test sets and a log of calls.
struct FieldLog : PL::TextFieldDelegate {
  bool begin = true, end = true, change = true, ret = true;
  std::vector<std::string> calls;
  bool ShouldBeginEditing(PL::TextField&) override {
    calls.push_back("should-begin");
    return begin;
  }
  void DidBeginEditing(PL::TextField&) override { calls.push_back("did-begin"); }
  bool ShouldEndEditing(PL::TextField&) override {
    calls.push_back("should-end");
    return end;
  }
  void DidEndEditing(PL::TextField&) override { calls.push_back("did-end"); }
  bool ShouldReturn(PL::TextField&) override {
    calls.push_back("should-return");
    return ret;
  }
  bool ShouldChangeCharacters(PL::TextField&, PL::TextRange r, const std::string& s) override {
    calls.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " " + s);
    return change;
  }
};

TEST_F(ControlsTest, TextFieldsAskTheirDelegate) {
  FieldLog log;
  Ref<PL::TextField> field = Make<PL::TextField>(Rect(0, 0, 200, 25));
  field->SetDelegate(&log);
  EXPECT_FALSE(field->TypeText("x"));  // not editing
  log.begin = false;
  EXPECT_FALSE(field->BecomeFirstResponder());
  EXPECT_FALSE(field->IsEditing());
  log.begin = true;
  EXPECT_TRUE(field->BecomeFirstResponder());
  EXPECT_TRUE(field->IsFirstResponder());
  EXPECT_TRUE(field->TypeText("Caf\xc3\xa9"));
  EXPECT_TRUE(field->ReplaceCharacters({3, 1}, "e!"));  // characters, not bytes
  EXPECT_EQ(field->Text(), "Cafe!");
  log.change = false;
  EXPECT_FALSE(field->TypeText("?"));
  EXPECT_EQ(field->Text(), "Cafe!");
  EXPECT_FALSE(field->ReplaceCharacters({4, 2}, ""));  // outside the text: the delegate is not asked
  EXPECT_TRUE(field->PressReturn());
  log.end = false;
  EXPECT_FALSE(field->ResignFirstResponder());
  EXPECT_TRUE(field->IsEditing());
  log.end = true;
  EXPECT_TRUE(field->ResignFirstResponder());
  EXPECT_FALSE(field->IsEditing());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"should-begin", "should-begin", "did-begin", "change 0,0 Caf\xc3\xa9",
                                                  "change 3,1 e!", "change 5,0 ?", "should-return", "should-end",
                                                  "should-end", "did-end"}));
  field->SetSecureTextEntry(true);
  EXPECT_EQ(field->DisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
}

// An on-screen keyboard (a phone's) comes with editing: shown when a field begins editing while none was,
// hidden when editing ends; a field going away while editing takes it along.
TEST_F(ControlsTest, KeyboardNotificationsFollowEditing) {
  PL::Settings::Update([](PL::Settings& s) { s.onScreenKeyboardHeight = 216; });
  EXPECT_EQ(PL::TextField::OnScreenKeyboardHeight(), 216);
  std::vector<std::string> seen;
  const int owner = 0;
  for (const char* name : {PL::TextField::kKeyboardWillShowNotification, PL::TextField::kKeyboardDidHideNotification})
    PL::NotificationCenter::Default().AddObserver(&owner, name, [&seen](const PL::Notification& n) { seen.push_back(n.name); });
  Ref<PL::TextField> a = Make<PL::TextField>(Rect(0, 0, 200, 25));
  Ref<PL::TextField> b = Make<PL::TextField>(Rect(0, 50, 200, 25));
  EXPECT_TRUE(a->BecomeFirstResponder());
  EXPECT_TRUE(a->BecomeFirstResponder());  // already editing: nothing new
  EXPECT_EQ(seen, std::vector<std::string>{"UIKeyboardWillShowNotification"});
  EXPECT_TRUE(b->BecomeFirstResponder());  // moving on: hidden, then shown again
  EXPECT_TRUE(b->ResignFirstResponder());
  EXPECT_TRUE(b->ResignFirstResponder());  // not editing: nothing
  EXPECT_EQ(seen, (std::vector<std::string>{"UIKeyboardWillShowNotification", "UIKeyboardDidHideNotification",
                                            "UIKeyboardWillShowNotification", "UIKeyboardDidHideNotification"}));
  seen.clear();
  EXPECT_TRUE(a->BecomeFirstResponder());
  a.Reset();  // goes while editing
  EXPECT_TRUE(b->BecomeFirstResponder());
  EXPECT_EQ(seen, (std::vector<std::string>{"UIKeyboardWillShowNotification", "UIKeyboardWillShowNotification"}));
  EXPECT_TRUE(b->ResignFirstResponder());
  PL::NotificationCenter::Default().RemoveObserver(&owner);
}

// This platform has no on-screen keyboard (text is typed on a physical one): editing brings up none, so no
// keyboard notification is posted and the keyboard's height is 0, whatever the fields do.
TEST_F(ControlsTest, WithoutAnOnScreenKeyboardEditingPostsNoKeyboardNotification) {
  EXPECT_EQ(PL::Settings::Current().onScreenKeyboardHeight, 0);
  EXPECT_EQ(PL::TextField::OnScreenKeyboardHeight(), 0);
  std::vector<std::string> seen;
  const int owner = 0;
  for (const char* name : {PL::TextField::kKeyboardWillShowNotification, PL::TextField::kKeyboardDidHideNotification})
    PL::NotificationCenter::Default().AddObserver(&owner, name, [&seen](const PL::Notification& n) { seen.push_back(n.name); });
  Ref<PL::TextField> a = Make<PL::TextField>(Rect(0, 0, 200, 25));
  Ref<PL::TextField> b = Make<PL::TextField>(Rect(0, 50, 200, 25));
  EXPECT_TRUE(a->BecomeFirstResponder());
  EXPECT_TRUE(a->IsEditing());
  EXPECT_TRUE(a->TypeText("typed"));
  EXPECT_TRUE(b->BecomeFirstResponder());
  EXPECT_TRUE(b->ResignFirstResponder());
  EXPECT_TRUE(a->BecomeFirstResponder());
  a.Reset();
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seen);
  // A keyboard that comes while a field edits is shown at the next field's editing, and hidden at its end.
  PL::Settings::Update([](PL::Settings& s) { s.onScreenKeyboardHeight = 216; });
  EXPECT_TRUE(b->BecomeFirstResponder());
  EXPECT_TRUE(b->ResignFirstResponder());
  EXPECT_EQ(seen, (std::vector<std::string>{"UIKeyboardWillShowNotification", "UIKeyboardDidHideNotification"}));
  PL::NotificationCenter::Default().RemoveObserver(&owner);
}

TEST_F(ControlsTest, AnotherFieldTakingTheKeyboardEndsTheFirstsEditing) {
  FieldLog a, b;
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::TextField> first = Make<PL::TextField>(Rect(0, 0, 200, 25));
  Ref<PL::TextField> second = Make<PL::TextField>(Rect(0, 50, 200, 25));
  first->SetDelegate(&a);
  second->SetDelegate(&b);
  window->AddSubview(first);
  window->AddSubview(second);
  window->Tap({10, 10});  // a tap begins editing
  EXPECT_TRUE(first->IsEditing());
  window->Tap({10, 60});
  EXPECT_FALSE(first->IsEditing());
  EXPECT_TRUE(second->IsEditing());
  EXPECT_EQ(a.calls.back(), "did-end");
  // Leaving the window ends the editing too.
  second->RemoveFromSuperview();
  EXPECT_FALSE(second->IsEditing());
  EXPECT_EQ(PL::View::FirstResponder(), nullptr);
}

struct AlertLog : PL::AlertViewDelegate, PL::ActionSheetDelegate {
  std::vector<int32_t> clicked;
  std::vector<int32_t> dismissed;
  void ClickedButtonAtIndex(PL::AlertView& a, int32_t i) override {
    EXPECT_TRUE(a.IsVisible());  // told before the alert goes
    clicked.push_back(i);
  }
  void DidDismiss(PL::AlertView&, int32_t i) override { dismissed.push_back(i); }
  void ClickedButtonAtIndex(PL::ActionSheet&, int32_t i) override { clicked.push_back(100 + i); }
};

TEST_F(ControlsTest, AlertButtonsRouteToTheDelegate) {
  AlertLog log;
  {
    Ref<PL::AlertView> alert = Make<PL::AlertView>("Reminder", "Body", &log, std::optional<std::string>("Cancel"),
                                                   std::vector<std::string>{"Start"});
    EXPECT_EQ(alert->CancelButtonIndex(), 0);
    EXPECT_EQ(alert->FirstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->ButtonTitle(1), "Start");
    EXPECT_FALSE(alert->PressButton(1));  // not shown yet
    alert->Show();
    alert->Show();
  }
  // The registry keeps the shown alert alive.
  ASSERT_EQ(PL::AlertView::Visible().size(), 1u);
  Ref<PL::AlertView> shown = PL::AlertView::Visible()[0];
  EXPECT_EQ(shown->Title(), "Reminder");
  EXPECT_EQ(shown->Message(), "Body");
  EXPECT_FALSE(shown->PressButton(2));
  EXPECT_FALSE(shown->PressButton(-1));
  EXPECT_TRUE(shown->PressButton(1));
  EXPECT_EQ(log.clicked, std::vector<int32_t>{1});
  EXPECT_EQ(log.dismissed, std::vector<int32_t>{1});
  EXPECT_TRUE(PL::AlertView::Visible().empty());
  EXPECT_FALSE(shown->PressButton(1));
  EXPECT_EQ(shown->RetainCount(), 1);

  Ref<PL::AlertView> ok = Make<PL::AlertView>("T", "M", nullptr, std::nullopt, std::vector<std::string>{"OKText"});
  EXPECT_EQ(ok->CancelButtonIndex(), -1);
  EXPECT_EQ(ok->FirstOtherButtonIndex(), 0);
  ok->Show();
  EXPECT_TRUE(ok->PressButton(0));  // no delegate: just dismissed
  EXPECT_FALSE(ok->IsVisible());
}

TEST_F(ControlsTest, ActionSheetButtonsRouteToTheDelegate) {
  AlertLog log;
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::View> directory = Make<PL::View>(Rect(0, 0, 480, 320));
  window->AddSubview(directory);
  Ref<PL::ActionSheet> sheet = Make<PL::ActionSheet>("", &log, std::optional<std::string>("Cancel"),
                                                     std::optional<std::string>("Delete"),
                                                     std::vector<std::string>{"One", "Two"});
  EXPECT_EQ(sheet->DestructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->ButtonTitle(1), "One");
  EXPECT_EQ(sheet->ButtonTitle(2), "Two");
  EXPECT_EQ(sheet->CancelButtonIndex(), 3);
  sheet->ShowInView(directory.Get());
  EXPECT_EQ(sheet->Superview(), window.Get());
  EXPECT_EQ(sheet->Frame().MaxY(), 320);
  ASSERT_EQ(PL::ActionSheet::Visible().size(), 1u);
  // A tap on its second button.
  PL::Button* two = sheet->ButtonAt(2);
  const PL::Point centre = two->ConvertToWindow({two->Bounds().MidX(), two->Bounds().MidY()});
  EXPECT_EQ(window->Tap(centre), two);
  EXPECT_EQ(log.clicked, std::vector<int32_t>{102});
  EXPECT_FALSE(sheet->IsVisible());
  EXPECT_EQ(sheet->Superview(), nullptr);
  EXPECT_TRUE(PL::ActionSheet::Visible().empty());
  EXPECT_FALSE(sheet->PressButton(0));
}

TEST_F(ControlsTest, AnActionSheetCanPassTouchesOutsideItToItsParent) {
  // The application's sheet hands touches outside it to the screen that made it.
  struct PassingSheet : PL::ActionSheet {
    PassingSheet(PL::ActionSheetDelegate* d, PL::View* parent)
        : PL::ActionSheet("", d, std::nullopt, std::nullopt, {"A", "B"}), parent(parent) {}
    PL::View* HitTest(PL::Point p) override {
      if (PointInside(p)) return PL::ActionSheet::HitTest(p);
      return parent->HitTest(ConvertPoint(p, parent));
    }
    PL::View* parent;
  };
  AlertLog log;
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::View> screen = Make<PL::View>(Rect(0, 0, 480, 320));
  Ref<PL::Button> behind = Make<PL::Button>(PL::Button::Type::Custom, Rect(10, 10, 50, 50));
  screen->AddSubview(behind);
  window->AddSubview(screen);
  Ref<PassingSheet> sheet = Make<PassingSheet>(&log, screen.Get());
  sheet->ShowInView(screen.Get());
  EXPECT_GT(sheet->Frame().Y(), 20);  // the sheet lies below the button behind it
  int taps = 0;
  behind->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(window->Tap({20, 20}), behind.Get());
  EXPECT_EQ(taps, 1);
  sheet->Dismiss();
}

}  // namespace
}  // namespace PL_Test
