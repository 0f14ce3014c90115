// The inputs overlay: one row per input (every input its own row and index, also past the fourth), the
// captions and button states by record, the commands of a choice (132 then 34 with the index), the tied
// HDMI input's alert without 34, back (35) and touches outside (36).
#include "Common/NUICustomAlertView.h"
#include "Streaming/NUIWhatsConnectedView.h"
#include "app/AlertsOnScreen.h"
#include "app/Streaming/StreamingFixture.h"

namespace Streaming_Test {
namespace {

// The specs are filled by position, and the three flags sit side by side, so two swapped flags
// would still compile. An associated value of -1 means no link.
struct InputSpec {
  const char* type;
  const char* brand;
  const char* context;
  bool configured;
  bool highlighted;
  bool disabled;
  int32_t associated;
};

// Order is kept because a record's position is its index, both in the select command and in
// another record's link.
std::vector<PL::Ref<NUIInputDetails>> Inputs(const std::vector<InputSpec>& specs) {
  std::vector<PL::Ref<NUIInputDetails>> out;
  for (const InputSpec& s : specs) {
    auto d = PL::Make<NUIInputDetails>();
    d->setMInputType(s.type);
    d->setMInputBrand(s.brand);
    d->setMInputContext(s.context);
    d->setMConfigured(s.configured);
    d->setMIsHighlighted(s.highlighted);
    d->setMDisabled(s.disabled);
    d->setMAssociatedIndex(s.associated);
    out.push_back(d);
  }
  return out;
}

InputSpec Configured(const char* brand) { return {"InputTypeHDMI", brand, "", true, false, false, -1}; }

// Open replaces m_overlay, but the root view also holds the overlay it was given. Tests that open
// several in a loop therefore remove the previous one from its superview first.
class InputsOverlay : public StreamingTest {
 protected:
  NUIWhatsConnectedView* Open(const std::vector<InputSpec>& specs) {
    PL::View* root = ShowRootWindow();
    m_overlay = PL::Make<NUIWhatsConnectedView>(Inputs(specs), &m_commands);
    root->AddSubview(m_overlay.Get());
    return m_overlay.Get();
  }
  // Taps input index's button through the window.
  void TapInput(size_t index) {
    NUICustomButtonView* b = m_overlay->InputButton(index);
    // A failure here leaves only this helper; the calling test carries on.
    ASSERT_NE(b, nullptr);
    // The centre is converted from the button's own coordinates to the window's, so the tap
    // arrives by way of the window instead of being sent straight to the button.
    const PL::Point centre = b->ConvertToWindow({b->Bounds().MidX(), b->Bounds().MidY()});
    GetWindow()->Tap(centre);
  }
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(RootView()); }
  void TearDown() override {
    m_overlay.Reset();
    StreamingTest::TearDown();
  }
  PL::Ref<NUIWhatsConnectedView> m_overlay;
};

struct RowsCase {
  size_t inputs;
  PL::Rect frame;
};

TEST_F(InputsOverlay, EveryInputHasItsOwnRowAndIndex) {
  // The height is 30 plus 60 per input: 90 for one, 270 for four. Up to four inputs the frame
  // stays centred on y 160 (115 + 45, 25 + 135). From the fifth on, the top stays at 25 and the
  // overlay grows only downwards, to 355 for five.
  const RowsCase cases[] = {
      {1, {50, 115, 380, 90}},  {2, {50, 85, 380, 150}},  {3, {50, 55, 380, 210}},
      {4, {50, 25, 380, 270}},  {5, {50, 25, 380, 330}},  {6, {50, 25, 380, 390}},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.inputs);
    std::vector<InputSpec> specs;
    for (size_t i = 0; i < c.inputs; ++i) specs.push_back(Configured("Box"));
    if (m_overlay) m_overlay->RemoveFromSuperview();
    NUIWhatsConnectedView* o = Open(specs);
    EXPECT_EQ(o->Frame(), c.frame);
    for (size_t i = 0; i < c.inputs; ++i) EXPECT_EQ(o->InputButton(i)->Frame(), PL::Rect(120, 18 + 60.0 * i, 240, 50)) << i;
    // An index one past the end gives null, the case TapInput checks for.
    EXPECT_EQ(o->InputButton(c.inputs), nullptr);
    // The last input chooses its own index.
    m_commands.commands.clear();
    // The action is sent directly to the button, so the result does not depend on where the last
    // row of a tall overlay lies in the window.
    o->InputButton(c.inputs - 1)->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    ASSERT_EQ(m_commands.commands.size(), 2u);
    EXPECT_EQ(m_commands.commands[0].command, ELogEventCmd);
    // The logged number counts from 1 and the command's index from 0: the last of six inputs logs
    // "Input btn 6" and sends index 5.
    EXPECT_EQ(m_commands.commands[0].text,
              "Tapped:Input btn " + std::to_string(c.inputs) + " (NUIWhatsConnectedView)");
    EXPECT_EQ(m_commands.commands[1].command, EWhatsConnectedViewSelectInputCmd);
    EXPECT_EQ(m_commands.commands[1].index, static_cast<uint32_t>(c.inputs - 1));
  }
}

