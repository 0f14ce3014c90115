// The bundle's pictures (bitmaps and our SVG drawings, the sizes read from them, names that are missing),
// where an image view's content mode places its picture, the one-alert-at-a-time line, a caption that taps its button, and labels fitting their text into their
// frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fakes/PeerProcess.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "ui/UiFixture.h"

namespace PL_Test {
namespace {

using PL::Make;
using PL::Rect;
using PL::Ref;

class PicturesAlertsAndTextTest : public UiTest {
 protected:
  void TearDown() override {
    PL::Image::ClearMissingNames();
    UiTest::TearDown();
  }
  void WriteDrawing(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(Resource("images"));
    std::ofstream(Resource("images/" + name), std::ios::binary) << text;
  }
};

TEST_F(PicturesAlertsAndTextTest, SizeOfADrawingFromItsRootElement) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    double w, h, caps;
  };
  const Case cases[] = {
      {"width and height", "<svg xmlns='http://www.w3.org/2000/svg' width=\"300\" height=\"150\">", true, 300, 150, 0},
      {"pixels unit", "<svg width=\"12.5px\" height='7px' >", true, 12.5, 7, 0},
      {"prolog and comment first", "<?xml version=\"1.0\"?><!-- <svg width=\"1\" --><svg width=\"40\" height=\"30\">", true, 40, 30, 0},
      {"view box only", "<svg viewBox=\"0 0 64 32\">", true, 64, 32, 0},
      {"view box with commas", "<svg viewBox=\"0,0,10,20\">", true, 10, 20, 0},
      {"caps", "<svg width=\"80\" height=\"40\" data-caps=\"10\">", true, 80, 40, 10},
      {"caps wider than half the side", "<svg width=\"80\" height=\"40\" data-caps=\"21\">", true, 80, 40, 0},
      {"stroke-width is not width", "<svg stroke-width=\"3\" height=\"4\" viewBox=\"0 0 9 9\">", true, 9, 4, 0},
      {"percent width", "<svg width=\"100%\" height=\"20\">", false, 0, 0, 0},
      {"zero", "<svg width=\"0\" height=\"20\">", false, 0, 0, 0},
      {"negative", "<svg width=\"-3\" height=\"20\">", false, 0, 0, 0},
      {"huge", "<svg width=\"1e9\" height=\"20\">", false, 0, 0, 0},
      {"not a number", "<svg width=\"nan\" height=\"20\">", false, 0, 0, 0},
      {"no size", "<svg xmlns=\"x\">", false, 0, 0, 0},
      {"unterminated tag", "<svg width=\"3\" height=\"4\"", false, 0, 0, 0},
      {"unterminated value", "<svg width=\"3\" height=\"4>", false, 0, 0, 0},
      {"svgx element", "<svgx width=\"3\" height=\"4\">", false, 0, 0, 0},
      {"empty", "", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double w = 0, h = 0, caps = -1;
    EXPECT_EQ(PL::ReadSvgSize(c.text.data(), c.text.size(), &w, &h, &caps), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(w, c.w);
      EXPECT_DOUBLE_EQ(h, c.h);
      EXPECT_DOUBLE_EQ(caps, c.caps);
    }
  }
  // Never reads past the bytes given: a size cut off by the length is not seen.
  const std::string cut = "<svg width=\"30\" height=\"40\">";
  EXPECT_FALSE(PL::ReadSvgSize(cut.data(), cut.size() - 1, nullptr, nullptr));
}

TEST_F(PicturesAlertsAndTextTest, ADrawingStandsForAMissingBitmapAndAMissingNameIsReported) {
  WriteDrawing("box.svg", "<svg width=\"300\" height=\"150\" data-caps=\"14\"></svg>");
  WriteDrawing("nosize.svg", "<svg></svg>");
  WriteResource("both.png", "");
  WriteDrawing("both.svg", "<svg width=\"1\" height=\"1\"></svg>");

  Ref<PL::Image> box = PL::Image::Named("box.png");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Name(), "box.png");
  EXPECT_TRUE(box->IsVector());
  EXPECT_EQ(box->GetSize(), (PL::Size{300, 150}));
  EXPECT_DOUBLE_EQ(box->CapInset(), 14);
  EXPECT_EQ(PL::Image::Named("box")->FilePath(), Resource("images/box.svg"));
  // A drawing without a size is still found (size 0 x 0); a bitmap of the name comes first.
  EXPECT_EQ(PL::Image::Named("nosize.png")->GetSize(), (PL::Size{0, 0}));
  EXPECT_FALSE(PL::Image::Named("both.png")->IsVector());
  EXPECT_TRUE(PL::Image::MissingNames().empty());

