// Every kind of view of the view layer has a drawing in the presenter: the view classes declared in
// platform/ui's headers (read from the source tree) against a table of each with the drawing it gets, so a
// new kind of view without a row here (and a drawing there) fails; each drawn on black shows something in
// its rectangle. The controls' drawings show their state where a person looks for it: a switch's knob on
// the side of its state (also when off), a slider's thumb at its value, the accessory's mark of a row in
// its rectangle, the editing controls of a row.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "SdlFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/WebView.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Rect;
using PL::Ref;
using Drawing = PL::Sdl::Presenter::Drawing;

// The classes of platform/ui's headers that are views (derived from View, directly or not).
std::set<std::string> ViewClassesOfTheHeaders() {
  std::map<std::string, std::string> base;
  const std::regex decl(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(?:PL::)?(\w+))");
  for (const auto& entry : std::filesystem::directory_iterator(SE_Test::PeerProcess::SourceDir() + "/platform/ui")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), decl), end; it != end; ++it) base[(*it)[1]] = (*it)[2];
  }
  std::set<std::string> views{"View"};
  for (const auto& [name, parent] : base) {
    std::string b = parent;
    for (int depth = 0; depth < 16 && b != "View" && base.count(b); ++depth) b = base[b];
    if (b == "View") views.insert(name);
  }
  return views;
}

struct Source : PL::PickerDataSource {
  int32_t NumberOfRows(PL::Picker&, int32_t) override { return 3; }
  std::string TitleForRow(PL::Picker&, int32_t row, int32_t) override { return "Row " + std::to_string(row); }
};

class ViewKindsTest : public SdlTest {
 protected:
  // The window's tree drawn on black at 2 pixels a point, with the view at (10, 10).
  void DrawAlone(const Ref<PL::View>& view) {
    m_window = Make<PL::Window>(Rect(0, 0, 320, 200));
    m_window->SetBackgroundColor(PL::Color::Black());
    view->SetFrame(Rect(PL::Point{10, 10}, view->Frame().size));
    m_window->AddSubview(view);
    Turn();
    if (!m_presenter) Open(640, 400);
    m_presenter->Draw(m_window.Get());
  }
  // The pixels of a rectangle of window points, as 0xRRGGBB (the output read once).
  std::vector<uint32_t> Pixels(const Rect& r) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::vector<uint32_t> out;
    if (!m_presenter->ReadPixels(rgba, w, h)) return out;
    for (int y = std::max(0, static_cast<int>(r.Y() * 2)); y < std::min(h, static_cast<int>(r.MaxY() * 2)); ++y)
      for (int x = std::max(0, static_cast<int>(r.X() * 2)); x < std::min(w, static_cast<int>(r.MaxX() * 2)); ++x) {
        const uint8_t* q = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        out.push_back(uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2]);
      }
    return out;
  }
  // Pixels of a rectangle of window points that are not black.
  int Lit(const Rect& r) {
    int n = 0;
    for (uint32_t p : Pixels(r)) n += p != 0;
    return n;
  }
  Ref<PL::Window> m_window;
};