TEST_F(InputsOverlay, TappingTheThirdInputLogsTheTapThenChoosesIndexTwo) {
  Open({Configured("A"), Configured("B"), Configured("C"), Configured("D")});
  TapInput(2);
  ASSERT_EQ(m_commands.commands.size(), 2u);
  EXPECT_EQ(m_commands.commands[0].text, "Tapped:Input btn 3 (NUIWhatsConnectedView)");
  EXPECT_EQ(m_commands.commands[1].command, EWhatsConnectedViewSelectInputCmd);
  EXPECT_EQ(m_commands.commands[1].index, 2u);
  // The overlay also keeps the chosen index itself, besides sending it.
  EXPECT_EQ(m_overlay->mSelectIndex, 2u);
}

struct CaptionCase {
  const char* name;
  InputSpec input;
  const char* caption;
  bool grey;
  bool takesTouches;
};

TEST_F(InputsOverlay, CaptionsAndButtonStates) {
  // The caption is brand, space, context, so an empty context leaves the trailing space in "SetTop
  // ". When both are blank, the unknown-input text replaces them. An unconfigured input is grey
  // and takes no touches, except when it is disabled with a valid link: that row must stay
  // touchable, because its tap opens the explanation.
  const CaptionCase cases[] = {
      {"configured with name", {"InputTypeHDMI", "SetTop", "Living", true, false, false, -1}, "SetTop Living", false, true},
      {"configured, name only", {"InputTypeHDMI", "SetTop", "", true, false, false, -1}, "SetTop ", false, true},
      {"no name, no context", {"InputTypeHDMI", "", " ", true, false, false, -1}, "WhatsConnectedUnknownInput", false, true},
      {"not configured", {"InputTypeComponent", "DVD", "", false, false, false, -1}, "DVD ", true, false},
      {"disabled, no link", {"InputTypeHDMI", "DVD", "", false, false, true, -1}, "DVD ", true, false},
      {"disabled, linked", {"InputTypeHDMI", "DVD", "", false, false, true, 0}, "WhatsConnectedHDMIDisabledInput", false, true},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (m_overlay) m_overlay->RemoveFromSuperview();
    // The input under test is the second row, which gives the linked case a real input at index 0
    // to point to.
    NUIWhatsConnectedView* o = Open({Configured("First"), c.input});
    NUICustomButtonView* b = o->InputButton(1);
    EXPECT_EQ(b->mLabel()->Text(), c.caption);
    EXPECT_EQ(b->mLabel()->TextColor() == PL::Color::White(0.5, 1), c.grey);
    EXPECT_EQ(b->mButton()->IsUserInteractionEnabled(), c.takesTouches);
    // The label works out at {38, 4, 194, 44} inside the 240 by 50 button.
    EXPECT_EQ(b->mLabel()->Frame(), PL::Rect(3 + 35, 4, 240 - 6 - 40, 50 - 6));
    const bool linked = std::string(c.name) == "disabled, linked";
    // Only the linked row may lack a pressed picture of its own, having either none or the normal
    // one. Every other row, grey ones included, needs a different picture.
    EXPECT_EQ(b->mButton()->BackgroundImage(PL::ControlState::kHighlighted) == nullptr ||
                  b->mButton()->BackgroundImage(PL::ControlState::kHighlighted) ==
                      b->mButton()->BackgroundImage(PL::ControlState::kNormal),
              linked);
  }
}