  // Missing names are kept once each, in the order asked; Find() reports nothing.
  EXPECT_FALSE(PL::Image::Find("nothing.png"));
  EXPECT_TRUE(PL::Image::MissingNames().empty());
  EXPECT_FALSE(PL::Image::Named("gone.png"));
  EXPECT_FALSE(PL::Image::Named("../box.png"));
  EXPECT_FALSE(PL::Image::Named("gone.png"));
  EXPECT_EQ(PL::Image::MissingNames(), (std::vector<std::string>{"gone.png", "../box.png"}));
  PL::Image::ClearMissingNames();
  EXPECT_TRUE(PL::Image::MissingNames().empty());
  // The name hook's name is the one reported.
  PL::Image::SetNameHook([](const std::string& n) { return n + "-tall.png"; });
  EXPECT_FALSE(PL::Image::Named("x"));
  EXPECT_EQ(PL::Image::MissingNames(), (std::vector<std::string>{"x-tall.png"}));
}

// ---- Content modes

// The rectangle a picture is drawn in: picture size x view bounds x mode.
TEST(ContentMode, RectangleOfThePictureByModeSizeAndBounds) {
  using M = PL::ContentMode;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    PL::Size picture;
    Rect bounds;
    M mode;
    Rect drawn;
  };
  const Rect page(0, 0, 480, 320);
  const Case cases[] = {
      // A 16:9 still in a 3:2 page: stretched, letterboxed (bands above and below), cropped at the sides,
      // or at its own size in the middle.
      {"16:9 fill", {320, 180}, page, M::ScaleToFill, page},
      {"16:9 fit", {320, 180}, page, M::ScaleAspectFit, Rect(0, 25, 480, 270)},
      {"16:9 aspect fill", {320, 180}, page, M::ScaleAspectFill, Rect(-320.0 * 16 / 9 / 2 + 240, 0, 320.0 * 16 / 9, 320)},
      {"16:9 centre", {320, 180}, page, M::Center, Rect(80, 70, 320, 180)},
      // A tall photo: pillarboxed, or cropped above and below; larger than the page, centred it overflows.
      {"1:2 fit", {180, 360}, page, M::ScaleAspectFit, Rect(160, 0, 160, 320)},
      {"1:2 aspect fill", {180, 360}, page, M::ScaleAspectFill, Rect(0, -320, 480, 960)},
      {"1:2 centre", {180, 360}, page, M::Center, Rect(150, -20, 180, 360)},
      // The page's own shape, at any size, fills it in every scaling mode.
      {"3:2 small fit", {48, 32}, page, M::ScaleAspectFit, page},
      {"3:2 large aspect fill", {4800, 3200}, page, M::ScaleAspectFill, page},
      // A picture larger than the view is made smaller by fit, and kept centred at its size by centre.
      {"large fit", {1920, 1080}, Rect(0, 0, 100, 100), M::ScaleAspectFit, Rect(0, 50 - 100 * 9.0 / 32, 100, 100 * 9.0 / 16)},
      {"large centre", {200, 50}, Rect(0, 0, 100, 100), M::Center, Rect(-50, 25, 200, 50)},
      // Bounds that do not start at 0 (a view whose content is moved): the picture moves with them.
      {"moved bounds fit", {50, 25}, Rect(10, 20, 100, 100), M::ScaleAspectFit, Rect(10, 45, 100, 50)},
      {"moved bounds centre", {50, 25}, Rect(-10, 20, 100, 100), M::Center, Rect(15, 57.5, 50, 25)},
      // No proportions to keep (a picture of unknown size) or no room: the bounds, whatever the mode.
      {"unsized fit", {0, 0}, page, M::ScaleAspectFit, page},
      {"unsized centre", {0, 0}, page, M::Center, page},
      {"no height aspect fill", {100, 0}, page, M::ScaleAspectFill, page},
      {"negative fit", {-100, 50}, page, M::ScaleAspectFit, page},
      {"infinite fit", {inf, 50}, page, M::ScaleAspectFit, page},
      {"not a number fill", {nan, 50}, page, M::ScaleAspectFill, page},
      {"empty bounds fit", {100, 50}, Rect(5, 5, 0, 100), M::ScaleAspectFit, Rect(5, 5, 0, 100)},
      {"empty bounds centre", {100, 50}, Rect(5, 5, 100, 0), M::Center, Rect(5, 5, 100, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect got = PL::ContentModeRect(c.mode, c.picture, c.bounds);
    EXPECT_NEAR(got.X(), c.drawn.X(), 1e-9);
    EXPECT_NEAR(got.Y(), c.drawn.Y(), 1e-9);
    EXPECT_NEAR(got.Width(), c.drawn.Width(), 1e-9);
    EXPECT_NEAR(got.Height(), c.drawn.Height(), 1e-9);
    // A scaling mode keeps the picture's proportions, and fit keeps it inside the bounds.
    if ((c.mode == M::ScaleAspectFit || c.mode == M::ScaleAspectFill) && !(got == c.bounds) && c.picture.height > 0)
      EXPECT_NEAR(got.Width() / got.Height(), c.picture.width / c.picture.height, 1e-9);
    if (c.mode == M::ScaleAspectFit) {
      EXPECT_GE(got.X(), c.bounds.X() - 1e-9);
      EXPECT_LE(got.MaxX(), c.bounds.MaxX() + 1e-9);
      EXPECT_GE(got.Y(), c.bounds.Y() - 1e-9);
      EXPECT_LE(got.MaxY(), c.bounds.MaxY() + 1e-9);
    }
  }
}

// An image view places the picture it shows now (the highlighted one while highlighted) by its mode, which
// is scale-to-fill until set; without a picture it draws nothing.
TEST(ContentMode, AnImageViewPlacesThePictureItShowsNow) {
  Ref<PL::ImageView> v = Make<PL::ImageView>(Rect(30, 40, 480, 320));
  EXPECT_EQ(v->GetContentMode(), PL::ContentMode::ScaleToFill);
  EXPECT_TRUE(v->ImageRect().IsEmpty());
  v->SetImage(PL::Image::Create({320, 180}));
  EXPECT_EQ(v->ImageRect(), Rect(0, 0, 480, 320));  // in the view's own coordinates, not its frame's
  v->SetContentMode(PL::ContentMode::ScaleAspectFit);
  EXPECT_EQ(v->ImageRect(), Rect(0, 25, 480, 270));
  v->SetHighlightedImage(PL::Image::Create({160, 320}));
  EXPECT_EQ(v->ImageRect(), Rect(0, 25, 480, 270));
  v->SetHighlighted(true);
  EXPECT_EQ(v->ImageRect(), Rect(160, 0, 160, 320));
  // The picture's size counts in points: a picture of scale 2 is half its pixels.
  v->SetHighlighted(false);
  v->SetContentMode(PL::ContentMode::Center);
  v->SetImage(PL::Image::Create({100, 50}, 2));
  EXPECT_EQ(v->ImageRect(), Rect(190, 135, 100, 50));
  v->SetImage({});
  EXPECT_TRUE(v->ImageRect().IsEmpty());
}

// Every picture name the application's code and layout lists can ask for, found by scanning the sources for
// picture-name literals, plus the names built at run time from parts.
std::set<std::string> PictureNamesAskedFor(const std::string& root) {
  std::set<std::string> names;
  const std::regex literal("\"([A-Za-z0-9_@+.\\-]+\\.png)\"");
  for (const char* dir : {"app", "platform", "resources"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".plist" && ext != ".json" && ext != ".spr") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      for (std::sregex_iterator it(s.begin(), s.end(), literal), end; it != end; ++it) names.insert((*it)[1]);
    }
  }
  // Remote keys: "RMT" + the icon key in upper case + ".png" for every icon key of the bundled remote
  // descriptions (entries "i"), and the fallback for a key without a picture.
  const std::regex icon("\"i\"\\s*:\\s*\"([^\"]+)\"");
  for (const auto& entry : std::filesystem::directory_iterator(root + "/resources")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), icon), end; it != end; ++it) {
      std::string key = (*it)[1];
      for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      names.insert("RMT" + key + ".png");
    }
  }
  names.insert("RMTUNKNOWN.png");
  // The album list's disclosure arrow, named by its screen's description.
  names.insert("Grey_Arrow.png");
  return names;
}

