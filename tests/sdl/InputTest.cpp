// Input: SDL pointer and key events -> touches, text and key commands (a table), and their delivery to a
// real window, text field, button and alert.
#include <SDL.h>

#include <ctime>

#include "platform/sdl/Input.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Text.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/TextField.h"
#include "sdl/SdlFixture.h"

namespace PL_Test {
namespace {

using PL::Sdl::InputAction;
using PL::Sdl::KeyCommand;
using Kind = PL::Sdl::InputAction::Kind;

SDL_Event Button(Uint32 type, int x, int y, Uint8 clicks = 1, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = clicks;
  return e;
}
SDL_Event Motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event Key(SDL_Keycode k) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = k;
  return e;
}
SDL_Event TextInput(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
  return e;
}
SDL_Event Wheel(float x, float y, int mouseX, int mouseY, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = static_cast<Sint32>(x);
  e.wheel.y = static_cast<Sint32>(y);
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.mouseX = mouseX;
  e.wheel.mouseY = mouseY;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}
SDL_Event Close() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  return e;
}

InputAction Touch(Kind k, double x, double y, int32_t taps = 1) {
  InputAction a;
  a.kind = k;
  a.point = {x, y};
  a.taps = taps;
  return a;
}
InputAction Scroll(double x, double y, double dx, double dy) {
  InputAction a;
  a.kind = Kind::Wheel;
  a.point = {x, y};
  a.delta = {dx, dy};
  return a;
}
InputAction Cmd(KeyCommand c, int32_t digit = -1) {
  InputAction a;
  a.kind = Kind::Command;
  a.command = c;
  a.digit = digit;
  return a;
}
InputAction Of(Kind k, std::string text = {}, int32_t index = -1) {
  InputAction a;
  a.kind = k;
  a.text = std::move(text);
  a.index = index;
  return a;
}

struct Case {
  const char* name;
  enum Screen { Plain, Editing, Alert, OneButtonAlert, Dialog, DialogEditing } screen;
  std::vector<SDL_Event> events;
  std::vector<InputAction> want;  // one per event
};

