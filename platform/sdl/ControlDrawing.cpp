// The presenter's drawings of the view layer's controls: which drawing each kind of view gets, and the
// controls painted with cairo at the output's scale (Presenter.h).
//
// Legibility: a control's marks lie over whatever is behind them (a white row, a dark bar picture, the
// video). Each mark is drawn with a halo of the opposite brightness under it; where a backdrop colour is
// known (the nearest view behind with a mostly opaque background), the mark's own colour is the one that
// stands out from it (dark marks on light rows, light marks on dark ones).
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/sdl/Canvas.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"

namespace PL::Sdl {

namespace control_drawing {

// The blue of an on switch, a slider's filled track and a progress bar's default fill.
const Color kTint = Color::RGBA(0.10, 0.48, 0.92, 1);

double Luminance(const Color& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

// The brightness of what lies behind the view's marks: the nearest of the view and its ancestors with a
// mostly opaque background (a selected row with the blue selection counts as dark); none when only
// pictures or clear views lie behind.
std::optional<double> BackdropLuminance(const View& view) {
  for (const View* v = &view; v; v = v->Superview()) {
    if (auto* cell = dynamic_cast<const TableViewCell*>(v);
        cell && (cell->IsSelected() || cell->IsHighlighted()) && cell->GetSelectionStyle() == TableViewCell::SelectionStyle::Blue &&
        !cell->SelectedBackgroundView())
      return 0.3;
    if (dynamic_cast<const ImageView*>(v) && v != &view) return std::nullopt;
    const Color c = v->BackgroundColor();
    if (c.alpha >= 0.5) return Luminance(c);
  }
  return std::nullopt;
}

// A mark's colour and its halo's, for a backdrop: dark on light (or unknown), light on dark.
struct MarkColours {
  Color mark, halo;
  bool light = false;
};
MarkColours ColoursFor(const View& view, const Color& onLight, const Color& onDark) {
  const std::optional<double> lum = BackdropLuminance(view);
  if (lum && *lum < 0.45) return {onDark, Color::RGBA(0, 0, 0, 0.75), true};
  return {onLight, Color::RGBA(1, 1, 1, 0.9), false};
}

void Source(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

std::string Key(const char* kind, const Color& c) {
  char text[96];
  std::snprintf(text, sizeof text, "%s:%.3f,%.3f,%.3f,%.3f", kind, c.red, c.green, c.blue, c.alpha);
  return text;
}

// A rounded bar from (x, y) of w x h with fully round ends.
void Pill(cairo_t* cr, double x, double y, double w, double h) {
  const double r = std::min(w, h) / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A polyline through points given as fractions of a side-long square at (x, y), stroked twice: the halo
// wider, then the mark.
void StrokeMark(cairo_t* cr, double x, double y, double side, const std::initializer_list<std::pair<double, double>>& points,
                double width, const MarkColours& c) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (int pass = 0; pass < 2; ++pass) {
    cairo_new_path(cr);
    bool first = true;
    for (const auto& [fx, fy] : points) {
      if (first)
        cairo_move_to(cr, x + fx * side, y + fy * side);
      else
        cairo_line_to(cr, x + fx * side, y + fy * side);
      first = false;
    }
    Source(cr, pass == 0 ? c.halo : c.mark);
    cairo_set_line_width(cr, pass == 0 ? width + std::max(2.0, width * 0.6) : width);
    cairo_stroke(cr);
  }
}

// A disc of diameter d centred on (cx, cy), with a white ring (and a faint dark one outside it) so that it
// shows on light and dark backdrops alike.
void Disc(cairo_t* cr, double cx, double cy, double d, const Color& fill) {
  const double r = d / 2;
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, std::max(0.5, r - 0.5), 0, 2 * M_PI);
  Source(cr, Color::RGBA(0, 0, 0, 0.35));
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, std::max(0.5, r - 1.5), 0, 2 * M_PI);
  Source(cr, Color::WhiteColor());
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, std::max(0.5, r - std::max(2.5, d * 0.1)), 0, 2 * M_PI);
  Source(cr, fill);
  cairo_fill(cr);
}

}  // namespace control_drawing

using namespace control_drawing;