TEST_F(PicturesAlertsAndTextTest, EveryPictureTheApplicationAsksForIsInItsBundle) {
  const std::string root = SE_Test::PeerProcess::SourceDir();
  PL::Settings::Update([&](PL::Settings& s) { s.resourceDirectory = root + "/resources"; });
  const std::set<std::string> names = PictureNamesAskedFor(root);
  // The scan found the application's pictures (a scan that finds nothing proves nothing).
  ASSERT_GT(names.size(), 150u);
  for (const char* known : {"custom_alert_view_bkgrnd.png", "connect_button.png", "RMTGUIDE.png", "tavrabox_hazel.png"})
    EXPECT_TRUE(names.count(known)) << known;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Ref<PL::Image> image = PL::Image::Named(name);
    ASSERT_TRUE(image) << "the bundle has no picture " << name;
    EXPECT_GT(image->GetSize().width, 0);
    EXPECT_GT(image->GetSize().height, 0);
  }
  EXPECT_TRUE(PL::Image::MissingNames().empty());
}

TEST_F(PicturesAlertsAndTextTest, NoDrawingOfTheBundleNeedsAFont) {
  // Letters on pictures are drawn as lines: a text element would make the renderer look for fonts on the
  // machine (and draw differently from one machine to the next).
  const std::filesystem::path folder = SE_Test::PeerProcess::SourceDir() + "/resources/images";
  size_t drawings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".svg") continue;
    ++drawings;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string svg = text.str();
    EXPECT_EQ(svg.find("<text"), std::string::npos) << entry.path().filename();
    EXPECT_EQ(svg.find("font-"), std::string::npos) << entry.path().filename();
  }
  EXPECT_GT(drawings, 150u);
}

