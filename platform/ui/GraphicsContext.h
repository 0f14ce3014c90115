// A drawing context that records what is drawn into it instead of making pixels: each call becomes one
// operation with its numbers, colour or picture name, in order. Tests read Operations() or Describe(); a
// presenter may replay them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace PL {

class Image;

class GraphicsContext {
 public:
  enum class Op {
    BeginPath,
    MoveTo,       // x, y
    AddLineTo,    // x, y
    AddArcToPoint,  // x1, y1, x2, y2, radius
    ClosePath,
    StrokePath,
    FillPath,
    SetLineWidth,  // width
    SetStrokeColor,  // color
    SetFillColor,    // color
    StrokeRect,      // x, y, w, h
    StrokeRectWithWidth,  // x, y, w, h, width
    FillRect,        // x, y, w, h
    DrawImage,       // x, y, w, h, image name
  };
  struct Operation {
    Op op;
    std::vector<double> numbers;
    Color color;
    std::string imageName;
  };

  void BeginPath() { Add(Op::BeginPath, {}); }
  void MoveTo(double x, double y) { Add(Op::MoveTo, {x, y}); }
  void AddLineTo(double x, double y) { Add(Op::AddLineTo, {x, y}); }
  void AddArcToPoint(double x1, double y1, double x2, double y2, double radius) {
    Add(Op::AddArcToPoint, {x1, y1, x2, y2, radius});
  }
  void ClosePath() { Add(Op::ClosePath, {}); }
  void StrokePath() { Add(Op::StrokePath, {}); }
  void FillPath() { Add(Op::FillPath, {}); }
  void SetLineWidth(double w) { Add(Op::SetLineWidth, {w}); }
  void SetStrokeColor(Color c);
  void SetFillColor(Color c);
  void StrokeRect(Rect r) { Add(Op::StrokeRect, {r.X(), r.Y(), r.Width(), r.Height()}); }
  void StrokeRectWithWidth(Rect r, double w) { Add(Op::StrokeRectWithWidth, {r.X(), r.Y(), r.Width(), r.Height(), w}); }
  void FillRect(Rect r) { Add(Op::FillRect, {r.X(), r.Y(), r.Width(), r.Height()}); }
  void DrawImage(Rect r, const Image* image);

  const std::vector<Operation>& Operations() const { return m_ops; }
  // One line per operation, e.g. "MoveTo 10 20", "SetStrokeColor 0.5 0.5 0.5 1", "DrawImage 0 0 10 10 a.png".
  std::string Describe() const;
  void Clear() { m_ops.clear(); }

 private:
  void Add(Op op, std::vector<double> numbers) { m_ops.push_back({op, std::move(numbers), {}, {}}); }
  std::vector<Operation> m_ops;
};

}  // namespace PL