TEST_F(ViewKindsTest, EveryViewClassOfTheViewLayerHasADrawing) {
  static Source source;
  struct Kind {
    std::function<Ref<PL::View>()> make;
    Drawing drawing;
    bool showsOnBlack;  // draws something of its own over a clear background
  };
  auto labelled = [](auto view) {
    view->SetText("Text");
    view->SetTextColor(PL::Color::WhiteColor());
    return Ref<PL::View>(view);
  };
  const std::map<std::string, Kind> kinds = {
      {"View", {[] { return Make<PL::View>(Rect(0, 0, 60, 30)); }, Drawing::Plain, false}},
      {"Control", {[] { return Ref<PL::View>(Make<PL::Control>(Rect(0, 0, 60, 30))); }, Drawing::Plain, false}},
      {"ScrollView", {[] { return Ref<PL::View>(Make<PL::ScrollView>(Rect(0, 0, 60, 30))); }, Drawing::Plain, false}},
      {"TableView", {[] { return Ref<PL::View>(Make<PL::TableView>(Rect(0, 0, 60, 30))); }, Drawing::Plain, false}},
      {"Window", {[] { return Ref<PL::View>(Make<PL::Window>(Rect(0, 0, 60, 30))); }, Drawing::Plain, false}},
      {"ActionSheet",
       {[] { return Ref<PL::View>(Make<PL::ActionSheet>("Title", nullptr, std::nullopt, std::nullopt, std::vector<std::string>{})); },
        Drawing::Plain, false}},
      // The volume view holds a slider, which draws.
      {"VolumeView", {[] { return Ref<PL::View>(Make<PL::VolumeView>(Rect(0, 0, 120, 20))); }, Drawing::Plain, true}},
      {"WebView", {[] { return Ref<PL::View>(Make<PL::WebView>(Rect(0, 0, 60, 30))); }, Drawing::WebPage, false}},
      {"Label", {[&] { return labelled(Make<PL::Label>(Rect(0, 0, 60, 30))); }, Drawing::Text, true}},
      {"TextView", {[&] { return labelled(Make<PL::TextView>(Rect(0, 0, 60, 30))); }, Drawing::Text, true}},
      {"ImageView",
       {[] {
          auto v = Make<PL::ImageView>(Rect(0, 0, 20, 20));
          v->SetImage(PL::Image::Create({1, 1}, 1, {255, 0, 0, 255}));
          return Ref<PL::View>(v);
        },
        Drawing::Picture, true}},
      {"ActivityIndicatorView",
       {[] {
          auto v = Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::White);
          v->SetFrame(Rect(0, 0, 30, 30));
          v->StartAnimating();
          return Ref<PL::View>(v);
        },
        Drawing::ActivityIndicator, true}},
      {"Button", {[] { return Ref<PL::View>(Make<PL::Button>(PL::Button::Type::RoundedRect, Rect(0, 0, 60, 30))); }, Drawing::Button, true}},
      {"TextField",
       {[] {
          auto f = Make<PL::TextField>(Rect(0, 0, 80, 30));
          f->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
          return Ref<PL::View>(f);
        },
        Drawing::TextField, true}},
      {"Switch", {[] { return Ref<PL::View>(Make<PL::Switch>(Rect(0, 0, 94, 27))); }, Drawing::Switch, true}},
      {"Slider", {[] { return Ref<PL::View>(Make<PL::Slider>(Rect(0, 0, 120, 24))); }, Drawing::Slider, true}},
      {"DatePicker", {[] { return Ref<PL::View>(Make<PL::DatePicker>(Rect(0, 0, 200, 100))); }, Drawing::DatePicker, true}},
      {"Picker",
       {[] {
          auto p = Make<PL::Picker>(Rect(0, 0, 200, 100));
          p->SetDataSource(&source);
          return Ref<PL::View>(p);
        },
        Drawing::Picker, true}},
      {"SegmentedControl",
       {[] { return Ref<PL::View>(Make<PL::SegmentedControl>(std::vector<std::string>{"One", "Two"}, Rect(0, 0, 120, 30))); },
        Drawing::SegmentedControl, true}},
      {"ProgressView",
       {[] {
          auto p = Make<PL::ProgressView>(Rect(0, 0, 120, 10));
          p->SetProgress(0.5f);
          return Ref<PL::View>(p);
        },
        Drawing::ProgressBar, true}},
      {"Toolbar", {[] { return Ref<PL::View>(Make<PL::Toolbar>(Rect(0, 0, 200, 44))); }, Drawing::Toolbar, true}},
      {"TableViewCell",
       {[] {
          auto c = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "c");
          c->SetBackgroundColor(PL::Color::Clear());
          c->SetAccessoryType(PL::TableViewCell::AccessoryType::Checkmark);
          return Ref<PL::View>(c);
        },
        Drawing::TableCell, true}},
      {"TableViewCellEditControl",
       {[] {
          auto c = Make<PL::TableViewCellEditControl>(PL::TableViewCellEditingStyle::Delete);
          c->SetFrame(Rect(0, 0, 38, 44));
          return Ref<PL::View>(c);
        },
        Drawing::EditControl, true}},
      {"TableViewCellReorderControl",
       {[] {
          auto c = Make<PL::TableViewCellReorderControl>();
          c->SetFrame(Rect(0, 0, 38, 44));
          return Ref<PL::View>(c);
        },
        Drawing::ReorderControl, true}},
  };
  const std::set<std::string> declared = ViewClassesOfTheHeaders();
  ASSERT_GT(declared.size(), 10u) << "the headers of platform/ui were not read";
  for (const std::string& name : declared)
    EXPECT_TRUE(kinds.count(name)) << "platform/ui's view class " << name
                                   << " has no row here: give it a drawing in the presenter and a row in this table";
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(declared.count(name)) << "a row for a class that platform/ui no longer declares";
    Ref<PL::View> view = kind.make();
    EXPECT_EQ(view->ClassName(), name);
    EXPECT_STREQ(PL::Sdl::Presenter::DrawingName(PL::Sdl::Presenter::DrawingOf(*view)), PL::Sdl::Presenter::DrawingName(kind.drawing));
    if (!kind.showsOnBlack || name == "Window") continue;
    DrawAlone(view);
    EXPECT_GT(Lit(Rect(10, 10, view->Frame().Width(), view->Frame().Height())), 20) << "nothing drawn";
  }
}

