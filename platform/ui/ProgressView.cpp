/*
 * Clamps progress to its range and requests a redraw only on change.
 */
#include "platform/ui/ProgressView.h"

namespace PL {

void ProgressView::SetProgress(float p) {
  if (!(p > 0)) p = 0;
  if (p > 1) p = 1;
  if (p != m_progress) SetNeedsDisplay();
  m_progress = p;
}

}  // namespace PL
