/*
 * Turns SDL events into actions and carries them out on the view layer. DispatchEvents drains
 * SDL's queue and, for each event but a size change, takes a fresh context from ContextOf, has
 * InputMapper::Map choose an action from event and context, and passes that to Deliver, which
 * calls the window, the focused text field, the alert, the dialog, the date picker or the caller's
 * handlers. Map changes nothing but the mapper's press state (m_down, m_swallow), so one mapper
 * must see press, motion and release in the order they arrive.
 */
#include "platform/sdl/Input.h"

#include <SDL.h>

#include <cmath>

#include "platform/ui/AlertView.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace PL::Sdl {

namespace {

// Returns 0 to 9, or -1 for a key that is no digit. SDL's keypad codes run from 1 to 9 with 0
// after them, so keypad 0 needs its own test, and keypad 7 gives (7 - 1) + 1 = 7.
int32_t DigitOf(SDL_Keycode k) {
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<int32_t>(k - SDLK_0);
  if (k == SDLK_KP_0) return 0;
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<int32_t>(k - SDLK_KP_1) + 1;
  return -1;
}

// Whether the view is in a window with neither it nor a view above it hidden.
bool ShownInWindow(const View& v) {
  if (!v.GetWindow()) return false;
  for (const View* s = &v; s; s = s->Superview())
    if (s->IsHidden()) return false;
  return true;
}

InputAction Command(KeyCommand c, int32_t digit = -1) {
  InputAction a;
  a.kind = InputAction::Kind::Command;
  a.command = c;
  a.digit = digit;
  return a;
}

}  // namespace

