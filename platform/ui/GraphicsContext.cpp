/*
 * Colour and picture calls append to the same list as the header's inline calls, but fill the
 * colour or name field instead of, or beside, the numbers. Describe() then picks the fields to
 * print by the operation's kind and leaves the list unchanged.
 */
#include "platform/ui/GraphicsContext.h"

#include <cstdio>

#include "platform/ui/Image.h"

namespace PL {

namespace {
const char* Name(GraphicsContext::Op op) {
  switch (op) {
    case GraphicsContext::Op::BeginPath: return "BeginPath";
    case GraphicsContext::Op::MoveTo: return "MoveTo";
    case GraphicsContext::Op::AddLineTo: return "AddLineTo";
    case GraphicsContext::Op::AddArcToPoint: return "AddArcToPoint";
    case GraphicsContext::Op::ClosePath: return "ClosePath";
    case GraphicsContext::Op::StrokePath: return "StrokePath";
    case GraphicsContext::Op::FillPath: return "FillPath";
    case GraphicsContext::Op::SetLineWidth: return "SetLineWidth";
    case GraphicsContext::Op::SetStrokeColor: return "SetStrokeColor";
    case GraphicsContext::Op::SetFillColor: return "SetFillColor";
    case GraphicsContext::Op::StrokeRect: return "StrokeRect";
    case GraphicsContext::Op::StrokeRectWithWidth: return "StrokeRectWithWidth";
    case GraphicsContext::Op::FillRect: return "FillRect";
    case GraphicsContext::Op::DrawImage: return "DrawImage";
  }
  // Reached only by a value outside the enumerators; a new operation needs its own case above.
  return "?";
}

void AppendNumber(std::string& out, double v) {
  char buf[32];
  // %g keeps six significant digits, so 1234567 becomes " 1.23457e+06" and close values can read
  // alike.
  std::snprintf(buf, sizeof buf, " %g", v);
  out += buf;
}
}  // namespace

void GraphicsContext::SetStrokeColor(Color c) { m_ops.push_back({Op::SetStrokeColor, {}, c, {}}); }
void GraphicsContext::SetFillColor(Color c) { m_ops.push_back({Op::SetFillColor, {}, c, {}}); }

void GraphicsContext::DrawImage(Rect r, const Image* image) {
  // A null image is still recorded, with an empty name, so its line from Describe() ends in a
  // space.
  m_ops.push_back({Op::DrawImage, {r.X(), r.Y(), r.Width(), r.Height()}, {}, image ? image->Name() : std::string()});
}

std::string GraphicsContext::Describe() const {
  std::string out;
  for (const Operation& o : m_ops) {
    out += Name(o.op);
    for (double v : o.numbers) AppendNumber(out, v);
    // Other operations hold a default colour, which would print as four stray zeros.
    if (o.op == Op::SetStrokeColor || o.op == Op::SetFillColor)
      for (double v : {o.color.red, o.color.green, o.color.blue, o.color.alpha}) AppendNumber(out, v);
    if (o.op == Op::DrawImage) out += " " + o.imageName;
    out += "\n";
  }
  return out;
}

}  // namespace PL