TEST(InputMapperTest, EventsBecomeTouchesTextAndCommands) {
  const InputAction none;
  const std::vector<PL::Sdl::PixelRect> alertButtons = {{10, 100, 50, 30}, {70, 100, 50, 30}};
  const std::vector<PL::Sdl::PixelRect> oneButton = {{10, 100, 110, 30}};
  const std::vector<Case> cases = {
      {"press drag release at scale 2", Case::Plain,
       {Button(SDL_MOUSEBUTTONDOWN, 20, 40), Motion(30, 40), Motion(50, 60), Button(SDL_MOUSEBUTTONUP, 50, 60)},
       {Touch(Kind::TouchBegan, 10, 20), Touch(Kind::TouchMoved, 15, 20), Touch(Kind::TouchMoved, 25, 30), Touch(Kind::TouchEnded, 25, 30)}},
      {"double click carries its tap count", Case::Plain,
       {Button(SDL_MOUSEBUTTONDOWN, 4, 4, 2), Button(SDL_MOUSEBUTTONUP, 4, 4, 2)},
       {Touch(Kind::TouchBegan, 2, 2, 2), Touch(Kind::TouchEnded, 2, 2)}},
      {"moves without a press and other buttons are nothing", Case::Plain,
       {Motion(10, 10), Button(SDL_MOUSEBUTTONDOWN, 4, 4, 1, SDL_BUTTON_RIGHT), Button(SDL_MOUSEBUTTONUP, 4, 4, 1, SDL_BUTTON_RIGHT)},
       {none, none, none}},
      {"a second press while down is ignored", Case::Plain,
       {Button(SDL_MOUSEBUTTONDOWN, 4, 4), Button(SDL_MOUSEBUTTONDOWN, 8, 8), Button(SDL_MOUSEBUTTONUP, 8, 8), Button(SDL_MOUSEBUTTONUP, 8, 8)},
       {Touch(Kind::TouchBegan, 2, 2), none, Touch(Kind::TouchEnded, 4, 4), none}},
      {"arrows, enter, escape and digits are key commands", Case::Plain,
       {Key(SDLK_UP), Key(SDLK_DOWN), Key(SDLK_LEFT), Key(SDLK_RIGHT), Key(SDLK_RETURN), Key(SDLK_KP_ENTER),
        Key(SDLK_ESCAPE), Key(SDLK_BACKSPACE), Key(SDLK_0), Key(SDLK_7), Key(SDLK_KP_0), Key(SDLK_KP_9), Key(SDLK_a)},
       {Cmd(KeyCommand::Up), Cmd(KeyCommand::Down), Cmd(KeyCommand::Left), Cmd(KeyCommand::Right), Cmd(KeyCommand::Select),
        Cmd(KeyCommand::Select), Cmd(KeyCommand::Back), Cmd(KeyCommand::Back), Cmd(KeyCommand::Digit, 0), Cmd(KeyCommand::Digit, 7),
        Cmd(KeyCommand::Digit, 0), Cmd(KeyCommand::Digit, 9), none}},
      {"typed text goes nowhere without a field", Case::Plain, {TextInput("a")}, {none}},
      {"while a field edits keys type", Case::Editing,
       {TextInput("7"), Key(SDLK_7), TextInput("\xC3\xA9"), Key(SDLK_BACKSPACE), Key(SDLK_RETURN), Key(SDLK_UP)},
       {Of(Kind::Text, "7"), none, Of(Kind::Text, "\xC3\xA9"), Of(Kind::DeleteBackward), Of(Kind::Return), none}},
      {"an alert takes presses on its buttons and nothing else", Case::Alert,
       {Button(SDL_MOUSEBUTTONDOWN, 80, 110), Motion(90, 110), Button(SDL_MOUSEBUTTONUP, 80, 110), Button(SDL_MOUSEBUTTONDOWN, 5, 5),
        Button(SDL_MOUSEBUTTONUP, 5, 5), Key(SDLK_UP), Key(SDLK_ESCAPE), TextInput("x")},
       {Of(Kind::AlertButton, {}, 1), none, none, none, none, none, Of(Kind::AlertButton, {}, 0), none}},
      {"the wheel scrolls what lies under the pointer, a notch a step", Case::Plain,
       {Wheel(0, -1, 40, 60), Wheel(0, 2, 40, 60), Wheel(1, 0, 8, 8), Wheel(0, 0.25f, 8, 8), Wheel(0, -1, 40, 60, true), Wheel(0, 0, 8, 8)},
       {Scroll(20, 30, 0, PL::Sdl::kWheelStep), Scroll(20, 30, 0, -2 * PL::Sdl::kWheelStep), Scroll(4, 4, PL::Sdl::kWheelStep, 0),
        Scroll(4, 4, 0, -0.25 * PL::Sdl::kWheelStep), Scroll(20, 30, 0, -PL::Sdl::kWheelStep), none}},
      {"the wheel moves nothing under an alert", Case::Alert, {Wheel(0, -1, 40, 60)}, {none}},
      {"an alert of two buttons has no default button: Enter chooses none", Case::Alert,
       {Key(SDLK_RETURN), Key(SDLK_KP_ENTER)}, {none, none}},
      {"a one-button alert: Enter and Escape press its button", Case::OneButtonAlert,
       {Key(SDLK_RETURN), Key(SDLK_KP_ENTER), Key(SDLK_ESCAPE), Key(SDLK_UP), Key(SDLK_BACKSPACE)},
       {Of(Kind::AlertButton, {}, 0), Of(Kind::AlertButton, {}, 0), Of(Kind::AlertButton, {}, 0), none, none}},
      {"a dialog: Enter presses its default button, Escape its cancel button, no other key acts", Case::Dialog,
       {Key(SDLK_RETURN), Key(SDLK_KP_ENTER), Key(SDLK_ESCAPE), Key(SDLK_UP), Key(SDLK_BACKSPACE), Key(SDLK_4),
        TextInput("a")},
       {Of(Kind::DialogDefault), Of(Kind::DialogDefault), Of(Kind::DialogCancel), none, none, none, none}},
      {"a dialog whose field edits: typing edits it, Enter and Escape answer the dialog", Case::DialogEditing,
       {TextInput("p"), Key(SDLK_BACKSPACE), Key(SDLK_RETURN), Key(SDLK_ESCAPE), Key(SDLK_DOWN)},
       {Of(Kind::Text, "p"), Of(Kind::DeleteBackward), Of(Kind::DialogDefault), Of(Kind::DialogCancel), none}},
      {"the close button quits", Case::Plain, {Close()}, {Of(Kind::Quit)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.events.size(), c.want.size());
    PL::Sdl::InputMapper mapper;
    PL::Sdl::InputContext context;
    context.pointAt = [](int x, int y) { return PL::Point{x / 2.0, y / 2.0}; };
    context.editing = c.screen == Case::Editing || c.screen == Case::DialogEditing;
    context.dialog = c.screen == Case::Dialog || c.screen == Case::DialogEditing;
    if (c.screen == Case::Alert) {
      context.alertButtons = &alertButtons;
      context.alertCancelIndex = 0;
    }
    if (c.screen == Case::OneButtonAlert) {
      context.alertButtons = &oneButton;
      context.alertCancelIndex = 0;
      context.alertDefaultIndex = 0;
    }
    for (size_t i = 0; i < c.events.size(); ++i) {
      const InputAction got = mapper.Map(c.events[i], context);
      EXPECT_TRUE(got == c.want[i]) << "event " << i << ": kind " << static_cast<int>(got.kind) << " at " << got.point.x << ","
                                    << got.point.y << " taps " << got.taps << " text '" << got.text << "' command "
                                    << static_cast<int>(got.command) << " digit " << got.digit << " index " << got.index
                                    << " delta " << got.delta.x << "," << got.delta.y;
    }
  }
}

class DeliverTest : public SdlTest {};

class PressDelegate : public PL::AlertViewDelegate {
 public:
  void ClickedButtonAtIndex(PL::AlertView&, int32_t index) override { pressed = index; }
  int32_t pressed = -1;
};

TEST_F(DeliverTest, ClicksTapButtonsTypingEditsTheFieldAndCommandsReachTheHandler) {
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 240));
  win->MakeKeyAndVisible();
  auto button = PL::Make<PL::Button>(PL::Button::Type::RoundedRect, PL::Rect(10, 10, 100, 40));
  int taps = 0;
  button->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  win->AddSubview(button);
  auto field = PL::Make<PL::TextField>(PL::Rect(10, 100, 200, 30));
  win->AddSubview(field);
  auto& p = Open(640, 480);
  p.Draw(win.Get());
  PL::Sdl::InputMapper mapper;
  std::vector<std::pair<KeyCommand, int32_t>> commands;
  bool quit = false;
  PL::Sdl::InputHandlers handlers;
  handlers.command = [&](KeyCommand c, int32_t d) { commands.emplace_back(c, d); };
  handlers.quit = [&] { quit = true; };
  auto feed = [&](const SDL_Event& e) {
    const InputAction a = mapper.Map(e, PL::Sdl::ContextOf(p));
    PL::Sdl::Deliver(a, nullptr, p.TopAlert(), handlers);
    Turn();
  };
  // Scale 2: the button is at (20, 20)-(220, 100) in output pixels.
  feed(Button(SDL_MOUSEBUTTONDOWN, 100, 60));
  feed(Button(SDL_MOUSEBUTTONUP, 100, 60));
  EXPECT_EQ(taps, 1);
  // Released outside: no tap.
  feed(Button(SDL_MOUSEBUTTONDOWN, 100, 60));
  feed(Motion(600, 400));
  feed(Button(SDL_MOUSEBUTTONUP, 600, 400));
  EXPECT_EQ(taps, 1);
  feed(Key(SDLK_RIGHT));
  feed(Key(SDLK_5));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], std::make_pair(KeyCommand::Digit, 5));
  // A tap on the field begins editing; keys then type into it and do not reach the handler.
  feed(Button(SDL_MOUSEBUTTONDOWN, 100, 230));
  feed(Button(SDL_MOUSEBUTTONUP, 100, 230));
  ASSERT_TRUE(field->IsEditing());
  feed(TextInput("ab"));
  feed(TextInput("\xC3\xA9"));
  feed(Key(SDLK_BACKSPACE));
  feed(TextInput("c"));
  feed(Key(SDLK_5));
  EXPECT_EQ(field->Text(), "abc");
  EXPECT_EQ(commands.size(), 2u);
  feed(Close());
  EXPECT_TRUE(quit);
}

