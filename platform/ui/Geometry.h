// Geometry and colour values of the view layer: points, sizes and rectangles in points (floating point,
// origin top left, y down), affine transforms and RGBA colours with components in 0..1.
#pragma once

#include <cmath>

namespace PL {

struct Point {
  double x = 0, y = 0;
  constexpr Point() = default;
  constexpr Point(double px, double py) : x(px), y(py) {}
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  constexpr Size() = default;
  constexpr Size(double w, double h) : width(w), height(h) {}
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  double X() const { return origin.x; }
  double Y() const { return origin.y; }
  double Width() const { return size.width; }
  double Height() const { return size.height; }
  double MinX() const { return origin.x; }
  double MinY() const { return origin.y; }
  double MaxX() const { return origin.x + size.width; }
  double MaxY() const { return origin.y + size.height; }
  double MidX() const { return origin.x + size.width / 2; }
  double MidY() const { return origin.y + size.height / 2; }
  bool IsEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  // Whether p lies inside: the left and top edges count, the right and bottom ones do not.
  bool Contains(Point p) const { return p.x >= MinX() && p.x < MaxX() && p.y >= MinY() && p.y < MaxY(); }
  bool Intersects(const Rect& o) const {
    return !IsEmpty() && !o.IsEmpty() && MinX() < o.MaxX() && o.MinX() < MaxX() && MinY() < o.MaxY() && o.MinY() < MaxY();
  }
  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform Identity() { return {}; }
  static AffineTransform Rotation(double radians) {
    const double s = std::sin(radians), co = std::cos(radians);
    return {co, s, -s, co, 0, 0};
  }
  static AffineTransform Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  bool IsIdentity() const { return *this == AffineTransform{}; }
  Point Apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  bool operator==(const AffineTransform&) const = default;
};

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;

  static Color RGBA(double r, double g, double b, double a) { return {r, g, b, a}; }
  static Color White(double white, double alpha) { return {white, white, white, alpha}; }
  static Color Clear() { return {0, 0, 0, 0}; }
  static Color Black() { return {0, 0, 0, 1}; }
  static Color WhiteColor() { return {1, 1, 1, 1}; }
  static Color Gray() { return {0.5, 0.5, 0.5, 1}; }
  bool operator==(const Color&) const = default;
};

}  // namespace PL
