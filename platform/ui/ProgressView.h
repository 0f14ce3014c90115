// A progress bar: a value from 0 to 1 and the tint of its filled part. Main thread.
#pragma once

#include "platform/ui/View.h"

namespace PL {

class ProgressView : public View {
 public:
  explicit ProgressView(Rect frame = {}) : View(frame) {}
  std::string ClassName() const override { return "ProgressView"; }

  float Progress() const { return m_progress; }
  // Kept within 0..1 (anything that is not a number counts as 0).
  void SetProgress(float p);
  Color ProgressTintColor() const { return m_tint; }
  void SetProgressTintColor(Color c) { m_tint = c; }

 private:
  float m_progress = 0;
  Color m_tint = Color::RGBA(0, 0.478, 1, 1);
};

}  // namespace PL