TEST_F(DeliverTest, APressOnADrawnAlertButtonPressesThatButton) {
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 480));
  win->MakeKeyAndVisible();
  PressDelegate delegate;
  auto alert = PL::Make<PL::AlertView>("Title", "Message", &delegate, std::optional<std::string>("Cancel"),
                                      std::vector<std::string>{"OK"});
  alert->Show();
  auto& p = Open(320, 480);
  p.Draw(win.Get());
  ASSERT_EQ(p.AlertButtons().size(), 2u);
  const PL::Sdl::PixelRect ok = p.AlertButtons()[1];
  PL::Sdl::InputMapper mapper;
  const InputAction a = mapper.Map(Button(SDL_MOUSEBUTTONDOWN, ok.x + ok.w / 2, ok.y + ok.h / 2), PL::Sdl::ContextOf(p));
  PL::Sdl::Deliver(a, nullptr, p.TopAlert(), {});
  Turn();
  EXPECT_EQ(delegate.pressed, 1);
  EXPECT_FALSE(alert->IsVisible());
}

// The platform's alert answers the keys by its buttons: a one-button alert's button is pressed by Enter and by
// Escape alike; an alert with a cancel button and another has Escape press the cancel button and Enter none.
TEST_F(DeliverTest, EnterAndEscapeOnThePlatformsAlert) {
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 480));
  win->MakeKeyAndVisible();
  auto& p = Open(320, 480);
  struct Row {
    const char* name;
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    SDL_Keycode key;
    int32_t pressed;  // -1: none
  };
  const Row rows[] = {
      {"one button (cancel), enter", std::string("OK"), {}, SDLK_RETURN, 0},
      {"one button (cancel), escape", std::string("OK"), {}, SDLK_ESCAPE, 0},
      {"one button (other), the keypad's enter", std::nullopt, {"OK"}, SDLK_KP_ENTER, 0},
      {"one button (other), escape", std::nullopt, {"OK"}, SDLK_ESCAPE, 0},
      {"two buttons, escape: the cancel button", std::string("Cancel"), {"Start"}, SDLK_ESCAPE, 0},
      {"two buttons, enter: none", std::string("Cancel"), {"Start"}, SDLK_RETURN, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PressDelegate delegate;
    auto alert = PL::Make<PL::AlertView>("Title", "Message", &delegate, r.cancel, r.others);
    alert->Show();
    p.Draw(win.Get());
    PL::Sdl::InputMapper mapper;
    std::vector<KeyCommand> commands;
    PL::Sdl::InputHandlers handlers;
    handlers.command = [&](KeyCommand c, int32_t) { commands.push_back(c); };
    PL::Sdl::Deliver(mapper.Map(Key(r.key), PL::Sdl::ContextOf(p)), nullptr, p.TopAlert(), handlers);
    Turn();
    EXPECT_EQ(delegate.pressed, r.pressed);
    EXPECT_EQ(alert->IsVisible(), r.pressed < 0);
    EXPECT_TRUE(commands.empty());  // the screen under the alert took no key
    PL::AlertView::ClearVisible();
  }
}