Presenter::Drawing Presenter::DrawingOf(View& v) {
  // The most derived kinds first.
  if (dynamic_cast<WebView*>(&v)) return Drawing::WebPage;
  if (dynamic_cast<Label*>(&v)) return Drawing::Text;
  if (dynamic_cast<ImageView*>(&v)) return Drawing::Picture;
  if (dynamic_cast<ActivityIndicatorView*>(&v)) return Drawing::ActivityIndicator;
  if (dynamic_cast<TableViewCellEditControl*>(&v)) return Drawing::EditControl;
  if (dynamic_cast<Switch*>(&v)) return Drawing::Switch;
  if (dynamic_cast<Slider*>(&v)) return Drawing::Slider;
  if (dynamic_cast<SegmentedControl*>(&v)) return Drawing::SegmentedControl;
  if (dynamic_cast<DatePicker*>(&v)) return Drawing::DatePicker;
  if (dynamic_cast<TextField*>(&v)) return Drawing::TextField;
  if (dynamic_cast<Button*>(&v)) return Drawing::Button;
  if (dynamic_cast<Picker*>(&v)) return Drawing::Picker;
  if (dynamic_cast<ProgressView*>(&v)) return Drawing::ProgressBar;
  if (dynamic_cast<Toolbar*>(&v)) return Drawing::Toolbar;
  if (dynamic_cast<TableViewCellReorderControl*>(&v)) return Drawing::ReorderControl;
  if (dynamic_cast<TableViewCell*>(&v)) return Drawing::TableCell;
  return Drawing::Plain;
}

const char* Presenter::DrawingName(Drawing d) {
  switch (d) {
    case Drawing::Plain: return "plain";
    case Drawing::WebPage: return "web page";
    case Drawing::Text: return "text";
    case Drawing::Picture: return "picture";
    case Drawing::ActivityIndicator: return "activity indicator";
    case Drawing::Button: return "button";
    case Drawing::TextField: return "text field";
    case Drawing::Switch: return "switch";
    case Drawing::Slider: return "slider";
    case Drawing::DatePicker: return "date picker";
    case Drawing::Picker: return "picker";
    case Drawing::SegmentedControl: return "segmented control";
    case Drawing::ProgressBar: return "progress bar";
    case Drawing::Toolbar: return "toolbar";
    case Drawing::TableCell: return "table cell";
    case Drawing::EditControl: return "edit control";
    case Drawing::ReorderControl: return "reorder control";
  }
  return "?";
}

void Presenter::DrawSwitch(Switch& sw, const PixelRect& r, double alpha) {
  // A pill-shaped track, blue when on and light grey when off, with a white knob at the side of the
  // state; the track's dark rim and the knob's grey ring show the off state on a white row too.
  const bool on = sw.IsOn(), enabled = sw.IsEnabled();
  const std::string key = std::string("switch:") + (on ? "on" : "off") + (enabled ? "" : ":dim");
  DrawShape(key, r, enabled ? alpha : alpha * 0.5, [on](cairo_t* cr, double w, double h) {
    const double inset = 1;
    const double th = std::max(1.0, std::min(h - 2 * inset, w / 1.6));
    const double ty = (h - th) / 2;
    Pill(cr, inset, ty, w - 2 * inset, th);
    Source(cr, on ? kTint : Color::RGBA(0.86, 0.86, 0.88, 1));
    cairo_fill_preserve(cr);
    Source(cr, Color::RGBA(0, 0, 0, on ? 0.35 : 0.5));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    const double d = std::max(1.0, th - 4);
    const double cx = on ? w - inset - 2 - d / 2 : inset + 2 + d / 2;
    const double cy = h / 2;
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy + 0.8, d / 2, 0, 2 * M_PI);
    Source(cr, Color::RGBA(0, 0, 0, 0.25));
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, d / 2, 0, 2 * M_PI);
    Source(cr, Color::WhiteColor());
    cairo_fill_preserve(cr);
    Source(cr, Color::RGBA(0.35, 0.35, 0.38, 1));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  });
}

