// Pointer and keyboard input of the SDL window, turned into what the view layer and the application take.
//
// InputMapper::Map() is a pure translation of one SDL event (plus the little state a pointer gesture
// needs) into one InputAction:
//   - left button press, drag and release: a touch began, moved and ended at the window point under the
//     pointer, the press carrying SDL's click count as the tap count; moves with the button up are
//     nothing. A press on a button of the alert drawn on top presses that alert button instead, and the
//     rest of that gesture is swallowed;
//   - the mouse's wheel: a scroll of the scroll view under the pointer by kWheelStep points a notch (finer
//     for a touchpad's fractions of a notch), turning away from the user showing what lies above, a turn to
//     the right what lies to the right (a flipped wheel's values turned back); nothing while an alert is
//     drawn;
//   - while the platform's alert is drawn on top: Enter presses its default button (the button of a
//     one-button alert; with more buttons none is the default) and Escape its cancel button (or the button
//     of a one-button alert); no other key acts;
//   - while a dialog view (platform/ui AlertKeys) is first in the alert line and shown: Enter is the return
//     key of the text field being edited, if any, and then presses the dialog's default button; Escape
//     presses its cancel button; typed text and Backspace still edit its text field; no other key acts (the
//     screen under the dialog takes no keys, as it takes no touches);
//   - while a text field edits: typed text (SDL text input), Backspace deletes the last character, Enter
//     is the return key;
//   - otherwise: arrow keys, Enter (select), Escape/Backspace (back) and the digits (top row and keypad)
//     are key commands for the application to map onto its D-pad and keypad;
//   - the window's close button (and SDL's quit) is quit.
// Deliver() acts on the action: the window's touch and wheel calls, the first responder text field, the
// alert, or the given command and quit handlers; the arrow keys go to a date picker that is the first
// responder (the one the user touched last) instead of the command handler. DispatchEvents() is the event loop's one step: it takes
// every event SDL has queued, maps each against the screen as the presenter last drew it and delivers it.
// Pointer positions go through the presenter's one mapping from output pixels to window points, the same
// that placed the drawing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdl/KeyCommand.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/Geometry.h"

union SDL_Event;

namespace PL {
class AlertKeys;
class Window;
namespace Sdl {

// Points of content a notch of the mouse's wheel scrolls.
constexpr double kWheelStep = 40;

struct InputAction {
  enum class Kind {
    None, TouchBegan, TouchMoved, TouchEnded, Wheel, Text, DeleteBackward, Return, Command, AlertButton,
    DialogDefault, DialogCancel, Quit, AudioDeviceLost
  };
  Kind kind = Kind::None;
  Point point;             // touches and the wheel, in window points
  Point delta;             // Wheel: the change of content offset asked for, in points (y > 0: further down)
  int32_t taps = 1;        // TouchBegan
  std::string text;        // Text
  KeyCommand command = KeyCommand::None;
  int32_t digit = -1;      // KeyCommand::Digit
  int32_t index = -1;      // AlertButton: the alert's button index
  bool operator==(const InputAction&) const = default;
};

// What the mapper needs to know of the screen at the moment of the event.
struct InputContext {
  std::function<Point(int px, int py)> pointAt;  // output pixel -> window point
  bool editing = false;                          // a text field is the first responder
  const std::vector<PixelRect>* alertButtons = nullptr;  // buttons of the alert on top, when shown
  int32_t alertCancelIndex = -1;   // the button Escape presses (-1: none)
  int32_t alertDefaultIndex = -1;  // the button Enter presses (-1: none)
  bool dialog = false;             // a dialog view that answers the keys is on top (FrontDialog)
};

// The dialog view first in the alert line when it answers the keys and is shown in a window; null otherwise.
AlertKeys* FrontDialog();

class InputMapper {
 public:
  InputAction Map(const SDL_Event& event, const InputContext& context);
  bool PointerDown() const { return m_down; }

 private:
  bool m_down = false;
  bool m_swallow = false;  // the gesture began on an alert button
};

struct InputHandlers {
  std::function<void(KeyCommand command, int32_t digit)> command;
  std::function<void()> quit;
  std::function<void()> audioDeviceLost;
};

// Acts on the action (see the header comment). The window is the key window when null.
void Deliver(const InputAction& action, Window* window, AlertView* alert, const InputHandlers& handlers);

// Maps and delivers every queued SDL event (see the header comment); a change of the window's size redraws
// the window at once, so the events after it map onto the new picture. Answers the number of events taken.
int DispatchEvents(Presenter& presenter, InputMapper& mapper, Window* window, const InputHandlers& handlers);

}  // namespace Sdl
}  // namespace PL

namespace PL::Sdl {
// The context of the screen as the presenter last drew it.
InputContext ContextOf(const Presenter& presenter);
}  // namespace PL::Sdl