// An event that means nothing in this context returns the action as constructed.
InputAction InputMapper::Map(const SDL_Event& e, const InputContext& c) {
  InputAction a;
  // Without a pointAt callback the event's own coordinates serve as the point.
  auto at = [&](int x, int y) { return c.pointAt ? c.pointAt(x, y) : Point{static_cast<double>(x), static_cast<double>(y)}; };
  switch (e.type) {
    case SDL_QUIT:
      a.kind = InputAction::Kind::Quit;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) a.kind = InputAction::Kind::Quit;
      break;
    case SDL_AUDIODEVICEREMOVED:
      // Losing a recording device is ignored; only an output device counts.
      if (!e.adevice.iscapture) a.kind = InputAction::Kind::AudioDeviceLost;
      break;
    case SDL_MOUSEBUTTONDOWN:
      // A second left press before the release is ignored, so presses and releases stay paired.
      if (e.button.button != SDL_BUTTON_LEFT || m_down) break;
      m_down = true;
      m_swallow = false;
      if (c.alertButtons && !c.alertButtons->empty()) {
        // A modal alert takes every press: on one of its buttons it presses it, elsewhere nothing.
        m_swallow = true;
        // Button rectangles are compared with the event's raw coordinates, not with the point that
        // at() gives.
        for (size_t i = 0; i < c.alertButtons->size(); ++i)
          if ((*c.alertButtons)[i].Contains(e.button.x, e.button.y)) {
            a.kind = InputAction::Kind::AlertButton;
            a.index = static_cast<int32_t>(i);
          }
        break;
      }
      a.kind = InputAction::Kind::TouchBegan;
      a.point = at(e.button.x, e.button.y);
      a.taps = std::max<int32_t>(1, e.button.clicks);
      break;
    case SDL_MOUSEMOTION:
      // m_swallow stays set until the next press, so a drag begun on an alert never reaches the
      // window, even if the alert closes while the button is held.
      if (!m_down || m_swallow) break;
      a.kind = InputAction::Kind::TouchMoved;
      a.point = at(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || !m_down) break;
      // Cleared before the swallow test; otherwise a press taken by an alert would leave m_down
      // set and block every later press.
      m_down = false;
      if (m_swallow) break;
      a.kind = InputAction::Kind::TouchEnded;
      a.point = at(e.button.x, e.button.y);
      break;
    case SDL_MOUSEWHEEL: {
      if (c.alertButtons && !c.alertButtons->empty()) break;
      // SDL negates the amounts when the direction is flipped; the sign undoes that. With preciseY
      // = 1, a normal wheel gives a vertical delta of -kWheelStep and a flipped one +kWheelStep.
      const double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      const double dx = sign * e.wheel.preciseX, dy = sign * e.wheel.preciseY;
      if (!(std::isfinite(dx) && std::isfinite(dy)) || (dx == 0 && dy == 0)) break;
      a.kind = InputAction::Kind::Wheel;
      a.point = at(e.wheel.mouseX, e.wheel.mouseY);
      a.delta = {dx * kWheelStep, -dy * kWheelStep};
      break;
    }
    case SDL_TEXTINPUT:
      if (!c.editing || (c.alertButtons && !c.alertButtons->empty())) break;
      a.kind = InputAction::Kind::Text;
      a.text = e.text.text;
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode k = e.key.keysym.sym;
      const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
      // Keys go to the frontmost taker: alert, then dialog, then edited text, then commands. Each
      // block breaks even when it has no use for the key, so nothing leaks to what lies behind.
      if (c.alertButtons && !c.alertButtons->empty()) {
        // An index of -1 means that the key presses no button.
        const int32_t index = k == SDLK_ESCAPE ? c.alertCancelIndex : enter ? c.alertDefaultIndex : -1;
        if (index >= 0) {
          a.kind = InputAction::Kind::AlertButton;
          a.index = index;
        }
        break;
      }
      if (c.dialog) {
        if (enter) a.kind = InputAction::Kind::DialogDefault;
        if (k == SDLK_ESCAPE) a.kind = InputAction::Kind::DialogCancel;
        if (c.editing && k == SDLK_BACKSPACE) a.kind = InputAction::Kind::DeleteBackward;
        break;
      }
      // Digits and arrows give no command while text is edited; typed characters arrive separately
      // as SDL_TEXTINPUT.
      if (c.editing) {
        if (k == SDLK_BACKSPACE) a.kind = InputAction::Kind::DeleteBackward;
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER) a.kind = InputAction::Kind::Return;
        break;
      }
      switch (k) {
        case SDLK_UP: return Command(KeyCommand::Up);
        case SDLK_DOWN: return Command(KeyCommand::Down);
        case SDLK_LEFT: return Command(KeyCommand::Left);
        case SDLK_RIGHT: return Command(KeyCommand::Right);
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Command(KeyCommand::Select);
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE: return Command(KeyCommand::Back);
        default:
          if (const int32_t d = DigitOf(k); d >= 0) return Command(KeyCommand::Digit, d);
      }
      break;
    }
    default:
      break;
  }
  return a;
}

// Null when the queue's front is no view, is hidden or outside a window, or does not implement
// AlertKeys.
AlertKeys* FrontDialog() {
  auto* view = dynamic_cast<View*>(AlertQueue::Front());
  if (!view || !ShownInWindow(*view)) return nullptr;
  return dynamic_cast<AlertKeys*>(view);
}