void Presenter::DrawSlider(Slider& slider, const PixelRect& r, double alpha) {
  // The track from end to end, blue up to the thumb and light grey after it, rimmed in dark; the thumb a
  // white disc with a grey ring. Where the thumb lies comes from the slider's own geometry, the one its
  // touches use.
  const Rect b = slider.Bounds();
  const double sx = b.Width() > 0 ? r.w / b.Width() : 1, sy = b.Height() > 0 ? r.h / b.Height() : 1;
  const Rect thumb = slider.ThumbRect(), track = slider.TrackRect();
  const double cx = (thumb.MidX() - b.X()) * sx, d = thumb.Width() * std::min(sx, sy);
  const double tx = (track.X() - b.X()) * sx, tw = track.Width() * sx, thh = std::max(2.0, track.Height() * sy);
  char key[96];
  std::snprintf(key, sizeof key, "slider:%ld:%ld:%d", std::lround(cx * 4), std::lround(d * 4), slider.IsEnabled() ? 1 : 0);
  DrawShape(key, r, slider.IsEnabled() ? alpha : alpha * 0.5, [=](cairo_t* cr, double, double h) {
    const double ty = (h - thh) / 2;
    Pill(cr, tx - thh / 2, ty, tw + thh, thh);
    Source(cr, Color::RGBA(0.80, 0.80, 0.83, 1));
    cairo_fill_preserve(cr);
    Source(cr, Color::RGBA(0, 0, 0, 0.6));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (cx > tx) {
      Pill(cr, tx - thh / 2 + 0.5, ty + 0.5, cx - tx + thh / 2, thh - 1);
      Source(cr, kTint);
      cairo_fill(cr);
    }
    cairo_new_path(cr);
    cairo_arc(cr, cx, h / 2 + 1, d / 2 - 0.5, 0, 2 * M_PI);
    Source(cr, Color::RGBA(0, 0, 0, 0.3));
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_arc(cr, cx, h / 2, std::max(1.0, d / 2 - 1), 0, 2 * M_PI);
    Source(cr, Color::WhiteColor());
    cairo_fill_preserve(cr);
    Source(cr, Color::RGBA(0.3, 0.3, 0.33, 1));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  });
}

void Presenter::DrawProgress(ProgressView& bar, const PixelRect& r, double alpha) {
  // A rounded bar: light grey, filled with the tint up to the progress, rimmed in dark.
  const double p = std::clamp(static_cast<double>(bar.Progress()), 0.0, 1.0);
  const Color tint = bar.ProgressTintColor();
  char kind[48];
  std::snprintf(kind, sizeof kind, "progress:%ld", std::lround(p * r.w));
  DrawShape(Key(kind, tint), r, alpha, [p, tint](cairo_t* cr, double w, double h) {
    Pill(cr, 0.5, 0.5, w - 1, h - 1);
    Source(cr, Color::RGBA(0.85, 0.85, 0.87, 1));
    cairo_fill_preserve(cr);
    Source(cr, Color::RGBA(0, 0, 0, 0.55));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (p > 0) {
      cairo_save(cr);
      cairo_rectangle(cr, 0, 0, w * p, h);
      cairo_clip(cr);
      Pill(cr, 1, 1, w - 2, h - 2);
      Source(cr, tint);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  });
}

void Presenter::DrawActivity(ActivityIndicatorView& spinner, const PixelRect& r, double alpha) {
  // Twelve spokes around the centre, the lit one moving round with the clock while animating, the others
  // fading behind it; each spoke haloed.
  const bool gray = spinner.GetStyle() == ActivityIndicatorView::Style::Gray;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SE_Platform::RunLoop::Main().Now().time_since_epoch()).count();
  const int lit = spinner.IsAnimating() ? static_cast<int>((ms / 83) % 12) : -1;
  const int side = std::min(r.w, r.h);
  const PixelRect sq{r.x + (r.w - side) / 2, r.y + (r.h - side) / 2, side, side};
  DrawShape(std::string("spinner:") + (gray ? "gray:" : "white:") + std::to_string(lit), sq, alpha,
            [gray, lit](cairo_t* cr, double w, double h) {
              const double c = w / 2, outer = std::min(w, h) * 0.46, inner = outer * 0.5;
              const double width = std::max(1.5, outer * 0.2);
              cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
              for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i < 12; ++i) {
                  const double a = i * M_PI / 6 - M_PI / 2;
                  const int behind = lit < 0 ? 6 : (lit - i + 12) % 12;
                  const double strength = 1.0 - behind / 14.0;
                  cairo_new_path(cr);
                  cairo_move_to(cr, c + inner * std::cos(a), h / 2 + inner * std::sin(a));
                  cairo_line_to(cr, c + outer * std::cos(a), h / 2 + outer * std::sin(a));
                  if (pass == 0) {
                    cairo_set_source_rgba(cr, gray ? 1 : 0, gray ? 1 : 0, gray ? 1 : 0, 0.6 * strength);
                    cairo_set_line_width(cr, width + 2);
                  } else {
                    const double v = gray ? 0.35 : 1.0;
                    cairo_set_source_rgba(cr, v, v, v, strength);
                    cairo_set_line_width(cr, width);
                  }
                  cairo_stroke(cr);
                }
            });
}