// A dialog view that answers the keys (AlertKeys), with a text field whose return key ends its editing: the
// presses it was asked for.
class KeyedDialog : public PL::View, public PL::AlertKeys, public PL::TextFieldDelegate {
 public:
  explicit KeyedDialog(PL::Rect frame) : PL::View(frame) {
    field = PL::Make<PL::TextField>(PL::Rect(10, 10, 200, 30));
    field->SetDelegate(this);
    AddSubview(field);
  }
  ~KeyedDialog() override { field->SetDelegate(nullptr); }
  bool ShouldReturn(PL::TextField& f) override {
    f.ResignFirstResponder();
    return true;
  }
  bool PressDefaultButton() override {
    presses.push_back(std::string("default, ") + (field->IsEditing() ? "editing " : "") + field->Text());
    return true;
  }
  bool PressCancelButton() override {
    presses.push_back("cancel");
    return true;
  }
  PL::Ref<PL::TextField> field;
  std::vector<std::string> presses;
};

// A dialog first in the alert line takes the keys: typed text edits its field, Enter ends the editing (the
// field's return key) and then presses the default button, Escape the cancel button; the other keys reach
// neither the dialog nor the application. A hidden dialog (waiting its turn) takes none.
TEST_F(DeliverTest, EnterAndEscapeAnswerTheDialogOnTop) {
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 240));
  win->MakeKeyAndVisible();
  auto dialog = PL::Make<KeyedDialog>(PL::Rect(40, 40, 240, 120));
  win->AddSubview(dialog);
  PL::AlertQueue::Join(*dialog);
  auto& p = Open(640, 480);
  p.Draw(win.Get());
  PL::Sdl::InputMapper mapper;
  std::vector<KeyCommand> commands;
  PL::Sdl::InputHandlers handlers;
  handlers.command = [&](KeyCommand c, int32_t) { commands.push_back(c); };
  auto feed = [&](const SDL_Event& e) {
    PL::Sdl::Deliver(mapper.Map(e, PL::Sdl::ContextOf(p)), nullptr, p.TopAlert(), handlers);
    Turn();
  };
  ASSERT_EQ(PL::Sdl::FrontDialog(), dialog.Get());
  ASSERT_TRUE(dialog->field->BecomeFirstResponder());
  feed(TextInput("pw1"));
  feed(Key(SDLK_BACKSPACE));
  feed(Key(SDLK_UP));
  feed(Key(SDLK_RETURN));
  EXPECT_FALSE(dialog->field->IsEditing());
  EXPECT_EQ(dialog->presses, std::vector<std::string>{"default, pw"});
  feed(Key(SDLK_ESCAPE));
  feed(Key(SDLK_KP_ENTER));
  feed(Key(SDLK_5));
  feed(Key(SDLK_BACKSPACE));
  EXPECT_EQ(dialog->presses, (std::vector<std::string>{"default, pw", "cancel", "default, pw"}));
  EXPECT_TRUE(commands.empty());
  // Hidden, it takes no key: they reach the application again.
  dialog->SetHidden(true);
  EXPECT_EQ(PL::Sdl::FrontDialog(), nullptr);
  feed(Key(SDLK_RETURN));
  feed(Key(SDLK_ESCAPE));
  EXPECT_EQ(dialog->presses.size(), 3u);
  EXPECT_EQ(commands, (std::vector<KeyCommand>{KeyCommand::Select, KeyCommand::Back}));
  PL::AlertQueue::Leave(*dialog);
}