// ---- One alert at a time

class AlertRecorder : public PL::AlertViewDelegate {
 public:
  void ClickedButtonAtIndex(PL::AlertView& a, int32_t index) override { clicks.push_back(a.Title() + ":" + std::to_string(index)); }
  std::vector<std::string> clicks;
};

TEST_F(PicturesAlertsAndTextTest, AlertsWaitTheirTurnOneOnScreenAtATime) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  AlertRecorder delegate;
  auto platform = [&](const char* title) {
    return Make<PL::AlertView>(title, "", &delegate, std::string("OK"), std::vector<std::string>{"Go"});
  };
  auto box = [&]() {
    Ref<PL::View> v = Make<PL::View>(Rect(90, 80, 300, 160));
    window->AddSubview(v);
    PL::AlertQueue::Join(*v);
    return v;
  };

  // A platform alert first: a box joining later waits, hidden.
  Ref<PL::AlertView> first = platform("first");
  first->Show();
  Ref<PL::View> second = box();
  Ref<PL::AlertView> third = platform("third");
  third->Show();
  EXPECT_EQ(PL::AlertQueue::Size(), 3u);
  EXPECT_EQ(PL::AlertQueue::Front(), first.Get());
  EXPECT_TRUE(second->IsHidden());
  // Showing again keeps the place in line.
  first->Show();
  PL::AlertQueue::Join(*second);
  EXPECT_EQ(PL::AlertQueue::Size(), 3u);

  // Its button pressed, the first leaves; the box comes up, shown again.
  ASSERT_TRUE(first->PressButton(1));
  EXPECT_EQ(delegate.clicks, (std::vector<std::string>{"first:1"}));
  EXPECT_EQ(PL::AlertQueue::Front(), second.Get());
  EXPECT_FALSE(second->IsHidden());
  // While the box is on screen the platform alert waits (still shown as far as its creator knows).
  EXPECT_TRUE(third->IsVisible());
  EXPECT_NE(PL::AlertQueue::Front(), third.Get());

  // A waiting alert that gives up its turn leaves the line without changing who is on screen.
  Ref<PL::View> fourth = box();
  EXPECT_TRUE(fourth->IsHidden());
  PL::AlertQueue::Leave(*fourth);
  EXPECT_EQ(PL::AlertQueue::Front(), second.Get());
  EXPECT_EQ(PL::AlertQueue::Size(), 2u);

  PL::AlertQueue::Leave(*second);
  EXPECT_EQ(PL::AlertQueue::Front(), third.Get());
  third->Dismiss(0);
  EXPECT_EQ(PL::AlertQueue::Front(), nullptr);
  EXPECT_EQ(PL::AlertQueue::Size(), 0u);

  // Taking every alert off the screen empties the line.
  Ref<PL::View> fifth = box();
  EXPECT_FALSE(fifth->IsHidden());
  platform("last")->Show();
  EXPECT_EQ(PL::AlertQueue::Size(), 2u);
  PL::AlertView::ClearVisible();
  EXPECT_EQ(PL::AlertQueue::Size(), 0u);
  EXPECT_TRUE(PL::AlertView::Visible().empty());
}