void Deliver(const InputAction& a, Window* window, AlertView* alert, const InputHandlers& h) {
  // There may be no key window either, hence the null tests below.
  if (!window) window = Window::KeyWindow();
  auto* field = dynamic_cast<TextField*>(View::FirstResponder());
  switch (a.kind) {
    case InputAction::Kind::TouchBegan:
      if (window) window->TouchDown(a.point, a.taps);
      break;
    case InputAction::Kind::TouchMoved:
      if (window) window->TouchMove(a.point);
      break;
    case InputAction::Kind::TouchEnded:
      if (window) window->TouchUp(a.point);
      break;
    case InputAction::Kind::Wheel:
      if (window) window->ScrollWheel(a.point, a.delta);
      break;
    case InputAction::Kind::Text:
      if (field) field->TypeText(a.text);
      break;
    case InputAction::Kind::DeleteBackward:
      if (field) {
        // Removes the last character: for "abc", n is 3 and the range is {2, 1}. With empty text,
        // n - 1 would wrap round, as n is unsigned.
        const size_t n = CharacterCount(field->Text());
        if (n > 0) field->ReplaceCharacters({n - 1, 1}, std::string());
      }
      break;
    case InputAction::Kind::Return:
      if (field) field->PressReturn();
      break;
    case InputAction::Kind::AlertButton:
      if (alert) alert->PressButton(a.index);
      break;
    case InputAction::Kind::DialogDefault:
      // The text being edited is entered first (its field's return key, as Enter does without a dialog).
      if (field && field->IsEditing()) field->PressReturn();
      // Looked up after the field's return key, since handling that key may change which dialog is
      // in front.
      if (AlertKeys* dialog = FrontDialog()) dialog->PressDefaultButton();
      break;
    case InputAction::Kind::DialogCancel:
      if (AlertKeys* dialog = FrontDialog()) dialog->PressCancelButton();
      break;
    case InputAction::Kind::Command:
      // The arrow keys turn the wheels of a date picker the user touched last (the first responder).
      if (auto* picker = dynamic_cast<DatePicker*>(View::FirstResponder()); picker && ShownInWindow(*picker)) {
        const bool arrow = a.command == KeyCommand::Up || a.command == KeyCommand::Down ||
                           a.command == KeyCommand::Left || a.command == KeyCommand::Right;
        if (arrow) {
          // Keeps a reference for the length of PressKey, in case handling the key drops the
          // others.
          Ref<DatePicker> hold(picker);
          const DatePicker::Key k = a.command == KeyCommand::Up     ? DatePicker::Key::Up
                                    : a.command == KeyCommand::Down ? DatePicker::Key::Down
                                    : a.command == KeyCommand::Left ? DatePicker::Key::Left
                                                                    : DatePicker::Key::Right;
          // An arrow the picker does not take goes on to the command handler.
          if (picker->PressKey(k)) break;
        }
      }
      if (h.command) h.command(a.command, a.digit);
      break;
    case InputAction::Kind::Quit:
      if (h.quit) h.quit();
      break;
    case InputAction::Kind::AudioDeviceLost:
      if (h.audioDeviceLost) h.audioDeviceLost();
      break;
    default:
      break;
  }
}

}  // namespace PL::Sdl

namespace PL::Sdl {
// Returns the number of events polled, including those that led to no action.
int DispatchEvents(Presenter& presenter, InputMapper& mapper, Window* window, const InputHandlers& handlers) {
  int n = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    ++n;
    // The output's pixels are lost when the window is uncovered or the renderer's targets are reset: the
    // next drawing draws even an unchanged frame.
    if ((e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) || e.type == SDL_RENDER_TARGETS_RESET ||
        e.type == SDL_RENDER_DEVICE_RESET)
      presenter.Invalidate();
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      // Draws at once at the new size instead of waiting for the queue to empty.
      presenter.Draw(window);
      continue;
    }
    // Rebuilt for each event, because delivering the previous one may have opened an alert or
    // moved the focus.
    const InputAction a = mapper.Map(e, ContextOf(presenter));
    Deliver(a, window, presenter.TopAlert(), handlers);
  }
  return n;
}

// The context refers to the presenter and points at its button list, so it must not outlive the
// presenter.
InputContext ContextOf(const Presenter& p) {
  InputContext c;
  c.pointAt = [&p](int x, int y) { return p.PointAt(x, y); };
  auto* field = dynamic_cast<TextField*>(View::FirstResponder());
  c.editing = field && field->IsEditing();
  c.alertButtons = &p.AlertButtons();
  if (const AlertView* alert = p.TopAlert()) {
    // A one-button alert's button is its default and its cancel button alike.
    const bool one = alert->NumberOfButtons() == 1;
    // With two buttons and cancel index 1, Escape presses button 1 and Enter nothing. With a
    // single button and no cancel index, both keys press button 0.
    c.alertCancelIndex = alert->CancelButtonIndex() >= 0 ? alert->CancelButtonIndex() : one ? 0 : -1;
    c.alertDefaultIndex = one ? 0 : -1;
  }
  c.dialog = FrontDialog() != nullptr;
  return c;
}
}  // namespace PL::Sdl