void Presenter::DrawCellAccessory(TableViewCell& cell, const PixelRect& r, double alpha) {
  const TableViewCell::AccessoryType type = cell.GetAccessoryType();
  const Rect a = cell.AccessoryRect();
  if (a.IsEmpty() || type == TableViewCell::AccessoryType::None) return;
  const Rect b = cell.Bounds();
  const double sx = b.Width() > 0 ? r.w / b.Width() : 1, sy = b.Height() > 0 ? r.h / b.Height() : 1;
  // A square mark, at most 20 points, centred in the accessory's part of the row.
  const double side = std::min({a.Width() * sx, a.Height() * sy, 20 * std::min(m_scaleX, m_scaleY)});
  const int s = std::max(1, static_cast<int>(std::lround(side)));
  const PixelRect d{r.x + static_cast<int>(std::lround((a.MidX() - b.X()) * sx - s / 2.0)),
                    r.y + static_cast<int>(std::lround((a.MidY() - b.Y()) * sy - s / 2.0)), s, s};
  switch (type) {
    case TableViewCell::AccessoryType::Checkmark: {
      const MarkColours c = ColoursFor(cell, Color::RGBA(0.12, 0.33, 0.72, 1), Color::RGBA(0.62, 0.82, 1, 1));
      DrawShape(Key("check", c.mark), d, alpha, [c](cairo_t* cr, double w, double) {
        StrokeMark(cr, 0, 0, w, {{0.14, 0.54}, {0.40, 0.80}, {0.86, 0.20}}, std::max(1.5, w * 0.13), c);
      });
      break;
    }
    case TableViewCell::AccessoryType::DisclosureIndicator: {
      const MarkColours c = ColoursFor(cell, Color::RGBA(0.38, 0.38, 0.40, 1), Color::RGBA(0.85, 0.85, 0.87, 1));
      DrawShape(Key("chevron", c.mark), d, alpha, [c](cairo_t* cr, double w, double) {
        StrokeMark(cr, 0, 0, w, {{0.36, 0.18}, {0.68, 0.50}, {0.36, 0.82}}, std::max(1.5, w * 0.12), c);
      });
      break;
    }
    case TableViewCell::AccessoryType::DetailDisclosureButton:
      DrawShape("detail-disclosure", d, alpha, [](cairo_t* cr, double w, double h) {
        Disc(cr, w / 2, h / 2, std::min(w, h), Color::RGBA(0.12, 0.42, 0.88, 1));
        const MarkColours white{Color::WhiteColor(), Color::RGBA(0, 0, 0, 0), false};
        StrokeMark(cr, 0, 0, w, {{0.42, 0.28}, {0.62, 0.50}, {0.42, 0.72}}, std::max(1.2, w * 0.1), white);
      });
      break;
    case TableViewCell::AccessoryType::None: break;
  }
}

void Presenter::DrawEditControl(TableViewCellEditControl& control, const PixelRect& r, double alpha) {
  // A round mark in the middle of the control: red with a white bar for delete (upright while the row's
  // confirmation shows), green with a white cross for insert.
  const bool insert = control.Style() == TableViewCellEditingStyle::Insert;
  const bool confirming = control.IsConfirming();
  const int side = std::max(1, static_cast<int>(std::lround(std::min({static_cast<double>(r.w), static_cast<double>(r.h),
                                                                        22 * std::min(m_scaleX, m_scaleY)}))));
  const PixelRect d{r.x + (r.w - side) / 2, r.y + (r.h - side) / 2, side, side};
  const std::string key = std::string("edit:") + (insert ? "insert" : confirming ? "delete-confirming" : "delete");
  DrawShape(key, d, control.IsEnabled() ? alpha : alpha * 0.5, [insert, confirming](cairo_t* cr, double w, double h) {
    Disc(cr, w / 2, h / 2, std::min(w, h), insert ? Color::RGBA(0.16, 0.62, 0.22, 1) : Color::RGBA(0.86, 0.14, 0.14, 1));
    const double len = w * 0.52, thick = std::max(2.0, w * 0.15);
    Source(cr, Color::WhiteColor());
    if (!confirming || insert) {
      cairo_rectangle(cr, (w - len) / 2, (h - thick) / 2, len, thick);
      cairo_fill(cr);
    }
    if (confirming || insert) {
      cairo_rectangle(cr, (w - thick) / 2, (h - len) / 2, thick, len);
      cairo_fill(cr);
    }
  });
}

