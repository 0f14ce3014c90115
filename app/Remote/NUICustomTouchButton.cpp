/*
 * Counts timer ticks while the button is held, with sound and label following the count.
 * TouchesBegan starts count and timer, Tick raises the count, and TouchesEnded or TouchesCancelled
 * stops the timer. m_touching pairs these calls, so an end or cancel without an accepted begin
 * does nothing.
 */
#include "Remote/NUICustomTouchButton.h"

#include <cstdio>

#include "Common/UIText.h"
#include "platform/ui/Bundle.h"

NUICustomTouchButton::NUICustomTouchButton(PL::Rect frame, int32_t style)
    : PL::Button(PL::Button::Type::Custom, frame), m_style(style) {
  TitleLabel()->SetFont(PL::Font::System(16));
  const double y = style >= 0 && style <= 3 ? -50 : 0;
  m_label = PL::Make<PL::Label>(PL::Rect(0, y, frame.Width(), frame.Height()));
  m_label->SetBackgroundColor(PL::Color::Clear());
  const PL::Color grey = PL::Color::RGBA(24.0 / 255, 24.0 / 255, 24.0 / 255, 1);
  m_label->SetTextColor(grey);
  m_label->SetHighlightedTextColor(grey);
  m_label->SetAlignment(PL::TextAlignment::Center);
  m_label->SetNumberOfLines(0);
  m_label->SetAdjustsFontSizeToFitWidth(true);
  m_label->SetFont(PL::Font::Named(KFontName, 28, true));
  m_sound = PL::SystemSound::Create(PL::Bundle::Main().Path("tock", "caf"));
}

NUICustomTouchButton::~NUICustomTouchButton() {
  // The timer's callback holds a bare this, so the timer has to be stopped before the button goes.
  StopTimer();
  if (m_sound) PL::SystemSound::Dispose(m_sound);
}

PL::Rect NUICustomTouchButton::ImageRectForContentRect(PL::Rect) const {
  if (State() == PL::ControlState::kNormal) return Bounds();
  switch (m_style) {
    case 0:
    case 1:
      return PL::Rect(-15, -55, 90, 105);
    case 2:
    case 3:
      return PL::Rect(-22.5, -45, 90, 110);
    default:
      return Bounds();
  }
}

void NUICustomTouchButton::StopTimer() {
  if (m_timer) m_timer->Invalidate();
  m_timer.Reset();
}

void NUICustomTouchButton::ShowCount() {
  char text[16];
  std::snprintf(text, sizeof text, "%ux", m_count);
  m_label->SetText(text);
}

void NUICustomTouchButton::TouchesBegan(const PL::Touch& t) {
  if (!IsEnabled()) return;
  PL::Ref<NUICustomTouchButton> hold(this);
  PL::Button::TouchesBegan(t);
  if (m_sound) PL::SystemSound::Play(m_sound);
  // A second touch-down without an end would otherwise leave the earlier timer running beside the
  // new one.
  StopTimer();
  m_touching = true;
  m_count = 1;
  ShowCount();
  // After a cancelled touch the label is still in place and need not be added again.
  if (m_label->Superview() != this) AddSubview(m_label);
  m_timer = PL::Timer::Scheduled(kRepeatSeconds, true, [this](PL::Timer&) { Tick(); });
}

void NUICustomTouchButton::Tick() {
  // Count 9 is reached after 8 ticks, at 6.4 s; the tick at 7.2 s starts again from 1.
  if (++m_count > kMaxCount) m_count = 1;
  if (m_sound) PL::SystemSound::Play(m_sound);
  ShowCount();
}

void NUICustomTouchButton::TouchesMoved(const PL::Touch& t) { PL::Button::TouchesMoved(t); }

void NUICustomTouchButton::TouchesEnded(const PL::Touch& t) {
  if (!m_touching) return;
  m_touching = false;
  // Actions run by the base class, or the delegate, may release the button, while its members are
  // still needed below.
  PL::Ref<NUICustomTouchButton> hold(this);
  PL::Button::TouchesEnded(t);
  m_label->SetText(std::string());
  m_label->RemoveFromSuperview();
  StopTimer();
  if (m_delegate) m_delegate->TouchEndedInButton(this, m_count);
}

void NUICustomTouchButton::TouchesCancelled(const PL::Touch& t) {
  if (!m_touching) return;
  m_touching = false;
  PL::Button::TouchesCancelled(t);
  StopTimer();
}
