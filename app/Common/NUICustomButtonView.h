// An image button with a centred label on top: the alert's buttons and several screens' keys.
//
// The platform button fills the view (clear background, exclusive touch); the owner gives it its
// pictures, target and action. The label lies over it (it takes no touches, so they reach the button):
// clear background, centred, any number of lines, shrinking to fit the width, bold system font 12.
// mType is a number the owner may use to tell its buttons apart. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUICustomButtonView : public PL::View {
 public:
  // The button fills the frame; the label lies at (3, 4, width - 6, height - 6).
  explicit NUICustomButtonView(PL::Rect frame);
  std::string ClassName() const override { return "NUICustomButtonView"; }

  // Moves the view; the button fills it again and the label lies at (3, 3, width - 3, height - 3).
  void SetFrame(PL::Rect frame) override;
  void setFrame(PL::Rect frame) { SetFrame(frame); }

  PL::Button* mButton() const { return m_button.Get(); }
  PL::Label* mLabel() const { return m_label.Get(); }
  // The frame given at creation.
  PL::Rect mFrame() const { return m_frame; }
  int32_t mType() const { return m_type; }
  void setMType(int32_t type) { m_type = type; }

  // Draws nothing of its own.
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

 private:
  PL::Ref<PL::Button> m_button;
  PL::Ref<PL::Label> m_label;
  PL::Rect m_frame;
  int32_t m_type = 0;
};
