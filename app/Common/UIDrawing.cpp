/*
 * Traces a rounded-rectangle path and shrinks images; the two functions are independent of each
 * other.
 */
#include "Common/UIDrawing.h"

#include <algorithm>
#include <cmath>

void UICGContextAddRoundedRect(PL::GraphicsContext& context, PL::Rect rect, int32_t radius) {
  const double r = radius;
  const double x = std::trunc(rect.X()), y = std::trunc(rect.Y());
  const double w = std::trunc(rect.Width()), h = std::trunc(rect.Height());
  context.BeginPath();
  context.MoveTo(x, y + r);
  // The corner itself is the first tangent point, so the arc runs smoothly into both edges.
  context.AddArcToPoint(x, y, x + r, y, r);
  context.AddLineTo(x + w - r, y);
  context.AddArcToPoint(x + w, y, x + w, y + r, r);
  context.AddLineTo(x + w, y + h - r);
  context.AddArcToPoint(x + w, y + h, x + w - r, y + h, r);
  context.AddLineTo(x + r, y + h);
  context.AddArcToPoint(x, y + h, x, y + h - r, r);
  context.AddLineTo(x, y + r);
  context.ClosePath();
}

PL::Ref<PL::Image> scaleToSize(const PL::Image* image, PL::Size target) {
  // The negated tests also refuse a NaN side.
  if (!image || !(target.width > 0) || !(target.height > 0)) return {};
  const PL::Size size = image->GetSize();
  // A 400 x 100 image for a 100 x 100 target gives max(4, 1, 1) = 4, so 100 x 25; the 1.0 prevents
  // enlarging.
  const double ratio = std::max({size.width / target.width, size.height / target.height, 1.0});
  return image->ScaledTo(PL::Size{size.width / ratio, size.height / ratio});
}