TEST_F(InputsOverlay, TheCurrentInputShowsTheActivePicture) {
  NUIWhatsConnectedView* o = Open({Configured("A"), {"InputTypeHDMI", "B", "", true, true, false, -1}});
  EXPECT_EQ(o->InputButton(0)->mButton()->BackgroundImage()->Name(), "whats_connected_button.png");
  EXPECT_EQ(o->InputButton(1)->mButton()->BackgroundImage()->Name(), "whats_connected_active_device.png");
  // Being the current input changes only the normal picture; the pressed one is the ordinary
  // highlight.
  EXPECT_EQ(o->InputButton(1)->mButton()->BackgroundImage(PL::ControlState::kHighlighted)->Name(),
            "whats_connected_button_highlight.png");
}

TEST_F(InputsOverlay, ATiedHDMIInputExplainsItsLinkAndChoosesNothing) {
  // Both placeholders are filled with the linked input's type, "Component", not with its brand,
  // "Box". The title has no entry in this file and so appears as its key.
  WriteResource("Localizable.strings", "HDMIInputLinkedMessage = Shares a connector with %@; use %@.\n");
  Open({{"Component", "Box", "", true, false, false, -1}, {"HDMI", "Box", "", false, false, true, 0}});
  TapInput(1);
  // The tap is logged even though no input is chosen.
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{ELogEventCmd});
  const auto alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->mTitle()->Text(), "HDMIInputLinkedTitle");
  EXPECT_EQ(alerts[0]->mMessage()->Text(), "Shares a connector with Component; use Component.");
  ASSERT_NE(alerts[0]->mButton1(), nullptr);
  EXPECT_EQ(alerts[0]->mButton1()->mLabel()->Text(), "OKText");
  EXPECT_EQ(alerts[0]->mButton2(), nullptr);
  alerts[0]->button1Clicked();
  Turn();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{ELogEventCmd});
}

struct LinkCase {
  const char* name;
  int32_t associated;
  const char* linkedType;
  bool disabled;
  bool alert;
};

TEST_F(InputsOverlay, OnlyAValidLinkToATypedInputShowsTheAlert) {
  // Each case opens two inputs, so 0 and 1 are valid links and 2 is the first index out of range.
  // A link to the input itself counts as valid. The alert also needs the disabled flag and a
  // non-empty type on the linked input.
  const LinkCase cases[] = {
      {"linked to 0", 0, "Component", true, true},
      {"linked to itself", 1, "Component", true, true},
      {"link out of range", 2, "Component", true, false},
      {"link far out of range", 1000, "Component", true, false},
      {"no link", -1, "Component", true, false},
      {"linked input without a type", 0, "", true, false},
      {"not disabled", 0, "Component", false, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (m_overlay) m_overlay->RemoveFromSuperview();
    // An alert left from an earlier case would spoil the count: the second case would find two.
    // Alerts() returns its own vector, so removing views does not disturb the loop.
    for (NUICustomAlertView* a : Alerts()) a->RemoveFromSuperview();
    NUIWhatsConnectedView* o = Open({{c.linkedType, "Box", "", true, false, false, -1},
                                     {c.linkedType, "Box", "", false, false, c.disabled, c.associated}});
    EXPECT_EQ(o->showAssociatedInputMessage(1), c.alert);
    EXPECT_EQ(Alerts().size(), c.alert ? 1u : 0u);
  }
  // This uses the overlay from the last case, whose two inputs make 2 the first index past the
  // end.
  EXPECT_FALSE(m_overlay->showAssociatedInputMessage(2));  // past the array
}

TEST_F(InputsOverlay, BackAndTouchesOutside) {
  NUIWhatsConnectedView* o = Open({Configured("A")});
  o->mBackButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  // Unlike an input's button, the back button sends no log command first.
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EWhatsConnectedViewBackCmd});
  EXPECT_EQ(o->mBackButton->Frame(), PL::Rect(5, 10, 100, 50));
  EXPECT_EQ(o->mBackButton->mLabel()->Text(), "WhatsConnectedBack");
  m_commands.commands.clear();
  GetWindow()->Tap({5, 5});  // outside the overlay: the overlay takes it
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EWhatsConnectedViewTouchOutsideCmd});
  m_commands.commands.clear();
  // With one input the overlay spans x 50 to 430 and y 115 to 205. The point lies below the back
  // button, which ends at y 175, and left of the input button, which starts at x 170.
  GetWindow()->Tap({60, 190});  // inside, on no button
  EXPECT_TRUE(m_commands.commands.empty());
}

}  // namespace
}  // namespace Streaming_Test