// The date picker takes the window's input as a finger, a mouse wheel and keys: a click on the row below
// the middle of a wheel, a wheel notch over a wheel, and then the arrow keys of the focused wheel, which no
// longer reach the application's handler; once the picker is hidden they do again.
TEST_F(DeliverTest, ADatePickerTurnsByClicksTheWheelAndArrowKeys) {
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 240));
  win->MakeKeyAndVisible();
  // Wheels of 64 points (the day two shares): day 0-128, hour 128-192, minute 192-256, AM/PM 256-320;
  // rows of 40 points from y 40, the middle one at 120-160.
  auto picker = PL::Make<PL::DatePicker>(PL::Rect(0, 40, 320, 200));
  picker->SetMinuteInterval(30);
  std::tm local{};
  local.tm_year = 130, local.tm_mon = 0, local.tm_mday = 10, local.tm_hour = 9, local.tm_isdst = -1;
  const double nine = static_cast<double>(std::mktime(&local));
  picker->SetDate(nine);
  win->AddSubview(picker);
  auto& p = Open(640, 480);  // scale 2
  p.Draw(win.Get());
  PL::Sdl::InputMapper mapper;
  std::vector<KeyCommand> commands;
  PL::Sdl::InputHandlers handlers;
  handlers.command = [&](KeyCommand c, int32_t) { commands.push_back(c); };
  auto feed = [&](const SDL_Event& e) {
    PL::Sdl::Deliver(mapper.Map(e, PL::Sdl::ContextOf(p)), nullptr, p.TopAlert(), handlers);
    Turn();
    p.Draw(win.Get());
  };
  feed(Key(SDLK_DOWN));  // nothing focused yet: the application's
  EXPECT_EQ(commands.size(), 1u);
  // The hour wheel's row below the middle (point 160, 180): ten o'clock.
  feed(Button(SDL_MOUSEBUTTONDOWN, 320, 360));
  feed(Button(SDL_MOUSEBUTTONUP, 320, 360));
  EXPECT_EQ(picker->Date(), nine + 3600);
  EXPECT_EQ(picker->FocusedWheel(), 1);
  // A notch towards the user over the day wheel: the next day.
  feed(Wheel(0, -1, 128, 280));
  EXPECT_EQ(picker->Date(), nine + 3600 + 86400);
  // The arrow keys turn the focused hour wheel; the application sees none of them.
  feed(Key(SDLK_DOWN));
  feed(Key(SDLK_DOWN));
  feed(Key(SDLK_UP));
  EXPECT_EQ(picker->Date(), nine + 2 * 3600 + 86400);
  EXPECT_EQ(commands.size(), 1u);
  // Other keys still reach the application.
  feed(Key(SDLK_5));
  EXPECT_EQ(commands.size(), 2u);
  picker->SetHidden(true);
  feed(Key(SDLK_DOWN));
  EXPECT_EQ(commands.size(), 3u);
  EXPECT_EQ(picker->Date(), nine + 2 * 3600 + 86400);
}

}  // namespace
}  // namespace PL_Test

