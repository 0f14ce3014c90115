// The press-and-hold key of the on-screen D-pad: a button that counts how long it is held.
//
// Touch down plays the click sound, shows the count label ("1x") and starts a 0.8 s repeating timer; each
// tick adds one to the count (after 9 it goes back to 1), plays the click and shows the new count. Release
// empties and removes the label, stops the timer and tells the delegate the count, which the D-pad sends
// as the key's repeat count: held 2 s, a key reports 3. A cancelled touch stops the timer, keeps the label
// showing its last count and reports nothing. The label lies just above the button for styles 0-3 and over
// it for any other style; while pressed, the button's picture sticks out of it by the style's frame
// (ImageRectForContentRect).
//
// The click is the bundle's "tock.caf" registered as a system sound (silent without it), disposed of when
// the button goes. A touch that begins while the button is disabled is ignored (one that began before is seen through). The delegate is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/Timer.h"

class NUICustomTouchButton;

class NUICustomTouchButtonDelegate {
 public:
  virtual ~NUICustomTouchButtonDelegate() = default;
  virtual void TouchEndedInButton(NUICustomTouchButton* button, uint32_t count) = 0;
};

class NUICustomTouchButton : public PL::Button {
 public:
  static constexpr double kRepeatSeconds = 0.8;
  static constexpr uint32_t kMaxCount = 9;

  NUICustomTouchButton(PL::Rect frame, int32_t style);
  ~NUICustomTouchButton() override;
  std::string ClassName() const override { return "NUICustomTouchButton"; }

  NUICustomTouchButtonDelegate* mDelegate() const { return m_delegate; }
  void setMDelegate(NUICustomTouchButtonDelegate* delegate) { m_delegate = delegate; }
  int32_t mStyle() const { return m_style; }
  PL::Label* mLabel() const { return m_label.Get(); }
  uint32_t mCount() const { return m_count; }
  PL::SystemSound::Id mSoundID() const { return m_sound; }
  bool isRepeating() const { return m_timer && m_timer->IsValid(); }

  // Where the picture is drawn: the bounds in the normal state; pressed, the style's larger frame.
  PL::Rect ImageRectForContentRect(PL::Rect contentRect) const;

  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;

 private:
  void Tick();
  void StopTimer();
  void ShowCount();

  NUICustomTouchButtonDelegate* m_delegate = nullptr;
  int32_t m_style;
  PL::Ref<PL::Label> m_label;
  PL::Ref<PL::Timer> m_timer;
  PL::SystemSound::Id m_sound = 0;
  uint32_t m_count = 0;
  bool m_touching = false;  // a touch began on the enabled button and has not ended
};