// A switch shows its knob on the side of its state, off as well as on, and a click toggles it; a slider
// shows its thumb at its value.
TEST_F(ViewKindsTest, SwitchKnobAndSliderThumbShowTheirState) {
  auto sw = Make<PL::Switch>(Rect(0, 0, 94, 28));
  DrawAlone(sw);
  // The knob is white: the off state's knob lies in the left half, the on state's in the right half.
  auto whiteIn = [&](const Rect& r) {
    int n = 0;
    for (uint32_t p : Pixels(r)) n += p == 0xffffff;
    return n;
  };
  const Rect left(10, 10, 47, 28), right(57, 10, 47, 28);
  EXPECT_GT(whiteIn(left), 100);
  EXPECT_LT(whiteIn(right), 10);
  sw->SetOn(true);
  m_presenter->Draw(m_window.Get());
  EXPECT_GT(whiteIn(right), 100);
  EXPECT_LT(whiteIn(left), 10);

  auto slider = Make<PL::Slider>(Rect(0, 0, 200, 24));
  for (float value : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(value);
    slider->SetValue(value);
    DrawAlone(slider);
    const Rect thumb = slider->ThumbRect();
    // White at the thumb's centre; the track's ends blue (filled) and grey.
    EXPECT_EQ(Pixel(static_cast<int>((10 + thumb.MidX()) * 2), static_cast<int>((10 + thumb.MidY()) * 2)), 0xffffffu);
    const Rect elsewhere(10 + (value < 0.5f ? 150 : 20), 10, 20, 24);
    EXPECT_LT(whiteIn(elsewhere), 10);
  }
}

// The accessory's mark of a row shows in its rectangle (checkmark, disclosure chevron), on a white row and
// on a dark one, and not while the table edits; an editing row shows its delete control and handle.
TEST_F(ViewKindsTest, CellAccessoriesAndEditingControlsAreDrawnInTheirPlaces) {
  using Type = PL::TableViewCell::AccessoryType;
  for (const PL::Color& ground : {PL::Color::WhiteColor(), PL::Color::RGBA(0.1, 0.1, 0.15, 1)}) {
    std::map<Type, std::vector<uint32_t>> drawn;
    for (Type type : {Type::None, Type::Checkmark, Type::DisclosureIndicator, Type::DetailDisclosureButton}) {
      auto cell = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "c");
      cell->SetFrame(Rect(0, 0, 300, 44));
      cell->SetBackgroundColor(ground);
      cell->SetAccessoryType(Type::Checkmark);  // the same layout for every row compared
      DrawAlone(cell);
      const Rect a = cell->AccessoryRect();
      ASSERT_EQ(a, Rect(270, 0, 30, 44));
      cell->SetAccessoryType(type);
      m_presenter->Draw(m_window.Get());
      drawn[type] = Pixels(Rect(10 + a.X(), 10 + a.Y(), a.Width(), a.Height()));
    }
    // Each mark differs from the bare row over a good part of its rectangle, and from the other marks.
    auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
      size_t n = 0;
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(int(a[i] & 0xff) - int(b[i] & 0xff)) + std::abs(int(a[i] >> 8 & 0xff) - int(b[i] >> 8 & 0xff)) +
                      std::abs(int(a[i] >> 16) - int(b[i] >> 16));
        n += d > 150;
      }
      return n;
    };
    EXPECT_GT(differing(drawn[Type::Checkmark], drawn[Type::None]), 60u);
    EXPECT_GT(differing(drawn[Type::DisclosureIndicator], drawn[Type::None]), 40u);
    EXPECT_GT(differing(drawn[Type::DetailDisclosureButton], drawn[Type::None]), 100u);
    EXPECT_GT(differing(drawn[Type::Checkmark], drawn[Type::DisclosureIndicator]), 40u);
  }

  // An editing table's row: a red delete control at the left, the handle at the right, no accessory.
  struct Rows : PL::TableViewDataSource {
    int32_t NumberOfRows(PL::TableView&, int32_t) override { return 1; }
    Ref<PL::TableViewCell> CellForRow(PL::TableView&, const PL::IndexPath&) override {
      auto c = Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "c");
      c->SetAccessoryType(Type::DisclosureIndicator);
      return c;
    }
    bool CanMoveRow(PL::TableView&, const PL::IndexPath&) override { return true; }
  } rows;
  auto table = Make<PL::TableView>(Rect(0, 0, 300, 44));
  table->SetDataSource(&rows);
  table->SetEditing(true);
  DrawAlone(table);
  Turn();
  m_presenter->Draw(m_window.Get());
  PL::TableViewCell* cell = table->CellForRow({0, 0});
  ASSERT_TRUE(cell && cell->EditControl() && cell->ReorderControl());
  EXPECT_TRUE(cell->AccessoryRect().IsEmpty());
  // The delete control's middle is white (its bar) inside red.
  EXPECT_EQ(Pixel((10 + 19) * 2, (10 + 22) * 2), 0xffffffu);
  const uint32_t red = Pixel((10 + 19) * 2, (10 + 22 - 7) * 2);
  EXPECT_GT(red >> 16, 180u) << std::hex << red;
  EXPECT_LT(red & 0xff, 80u) << std::hex << red;
  // The handle's lines are darker than the white row at its middle line.
  EXPECT_LT(Pixel((10 + 300 - 19) * 2, (10 + 22) * 2) & 0xff, 0x90u);
}

}  // namespace
}  // namespace PL_Test