namespace PL_Test {
namespace {

// A flood of mixed events (presses, drags, releases, keys, typing, closes) on a screen with a button, a
// text field and an alert that comes and goes, drawn every few events: nothing breaks, every touch that
// began ends, and the application ends at most once per close.
TEST_F(DeliverTest, AFloodOfMixedEventsLeavesTheScreenConsistent) {
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 320, 240));
  win->MakeKeyAndVisible();
  auto button = PL::Make<PL::Button>(PL::Button::Type::RoundedRect, PL::Rect(10, 10, 100, 40));
  int downs = 0, ups = 0;
  button->AddTarget(this, [&](PL::Control&) { ++downs; }, PL::ControlEvent::kTouchDown);
  button->AddTarget(this, [&](PL::Control&) { ++ups; }, PL::ControlEvent::kTouchUpInside | PL::ControlEvent::kTouchUpOutside);
  win->AddSubview(button);
  auto field = PL::Make<PL::TextField>(PL::Rect(10, 100, 200, 30));
  win->AddSubview(field);
  PressDelegate delegate;
  auto& p = Open(640, 480);
  PL::Sdl::InputMapper mapper;
  int quits = 0, commands = 0;
  PL::Sdl::InputHandlers h;
  h.command = [&](KeyCommand, int32_t) { ++commands; };
  h.quit = [&] { ++quits; };
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  PL::Ref<PL::AlertView> alert;
  for (int i = 0; i < 20000; ++i) {
    const int x = static_cast<int>(next(700)) - 30, y = static_cast<int>(next(540)) - 30;
    SDL_Event e;
    switch (next(9)) {
      case 0: e = Button(SDL_MOUSEBUTTONDOWN, x, y, static_cast<Uint8>(1 + next(3))); break;
      case 1: e = Button(SDL_MOUSEBUTTONUP, x, y); break;
      case 2:
      case 3: e = Motion(x, y); break;
      case 4: e = Key(static_cast<SDL_Keycode>(std::vector<SDL_Keycode>{SDLK_UP, SDLK_RETURN, SDLK_BACKSPACE, SDLK_5, SDLK_ESCAPE}[next(5)])); break;
      case 5: e = TextInput(next(2) ? "x" : "\xE2\x82\xAC"); break;
      case 6: e = Close(); break;
      default: e = Button(SDL_MOUSEBUTTONDOWN, 100 + static_cast<int>(next(100)), 60, 1); break;  // on the button
    }
    const PL::Sdl::InputAction a = mapper.Map(e, PL::Sdl::ContextOf(p));
    PL::Sdl::Deliver(a, nullptr, p.TopAlert(), h);
    if (i % 500 == 0) {
      if (alert && alert->IsVisible()) {
        alert->Dismiss(0);
      } else {
        alert = PL::Make<PL::AlertView>("Flood", "", &delegate, std::optional<std::string>("Cancel"), std::vector<std::string>{"OK"});
        alert->Show();
      }
    }
    if (i % 50 == 0) {
      Turn();
      p.Draw(win.Get());
    }
  }
  // The last gesture ends.
  PL::Sdl::Deliver(mapper.Map(Button(SDL_MOUSEBUTTONUP, 0, 0), PL::Sdl::ContextOf(p)), nullptr, p.TopAlert(), h);
  Turn();
  EXPECT_FALSE(mapper.PointerDown());
  EXPECT_FALSE(button->IsHighlighted());
  EXPECT_GT(downs, 0);
  EXPECT_EQ(downs, ups);
  EXPECT_GT(commands, 0);
  EXPECT_GT(quits, 0);
  EXPECT_TRUE(PL::IsValidUtf8(field->Text()));
}

}  // namespace
}  // namespace PL_Test