void Presenter::DrawReorderControl(TableViewCellReorderControl& control, const PixelRect& r, double alpha) {
  // Three lines across the middle of the handle, haloed; brighter while it carries its row.
  const MarkColours c = ColoursFor(control, Color::RGBA(0.42, 0.42, 0.45, 1), Color::RGBA(0.86, 0.86, 0.88, 1));
  const double k = std::min(m_scaleX, m_scaleY);
  const int w = std::max(1, std::min(r.w, static_cast<int>(std::lround(20 * k))));
  const int h = std::max(1, std::min(r.h, static_cast<int>(std::lround(16 * k))));
  const PixelRect d{r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
  DrawShape(Key(control.IsDragging() ? "grip-dragging" : "grip", c.mark), d, alpha, [c](cairo_t* cr, double cw, double ch) {
    const double thick = std::max(1.5, ch * 0.13);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 3; ++i) {
        const double y = ch * (0.2 + 0.3 * i);
        cairo_new_path(cr);
        cairo_move_to(cr, cw * 0.12, y);
        cairo_line_to(cr, cw * 0.88, y);
        Source(cr, pass == 0 ? c.halo : c.mark);
        cairo_set_line_width(cr, pass == 0 ? thick + 2 : thick);
        cairo_stroke(cr);
      }
  });
}

void Presenter::DrawPicker(Picker& picker, const PixelRect& r, double alpha) {
  // Its components side by side on white, five rows each: the selected row in the middle under a band,
  // the rows around it in grey.
  FillRect(r, Color::WhiteColor(), alpha);
  constexpr int kRows = 5;
  const int rowPx = r.h / kRows;
  const int middle = r.y + rowPx * (kRows / 2);
  FillRect({r.x, middle, r.w, rowPx}, Color::RGBA(0.75, 0.82, 0.95, 1), alpha);
  PickerDataSource* source = picker.DataSource();
  const int32_t components = source ? std::max(0, source->NumberOfComponents(picker)) : 0;
  for (int32_t c = 0; c < components && c < 16; ++c) {
    const int x = r.x + r.w * c / components, w = r.w / components;
    if (c > 0) FillRect({x, r.y, 1, r.h}, Color::White(0.7, 1), alpha);
    const int32_t rows = source->NumberOfRows(picker, c);
    const int32_t selected = std::max(0, picker.SelectedRow(c));
    for (int32_t i = 0; i < kRows; ++i) {
      const int32_t row = selected + i - kRows / 2;
      if (row < 0 || row >= rows) continue;
      const PixelRect box{x, r.y + rowPx * i, w, rowPx};
      const double size = std::min(20.0, rowPx / std::max(0.01, m_scaleY) * 0.5);
      DrawText(source->TitleForRow(picker, row, c), size, i == kRows / 2, i == kRows / 2 ? Color::Black() : Color::White(0.45, 1),
               box, static_cast<int>(TextAlignment::Center), 1, alpha);
    }
  }
  StrokeRect(r, Color::Gray(), alpha);
}

void Presenter::DrawSegments(SegmentedControl& control, const PixelRect& r, double alpha) {
  // The segments' labels draw themselves; the control draws their frame and the lines between them in a
  // darkened tint, and a light line round the whole so the frame shows on a dark backdrop.
  const Color tint = control.TintColor();
  const Color edge = Color::RGBA(tint.red * 0.6, tint.green * 0.6, tint.blue * 0.6, 1);
  StrokeRect({r.x - 1, r.y - 1, r.w + 2, r.h + 2}, Color::White(1, 0.5), alpha);
  StrokeRect(r, edge, alpha);
  const size_t n = control.Items().size();
  for (size_t i = 1; i < n; ++i) FillRect({r.x + static_cast<int>(r.w * i / n) - 1, r.y, 1, r.h}, edge, alpha);
}

void Presenter::DrawToolbar(Toolbar& bar, const PixelRect& r, double alpha) {
  // The bar's ground by its style, lighter at the top, with a dark line along its top edge.
  const BarStyle style = bar.GetBarStyle();
  const Color top = style == BarStyle::Default ? Color::RGBA(0.56, 0.62, 0.70, 1) : Color::RGBA(0.22, 0.22, 0.24, style == BarStyle::Black ? 1 : 0.7);
  const Color bottom = style == BarStyle::Default ? Color::RGBA(0.36, 0.43, 0.52, 1) : Color::RGBA(0.02, 0.02, 0.03, style == BarStyle::Black ? 1 : 0.7);
  FillRect({r.x, r.y, r.w, r.h / 2}, top, alpha);
  FillRect({r.x, r.y + r.h / 2, r.w, r.h - r.h / 2}, bottom, alpha);
  FillRect({r.x, r.y, r.w, 1}, Color::RGBA(0, 0, 0, 0.8), alpha);
}

}  // namespace PL::Sdl
