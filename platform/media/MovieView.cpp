/*
 * Keeps the picture to show and works out where it lies in the view. Setting and clearing both
 * raise the serial, so a presenter comparing serials also notices a picture going away. The
 * rectangle is computed from the current bounds at each call.
 */
#include "platform/media/MovieView.h"

#include <algorithm>

namespace PL {

void MovieView::SetPicture(std::vector<uint8_t> bgra, int width, int height, double time) {
  if (width <= 0 || height <= 0 || bgra.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    ClearPicture();
    return;
  }
  m_bgra = std::move(bgra);
  m_width = width;
  m_height = height;
  m_time = time;
  ++m_serial;
}

void MovieView::ClearPicture() {
  // Clearing an already empty view leaves the serial unchanged.
  if (m_bgra.empty() && m_width == 0) return;
  m_bgra.clear();
  m_width = m_height = 0;
  m_time = 0;
  ++m_serial;
}

Rect MovieView::PictureRect() const {
  const Rect b = Bounds();
  if (m_width <= 0 || m_height <= 0 || b.size.width <= 0 || b.size.height <= 0) return Rect();
  const double w = m_width, h = m_height;
  double sw = b.size.width, sh = b.size.height;
  switch (m_scaling) {
    case 0:  // none: the picture's own size, centred
      sw = w;
      sh = h;
      break;
    case 2: {  // aspect fill
      // The larger ratio covers the view: a 200x100 picture in a 100x100 view scales by 1 and
      // starts at x = -50.
      const double s = std::max(b.size.width / w, b.size.height / h);
      sw = w * s;
      sh = h * s;
      break;
    }
    case 3:  // fill
      break;
    default: {  // aspect fit
      const double s = std::min(b.size.width / w, b.size.height / h);
      sw = w * s;
      sh = h * s;
      break;
    }
  }
  return Rect(b.origin.x + (b.size.width - sw) / 2, b.origin.y + (b.size.height - sh) / 2, sw, sh);
}

}  // namespace PL