// ---- Captions

TEST_F(PicturesAlertsAndTextTest, ATapOnACaptionTapsItsButton) {
  Ref<PL::Window> window = Make<PL::Window>(Rect(0, 0, 480, 320));
  Ref<PL::Button> button = Make<PL::Button>(PL::Button::Type::Custom, Rect(100, 208, 50, 40));
  Ref<PL::Label> caption = Make<PL::Label>(Rect(97, 242, 56, 30));
  caption->SetText("Connect");
  int taps = 0;
  button->AddTarget(this, [&](PL::Control&) { ++taps; }, PL::ControlEvent::kTouchUpInside);
  window->AddSubview(button);
  window->AddSubview(caption);

  struct Case {
    const char* name;
    std::function<void()> setUp;
    PL::Point at;
    int taps;
  };
  const Case cases[] = {
      {"on the button", [] {}, {120, 220}, 1},
      {"below the button, on its caption", [&] { button->SetCaption(caption.Get()); }, {125, 265}, 1},
      {"beside the caption", [] {}, {160, 265}, 0},
      {"caption hidden", [&] { caption->SetHidden(true); }, {125, 265}, 0},
      {"button hidden", [&] { caption->SetHidden(false), button->SetHidden(true); }, {125, 265}, 0},
      {"button taking no touches", [&] { button->SetHidden(false), button->SetUserInteractionEnabled(false); }, {125, 265}, 0},
      {"button disabled", [&] { button->SetUserInteractionEnabled(true), button->SetEnabled(false); }, {125, 265}, 0},
      {"enabled again", [&] { button->SetEnabled(true); }, {125, 265}, 1},
      {"caption given up", [&] { button->SetCaption(nullptr); }, {125, 265}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    taps = 0;
    window->Tap(c.at);
    EXPECT_EQ(taps, c.taps);
  }
  EXPECT_EQ(caption->CaptionOf(), nullptr);
  // A caption that outlives its button no longer points at it.
  button->SetCaption(caption.Get());
  EXPECT_EQ(caption->CaptionOf(), button.Get());
  button->RemoveFromSuperview();
  button.Reset();
  EXPECT_EQ(caption->CaptionOf(), nullptr);
  window->Tap({125, 265});
}

// ---- Text that fits

TEST_F(PicturesAlertsAndTextTest, LabelTextFitsItsFrameAsItsLineBreakModeSays) {
  using M = PL::LineBreakMode;
  // System font 10: 5 points a character, 12.5 points a line.
  const PL::Font font = PL::Font::System(10);
  struct Case {
    const char* name;
    std::string text;
    double w, h;
    int32_t lines;
    M mode;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"fits on one line", "Cancel", 50, 20, 1, M::TruncateTail, {"Cancel"}},
      {"tail cut", "Connecting to the device", 50, 20, 1, M::TruncateTail, {"Connectin\u2026"}},
      {"head cut", "Connecting to the device", 50, 20, 1, M::TruncateHead, {"\u2026he device"}},
      {"middle cut", "Connecting to the device", 50, 20, 1, M::TruncateMiddle, {"Conne\u2026vice"}},
      {"clip", "Connecting to the device", 50, 20, 1, M::Clip, {"Connecting"}},
      {"word wrap on one line", "Connecting to the device", 50, 20, 1, M::WordWrap, {"Connecting"}},
      {"word wrap, any lines", "Connecting to the device", 50, 100, 0, M::WordWrap, {"Connecting", "to the", "device"}},
      {"character wrap", "Connecting to the device", 50, 100, 0, M::CharacterWrap, {"Connecting", " to the de", "vice"}},
      {"height holds two lines", "Connecting to the device", 50, 25, 0, M::WordWrap, {"Connecting", "to the"}},
      {"two lines, tail cut", "Connecting to the device now", 50, 100, 2, M::TruncateTail, {"Connecting", "to the\u2026"}},
      {"long word broken", "Administratorpassword", 50, 100, 0, M::WordWrap, {"Administra", "torpasswor", "d"}},
      {"line breaks kept", "OK\nCancel", 50, 100, 0, M::TruncateTail, {"OK", "Cancel"}},
      {"paragraphs beyond the lines", "OK\nCancel\nMore", 50, 100, 2, M::TruncateTail, {"OK", "Cancel\u2026"}},
      {"one-line label, many paragraphs", "OK\nCancel", 50, 100, 1, M::TruncateTail, {"OK\u2026"}},
      {"a frame lower than a line still shows one", "Cancel", 50, 5, 1, M::TruncateTail, {"Cancel"}},
      {"narrower than a character", "Cancel", 4, 20, 1, M::TruncateTail, {}},
      {"one column", "Cancel", 5, 20, 1, M::TruncateTail, {"\u2026"}},
      {"empty", "", 50, 20, 1, M::TruncateTail, {}},
      {"many characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 50, 20, 1, M::TruncateTail,
       {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got = PL::LayoutTextLines(c.text, font, {c.w, c.h}, c.lines, c.mode);
    EXPECT_EQ(got, c.want);
    // Every line drawn lies inside the frame's width; no more lines than the height holds (at least one).
    for (const std::string& line : got) EXPECT_LE(PL::MeasureText(line, font).width, c.w);
    EXPECT_LE(got.size(), std::max<size_t>(1, static_cast<size_t>(c.h / font.LineHeight())));
  }
  // A label's lines: its own frame, font, line count and mode (and the shrunk font size).
  Ref<PL::Label> label = Make<PL::Label>(Rect(0, 0, 50, 20));
  label->SetFont(font);
  label->SetText("Connecting to the device");
  EXPECT_EQ(label->GetLineBreakMode(), M::TruncateTail);
  EXPECT_EQ(label->DrawnLines(), (std::vector<std::string>{"Connectin\u2026"}));
  label->SetAdjustsFontSizeToFitWidth(true);
  label->SetMinimumFontSize(8);
  EXPECT_EQ(label->DrawnLines(), (std::vector<std::string>{"Connecting \u2026"}));
}

}  // namespace
}  // namespace PL_Test
