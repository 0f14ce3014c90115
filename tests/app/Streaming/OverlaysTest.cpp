// The views over the live video: the options bar (items and their states by the arguments, the bit-rate
// line and its one-second refresh, the connection dots, commands, touches outside, the zoom toggle), the
// no-signal box's text rectangle, the favourites strip over real account channel lists (items, captions,
// pictures, the empty text, refreshes, commands, inside the audio-only overlay), the swipe-error box, the
// channel logo and up/down boxes, the tips overlay and the audio-only overlay's kinds.
#include <algorithm>
#include <cmath>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "SM/Value.h"
#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIChannelUpDownView.h"
#include "Streaming/NUIFavoriteSwipeErrorView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUINoVideoSignalView.h"
#include "Streaming/NUIOptionsBar.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Label.h"

namespace Streaming_Test {
namespace {

// Expected texts are looked up by key in the main bundle, as localized strings, so a change of
// wording there does not break the comparisons below; a change of key does.
std::string L(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }

// One favourite channel: call sign, station number and affiliate id, each left out when empty / negative.
struct Channel {
  std::string callSign;
  std::string number;
  // The id turns into the picture name: 123 makes the item ask for 123.png in FavoritesStripItems,
  // while -1 leaves the key out and the item has no picture name at all.
  int affiliate = -1;
};

// Builds a list from JSON, one object per channel, so the strip reads it through the list class
// and key tables it is given rather than through a double. An empty vector gives a valid list
// without channels, which the strip treats differently from a null list.
SE_Ref<SE::ISE_TACChannelList> Favorites(const std::vector<Channel>& channels) {
  auto header = SE_TACTest::Json(R"({"favouriteListId":7})");
  auto list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, header.Get(), SE::kFavListPropIdRows));
  for (const Channel& c : channels) {
    std::string json = "{";
    // The comma goes before a field unless the text is still just the opening brace, so left-out
    // fields leave no stray commas: {"KBBB", "", 77} becomes
    // {"callSign":"KBBB","networkAffiliateId":77}. Values go in unescaped, so call signs and
    // numbers must hold no quotes or backslashes.
    const auto add = [&json](const std::string& field) { json += (json.size() > 1 ? "," : "") + field; };
    if (!c.callSign.empty()) add(R"("callSign":")" + c.callSign + "\"");
    if (!c.number.empty()) add(R"("stationNumber":")" + c.number + "\"");
    if (c.affiliate >= 0) add(R"("networkAffiliateId":)" + std::to_string(c.affiliate));
    json += "}";
    auto kv = SE_TACTest::Json(json);
    TACPropset* channel = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
    // A channel the list refuses fails the test here but does not stop it; the caller then works
    // on a shorter list, and later mismatches in tags follow from that.
    EXPECT_EQ(list->AddChannel(*channel, 0), SE::SE_TAC_OK);
  }
  // The caller needs a reference of its own, because the local one is dropped when this function
  // returns.
  return SE_Ref<SE::ISE_TACChannelList>(list.Get());
}

// A favourite list whose count cannot be read.
class FailingCountList final : public CSE_TACChannelList {
 public:
  // Leaves the count argument untouched, so a caller that ignored the result would go on with
  // whatever its variable held before.
  SE::SE_Result GetCount(uint32_t&) const override { return SE::SE_TAC_FAIL; }
};

// Shared ground for the tests of the single views: the layouts and pictures they read, and makers
// for the two bars that most tests need.
class Overlays : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    WriteLayout({
        {"UIOptionsBarView",
         {{"FrameBounds", 0, 190, 480, 130}, {"BackButtonBounds", 5, 5, 40, 30},
          {"BitrateFieldBounds", 400, 192, 75, 30}, {"GreenLightBounds", 415, 226, 6, 6},
          {"OptionsViewBounds", 50, 0, 345, 130}}},
        {"UIFavoritesView",
         {{"FrameBounds", 0, 190, 480, 130}, {"BackButtonBounds", 5, 5, 40, 30}, {"EditButtonBounds", 415, 5, 60, 30},
          {"CarouselFrameBounds", 50, 0, 360, 130}}},
        {"NUIGestureView", {{"ViewRect", 95, 70, 290, 170}}},
        {"NUIListenOnlyView",
         {{"ViewRect", 0, 0, 480, 320}, {"BackButtonFrame", 5, 195, 40, 30}, {"NoFavLabelRect", 60, 215, 360, 60},
          {"BlankFavImageRect", 0, 190, 480, 130}}},
        {"NUINoVideoSignalView", {{"ViewRect", 90, 110, 300, 100}}},
    });
    // The set of names matters. Of the numbered logos this writes just 123.png, and ChannelLogo
    // needs 55.png to be absent to reach the blank picture.
    for (const char* name : {"green_light.png", "zoom_button.png", "zoom_out_button.png", "standard_button.png",
                             "channelLogoBlank.png", "123.png", "Channel_Up.png", "Channel_Down.png"})
      WritePicture(name);
  }
  // The defaults describe a bar with the automatic item and without a format item; format supplies
  // the item's text and picture together, since they are separate optional arguments. The layout
  // dictionary is a local passed by pointer, so the bar may read it in its constructor but not
  // afterwards.
  PL::Ref<NUIOptionsBar> Bar(int32_t streamType, int32_t profile, int32_t mode, bool showAuto = true,
                             bool format = false, bool zoomOn = false) {
    const PL::Value dict = UIGetViewDict("UIOptionsBarView");
    return PL::Make<NUIOptionsBar>(&m_commands, streamType, profile,
                                   format ? std::optional<std::string>("Format") : std::nullopt,
                                   format ? std::optional<std::string>("RMTFORMAT.png") : std::nullopt, false, true,
                                   true, true, mode, &dict, false, showAuto, zoomOn);
  }
  // The list goes in as a bare pointer and may be null. The tests keep their own reference to it
  // for as long as they use the strip.
  PL::Ref<NUIFavoriteView> Strip(SE::ISE_TACChannelList* list, bool edit = true) {
    const PL::Value dict = UIGetViewDict("UIFavoritesView");
    return PL::Make<NUIFavoriteView>(&m_commands, list, edit, &dict);
  }
  // Returns the tags in carousel order, so a comparison checks the order of the items as well as
  // their presence. On the options bar a tag is a command number, on the favourites strip a
  // position from 0.
  static std::vector<int32_t> Tags(const NUICarouselView& c) {
    std::vector<int32_t> tags;
    for (const auto& b : c.mButtons()) tags.push_back(b->Tag());
    return tags;
  }
};

// The items and their states, the bit-rate line and timer and the dots, by the bar's arguments.
TEST_F(Overlays, OptionsBarByArguments) {
  // In these rows the stream type, 1 to 4, is also the number of dots. Types 1 and 2 have the
  // bit-rate line even with profile 0; types 3 and 4 have it with profile 2 and lack it with
  // profile 0. Tag 64 goes when showAuto is false, and 66 comes with the format key. The start
  // mode disables its own item: 0 gives 62, 1 gives 61, 2 gives 63, 3 gives 64.
  struct Row {
    const char* name;
    int32_t streamType, profile, mode;
    bool showAuto, format;
    bool bitrate;
    size_t dots;
    std::vector<int32_t> tags;
    std::vector<int32_t> disabled;
  } rows[] = {
      {"native direct, automatic", 1, 0, 3, true, false, true, 1, {67, 62, 59, 64, 65, 61, 60, 63}, {64}},
      {"relayed live stream of profile 0, standard, format key", 4, 0, 0, true, true, false, 4,
       {67, 62, 59, 64, 65, 61, 60, 63, 66}, {62}},
      {"live stream direct of profile 2, letterbox, no automatic item", 3, 2, 1, false, false, true, 3,
       {67, 62, 59, 65, 61, 60, 63}, {61}},
      {"native through the relay", 2, 0, 2, true, false, true, 2, {67, 62, 59, 64, 65, 61, 60, 63}, {63}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PL::Ref<NUIOptionsBar> bar = Bar(r.streamType, r.profile, r.mode, r.showAuto, r.format);
    EXPECT_EQ(bar->Frame(), PL::Rect(0, 190, 480, 130));
    EXPECT_DOUBLE_EQ(bar->Alpha(), 0.75);
    EXPECT_EQ(static_cast<bool>(bar->mBitrateField), r.bitrate);
    EXPECT_EQ(static_cast<bool>(bar->mBitrateTimer), r.bitrate);
    // The layout gives this rectangle in the coordinates of the bar's parent, and the bar starts
    // at y 190, so 192 becomes 2; x stays at 400 because the bar starts at x 0.
    if (r.bitrate) {
      EXPECT_EQ(bar->mBitrateField->Frame(), PL::Rect(400, 2, 75, 30));  // moved into the bar
    }
    ASSERT_EQ(bar->mGreenLights.size(), r.dots);
    // The dots are 6 wide and 8 apart, which leaves a gap of 2: four dots start at 415, 423, 431
    // and 439. Their y is 226 - 190 = 36. The size is asserted first because the loop indexes the
    // dots.
    for (size_t i = 0; i < r.dots; ++i)
      EXPECT_EQ(bar->mGreenLights[i]->Frame(), PL::Rect(415 + 8 * static_cast<double>(i), 36, 6, 6));
    EXPECT_EQ(Tags(*bar->mCarouselView), r.tags);
    for (int32_t tag : r.tags) {
      // A tag missing from the disabled list must be enabled, and the button and its caption must
      // agree, so a mode that changed one without the other fails here.
      const bool enabled = std::find(r.disabled.begin(), r.disabled.end(), tag) == r.disabled.end();
      EXPECT_EQ(bar->mCarouselView->btnWithTag(tag)->IsEnabled(), enabled) << tag;
      EXPECT_EQ(bar->mCarouselView->lblWithTag(tag)->IsEnabled(), enabled) << tag;
    }
    EXPECT_FALSE(bar->mCarouselView->btnWithTag(EOptionsBarAudioVideoModeCmd));
    EXPECT_EQ(bar->mCarouselView->lblWithTag(EOptionsBarStandardCmd)->Text(), L("OptionsBarStandardText"));
    bar->dimAVModeButton(true);  // no such item: nothing changes
    EXPECT_EQ(Tags(*bar->mCarouselView), r.tags);
  }
}

// Items send their tag when enabled; back sends 56, a touch outside 57 (the bar takes every touch while
// shown); the one-second refresh asks for the rate (46) until the bar leaves the screen.
TEST_F(Overlays, OptionsBarCommandsAndRefresh) {
  PL::View* root = ShowRootWindow();
  PL::Ref<NUIOptionsBar> bar = Bar(1, 0, 0);
  root->AddSubview(bar.Get());
  // The handler is called directly, past the button's own touch handling, so it has to check the
  // enabled state itself. Start mode 0 disables the standard item, and its command must be missing
  // from the list below.
  bar->onCarouselButtonAction(bar->mCarouselView->btnWithTag(EOptionsBarStandardCmd));  // disabled
  bar->onCarouselButtonAction(bar->mCarouselView->btnWithTag(EOptionsBarLetterboxCmd));
  bar->mBackButton->SendActions(PL::ControlEvent::kTouchUpInside);
  // The point is in the bar's own coordinates, 100 above its top edge. Because the bar claims it,
  // the tap at y 40 in the window, well above the bar at y 190, reaches the bar and becomes the
  // touch-outside command.
  EXPECT_EQ(bar->HitTest(PL::Point(10, -100)), bar.Get());
  GetWindow()->Tap(PL::Point(240, 40));
  EXPECT_EQ(m_commands.Numbers(), (std::vector<int32_t>{EOptionsBarLetterboxCmd, EOptionsBarBackCmd, EOptionsBarTouchOutsideCmd}));
  m_commands.commands.clear();

  // The manual clock passes the marks at one and two seconds, with 100 ms to spare, hence two
  // requests. A first request sent as soon as the bar went up would already have spoilt the list
  // checked above.
  Advance(std::chrono::milliseconds(2100));
  EXPECT_EQ(m_commands.Numbers(), (std::vector<int32_t>{EOptionsBarBitrateRefreshCmd, EOptionsBarBitrateRefreshCmd}));
  bar->updateStreamingBitrate(1234);
  EXPECT_EQ(bar->mBitrateField->Text(), "1234 kbps");
  m_commands.commands.clear();
  // The test still holds a reference, so the bar lives on and it is the removal that has to stop
  // the timer. A timer left running would pass the marks at 3, 4 and 5 seconds below and send
  // three more requests.
  bar->RemoveFromSuperview();
  EXPECT_FALSE(bar->mBitrateTimer);
  Advance(std::chrono::milliseconds(3000));
  EXPECT_TRUE(m_commands.commands.empty());
}

// Zoom twice returns its picture and state; any other mode re-enables the items and disables its own.
TEST_F(Overlays, OptionsBarVideoModes) {
  PL::Ref<NUIOptionsBar> bar = Bar(1, 0, 3);
  PL::Button* zoom = bar->mCarouselView->btnWithTag(EOptionsBarZoomCmd);
  // The button is fetched once and used across both zoom calls, which relies on the bar changing
  // its picture in place and not building a new button.
  ASSERT_TRUE(zoom && zoom->BackgroundImage());
  EXPECT_EQ(zoom->BackgroundImage()->Name(), "zoom_button.png");
  // Mode 2 is a toggle here, not a state: the same call turns zoom on and then off again. It
  // leaves the enabled states alone, unlike a bar constructed with mode 2, whose zoom item starts
  // disabled.
  bar->setVideoMode(2, true, true, true);
  EXPECT_TRUE(bar->mZoomOn);
  EXPECT_EQ(zoom->BackgroundImage()->Name(), "zoom_out_button.png");
  EXPECT_FALSE(bar->mCarouselView->btnWithTag(EOptionsBarAutoCmd)->IsEnabled());  // untouched by zoom
  bar->setVideoMode(2, true, true, true);
  EXPECT_FALSE(bar->mZoomOn);
  EXPECT_EQ(zoom->BackgroundImage()->Name(), "zoom_button.png");

  const struct {
    int32_t mode;
    int32_t disabled;
  } modes[] = {{0, EOptionsBarStandardCmd}, {1, EOptionsBarLetterboxCmd}, {3, EOptionsBarAutoCmd}};
  // The rows run on the same bar, so each starts with the item disabled by the step before it.
  // Mode 0 must bring back the automatic item that start mode 3 disabled, mode 1 the standard
  // item, and mode 3 the letterbox item.
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    bar->setVideoMode(m.mode, true, true, true);
    for (int32_t tag : {EOptionsBarStandardCmd, EOptionsBarLetterboxCmd, EOptionsBarAutoCmd, EOptionsBarZoomCmd})
      EXPECT_EQ(bar->mCarouselView->btnWithTag(tag)->IsEnabled(), tag != m.disabled) << tag;
  }
  // With the three flags false, the automatic and zoom items are disabled although mode 1 would
  // enable them. Letterbox would be disabled by the mode anyway. No flag holds back the standard
  // item, so it is enabled again after any mode but its own.
  bar->setVideoMode(1, false, false, false);
  for (int32_t tag : {EOptionsBarLetterboxCmd, EOptionsBarAutoCmd, EOptionsBarZoomCmd})
    EXPECT_FALSE(bar->mCarouselView->btnWithTag(tag)->IsEnabled()) << tag;
  EXPECT_TRUE(bar->mCarouselView->btnWithTag(EOptionsBarStandardCmd)->IsEnabled());
}

// A one-line text in a 300-point-wide box: one line, the text's height + 35, centred vertically.
TEST_F(Overlays, NoSignalTextRectangle) {
  NUINoVideoSignalView box("No signal");
  const PL::Size text = PL::MeasureText("No signal", PL::Font::System(18));
  // The height is cut to a whole number before centring. If the text measured 21.5 high, h would
  // be 56 and the rectangle would start at y 22 in the 100-high box.
  const double h = std::trunc(text.height + 35);
  EXPECT_EQ(box.getFrameRectForTextView("No signal"), PL::Rect(10, (100 - h) / 2, 290, h));
  EXPECT_EQ(box.mTextView->Frame(), PL::Rect(10, (100 - h) / 2, 290, h));
  // A text wider than the usable width takes more lines.
  const std::string longText(60, 'W');
  const PL::Size wide = PL::MeasureText(longText, PL::Font::System(18));
  // The estimate divides by a usable width of 280, not by the 290 of the text view, and adds one
  // before truncating: a width of 600 gives 3 lines, and exactly 280 already gives 2.
  const double lines = std::trunc(wide.width / 280 + 1);
  // Guards the test itself: if the long text measured as a single line, the check below would say
  // nothing about wrapping.
  ASSERT_GE(lines, 2);
  box.setText(longText);
  // The 35 of padding is added once for the whole text, not once per line.
  EXPECT_DOUBLE_EQ(box.mTextView->Frame().Height(), std::trunc(lines * wide.height + 35));
  EXPECT_EQ(box.text(), longText);
}

// Items from real account channel lists: positions as tags, captions, pictures; the empty text.
TEST_F(Overlays, FavoritesStripItems) {
  // The second channel has no number and the third no affiliate id, so each optional field is seen
  // both present and absent.
  SE_Ref<SE::ISE_TACChannelList> three =
      Favorites({{"KAAA", "4", 123}, {"KBBB", "", 77}, {"KCCC", "12", -1}});
  PL::Ref<NUIFavoriteView> strip = Strip(three.Get());
  EXPECT_EQ(strip->Frame(), PL::Rect(0, 190, 480, 130));
  EXPECT_EQ(Tags(*strip->mCarouselView), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(strip->isNoFavoriteTextShown());
  const auto items = strip->createItemsArray();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0]->mImageSpecifier(), std::optional<std::string>("123.png"));
  EXPECT_EQ((*items)[0]->mDisplayString(), UIDisplayStringFromChannelNameAndNumber(std::string("KAAA"), std::string("4")));
  EXPECT_EQ((*items)[0]->mStationNumber(), std::optional<std::string>("4"));
  EXPECT_EQ((*items)[1]->mDisplayString(), std::optional<std::string>("KBBB"));
  EXPECT_EQ((*items)[1]->mStationNumber(), std::nullopt);
  EXPECT_EQ((*items)[2]->mImageSpecifier(), std::nullopt);
  EXPECT_EQ(strip->mCarouselView->btnWithTag(0)->GetImage()->Name(), "123.png");
  // Without a picture the button falls back to a title, the first five characters of the caption.
  EXPECT_EQ(strip->mCarouselView->btnWithTag(2)->Title(), (*items)[2]->mDisplayString()->substr(0, 5));

  SE_Ref<SE::ISE_TACChannelList> noChannels = Favorites({});
  // The cast gives both entries of the braced list the same pointer type, without which the loop
  // would not compile.
  for (SE::ISE_TACChannelList* list : {static_cast<SE::ISE_TACChannelList*>(nullptr), noChannels.Get()}) {
    SCOPED_TRACE(list ? "empty list" : "no list");
    PL::Ref<NUIFavoriteView> empty = Strip(list);
    EXPECT_TRUE(empty->mCarouselView->mButtons().empty());
    EXPECT_TRUE(empty->isNoFavoriteTextShown());
    EXPECT_EQ(empty->mNoFavTextLabel->Text(), L("FavoriteViewNoFavorite"));
    EXPECT_EQ(empty->mNoFavTextLabel->Frame(), PL::Rect(60, 40, 340, 50));
    // Both lists show the empty text, but the array tells them apart: a null list yields no array,
    // an empty list yields an array without items.
    EXPECT_EQ(static_cast<bool>(empty->createItemsArray()), list != nullptr);
  }
  // A failed count is a third case. There are no items, yet the empty text must stay away, because
  // an unreadable list is not known to be empty.
  SE_Ref<SE::ISE_TACChannelList> failing = SE_Ref<SE::ISE_TACChannelList>(new FailingCountList);
  PL::Ref<NUIFavoriteView> unreadable = Strip(failing.Get());
  EXPECT_FALSE(unreadable->createItemsArray());
  EXPECT_TRUE(unreadable->mCarouselView->mButtons().empty());
  EXPECT_FALSE(unreadable->isNoFavoriteTextShown());
}

// Refreshes add and remove the empty text; a failing count leaves it as it was.
TEST_F(Overlays, FavoritesStripRefresh) {
  SE_Ref<SE::ISE_TACChannelList> two = Favorites({{"KAAA", "4", 1}, {"KBBB", "5", 2}});
  SE_Ref<SE::ISE_TACChannelList> none = Favorites({});
  SE_Ref<SE::ISE_TACChannelList> failing = SE_Ref<SE::ISE_TACChannelList>(new FailingCountList);
  PL::Ref<NUIFavoriteView> strip = Strip(two.Get());
  EXPECT_FALSE(strip->isNoFavoriteTextShown());
  strip->refreshCarousel(none.Get());
  EXPECT_TRUE(strip->isNoFavoriteTextShown());
  EXPECT_TRUE(strip->mCarouselView->mButtons().empty());
  // The failing list is tried twice, here with the text showing and later with it hidden. Trying
  // one state alone could not tell keeping the text from setting it to a fixed value.
  strip->refreshCarousel(failing.Get());
  EXPECT_TRUE(strip->isNoFavoriteTextShown());
  strip->refreshCarousel(two.Get());
  EXPECT_FALSE(strip->isNoFavoriteTextShown());
  EXPECT_EQ(Tags(*strip->mCarouselView), (std::vector<int32_t>{0, 1}));
  strip->refreshCarousel(failing.Get());
  EXPECT_FALSE(strip->isNoFavoriteTextShown());
  // A null list counts as empty, not as unreadable: the text comes back, and the strip lets go of
  // the list it had.
  strip->refreshCarousel(nullptr);
  EXPECT_TRUE(strip->isNoFavoriteTextShown());
  EXPECT_EQ(strip->mFavoriteList, nullptr);
}

// Commands of the strip: 70 with the position, 68, 71, and 69 for a touch outside except inside the
// audio-only overlay.
TEST_F(Overlays, FavoritesStripCommands) {
  PL::View* root = ShowRootWindow();
  SE_Ref<SE::ISE_TACChannelList> three = Favorites({{"KAAA", "4", 1}, {"KBBB", "5", 2}, {"KCCC", "6", 3}});
  PL::Ref<NUIFavoriteView> strip = Strip(three.Get());
  root->AddSubview(strip.Get());
  strip->onCarouselButtonAction(strip->mCarouselView->btnWithTag(2));
  strip->mBackButton->SendActions(PL::ControlEvent::kTouchUpInside);
  strip->mEditButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  // The strip starts at y 190, so this tap lands above it and still has to reach it.
  GetWindow()->Tap(PL::Point(240, 40));
  ASSERT_EQ(m_commands.Numbers(), (std::vector<int32_t>{EFavoriteViewSelectCmd, EFavoriteViewBackCmd,
                                                        EFavoriteViewEditCmd, EFavoriteViewTouchOutsideCmd}));
  // This shows just that data came along; FavoritesSelectCarriesThePosition checks its value.
  EXPECT_TRUE(m_commands.commands[0].hasData);
  strip->setBackButtonDimmed(true);
  EXPECT_FALSE(strip->mBackButton->IsEnabled());
  // Hiding keeps the button in place, whereas a strip made with edit set to false has no edit
  // button at all.
  strip->hideEditButton(true);
  EXPECT_TRUE(strip->isEditButtonHidden());
  EXPECT_FALSE(Strip(three.Get(), false)->mEditButton);

  // Inside the audio-only overlay the strip does not take touches outside itself.
  strip->RemoveFromSuperview();
  m_commands.commands.clear();
  // Type 0 takes the strip at construction but does not embed it; setFavoriteView does that, and
  // from then on the strip leaves touches outside its bounds to others.
  auto listen = PL::Make<NUIListenOnlyView>(&m_commands, 0, strip);
  root->AddSubview(listen.Get());
  listen->setFavoriteView(strip);
  EXPECT_EQ(strip->Superview(), listen.Get());
  EXPECT_EQ(strip->HitTest(PL::Point(10, -100)), nullptr);
  GetWindow()->Tap(PL::Point(240, 40));
  // The overlay may send commands of its own for this tap, so the check rules out one number
  // instead of expecting an empty list.
  for (int32_t n : m_commands.Numbers()) EXPECT_NE(n, EFavoriteViewTouchOutsideCmd);
}

// The select command's data is the position as a 32-bit integer.
TEST_F(Overlays, FavoritesSelectCarriesThePosition) {
  struct Position final : public UI_Test::ViewSwitchingStandIn {
    void handleCommand(int32_t command, NUICommandData data) override {
      // The number is copied out during the call, so the receiver keeps no pointer into the
      // sender's data. A null result adds nothing, and missing data shows as a shorter list.
      const int32_t* position = data.As<const int32_t>();
      if (command == EFavoriteViewSelectCmd && position) positions.push_back(*position);
    }
    // The strip has no reason to ask for this; a call would end the whole test program rather than
    // fail one test.
    [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }
    std::vector<int32_t> positions;
  } receiver;
  SE_Ref<SE::ISE_TACChannelList> three = Favorites({{"KAAA", "4", 1}, {"KBBB", "5", 2}, {"KCCC", "6", 3}});
  const PL::Value dict = UIGetViewDict("UIFavoritesView");
  auto strip = PL::Make<NUIFavoriteView>(&receiver, three.Get(), true, &dict);
  // The order is not ascending, so a running count could not pass for the position, and 0 is
  // included because it must not be taken for missing data.
  for (int32_t tag : {1, 0, 2}) strip->onCarouselButtonAction(strip->mCarouselView->btnWithTag(tag));
  EXPECT_EQ(receiver.positions, (std::vector<int32_t>{1, 0, 2}));
}

// The swipe-error box: its text by type and its size by the text's width.
TEST_F(Overlays, SwipeErrorBox) {
  // The label is the line count times the text height, 2 x 20 = 40, and the box adds 10 at each
  // side and 5 above and below, giving 120 by 50. It is centred on a width of 480: (480 - 120) / 2
  // = 180. In the wide case the box stops at 180 across and grows in height to 4 x 20 + 10 = 90.
  const NUIFavoriteSwipeErrorView::Layout narrow = NUIFavoriteSwipeErrorView::LayoutFor(100, 20);
  EXPECT_EQ(narrow.lines, 2u);
  EXPECT_EQ(narrow.label, PL::Rect(10, 5, 100, 40));
  EXPECT_EQ(narrow.box, PL::Rect(180, 0, 120, 50));
  const NUIFavoriteSwipeErrorView::Layout wide = NUIFavoriteSwipeErrorView::LayoutFor(400, 20);
  EXPECT_EQ(wide.lines, 4u);
  EXPECT_EQ(wide.box, PL::Rect(150, 0, 180, 90));
  const char* keys[] = {"FavoriteSwipeNoFavorite", "FavoriteSwipeLoggedOut", "FavoriteSwipeFavNotSupported",
                        "ChannelSwipeErrorChannelUpNotSupported", "ChannelSwipeErrorChannelDownNotSupported"};
  // Type 5 is one past the known types: the box must still be made, with an empty text, and the
  // key table must not be read for it.
  for (int32_t type = 0; type <= 5; ++type) {
    SCOPED_TRACE(type);
    NUIFavoriteSwipeErrorView box(type);
    EXPECT_EQ(box.mLabel->Text(), type <= 4 ? L(keys[type]) : std::string());
    const PL::Size size = PL::MeasureText(box.mLabel->Text(), PL::Font::System(16));
    EXPECT_EQ(box.Frame(), getAdjustedRectForControl(NUIFavoriteSwipeErrorView::LayoutFor(size.width, size.height).box,
                                                     EControlAlignmentCenter));
  }
}

// The channel logo: picture present or missing, short and long captions, the two-line form.
TEST_F(Overlays, ChannelLogo) {
  // A dash stands for a label that was not made, which keeps it distinct from a label with an
  // empty text.
  const auto labels = [](const NUIChannelLogoView& v) {
    return std::make_pair(v.mDisplayLabel ? v.mDisplayLabel->Text() : std::string("-"),
                          v.mDiscriptionLabel ? v.mDiscriptionLabel->Text() : std::string("-"));
  };
  NUIChannelLogoView present("123.png", "KAAA(4)");
  ASSERT_TRUE(present.mLogoImageView);
  EXPECT_EQ(present.mLogoImageView->GetImage()->Name(), "123.png");
  EXPECT_EQ(present.mLogoImageView->Frame(), PL::Rect(20, 10, 60, 60));
  EXPECT_EQ(labels(present), std::make_pair(std::string("-"), std::string("KAAA(4)")));
  EXPECT_EQ(present.Frame(), getAdjustedRectForControl(PL::Rect(190, 0, 100, 90), EControlAlignmentCenter));

  // A named picture that cannot be found is replaced by the blank one, with the first three
  // characters of the caption over it. A caption of two characters gets no such short label.
  NUIChannelLogoView missing("55.png", "KAAA(4)");
  EXPECT_EQ(missing.mLogoImageView->GetImage()->Name(), "channelLogoBlank.png");
  EXPECT_EQ(labels(missing), std::make_pair(std::string("KAA"), std::string("KAAA(4)")));
  EXPECT_EQ(missing.mDisplayLabel->Frame(), PL::Rect(5, 30, 90, 20));

  NUIChannelLogoView twoCharacters("55.png", "K4");
  EXPECT_EQ(labels(twoCharacters), std::make_pair(std::string("-"), std::string("K4")));
  NUIChannelLogoView noText("55.png", "");
  EXPECT_EQ(labels(noText), std::make_pair(std::string("-"), std::string("-")));

  // An empty picture name means no image view at all. The caption then moves to the display label,
  // cut to 15 characters; the 14 letters of the next case stay whole.
  NUIChannelLogoView noPicture("", "ABCDEFGHIJKLMNOPQRST");
  EXPECT_FALSE(noPicture.mLogoImageView);
  EXPECT_EQ(labels(noPicture), std::make_pair(std::string("ABCDEFGHIJKLMNO"), std::string("-")));
  NUIChannelLogoView fourteen("", "ABCDEFGHIJKLMN");
  EXPECT_EQ(labels(fourteen).first, "ABCDEFGHIJKLMN");

  // The form with a third argument makes no image view even when given a picture name, and its
  // frame is the plain rectangle, without the centring applied to the first logo.
  NUIChannelLogoView twoLines("ignored.png", "ABCDEFGHIJKLMNOPQRST", "Evening news");
  EXPECT_EQ(twoLines.Frame(), PL::Rect(190, 0, 100, 90));
  EXPECT_FALSE(twoLines.mLogoImageView);
  EXPECT_EQ(labels(twoLines), std::make_pair(std::string("ABCDEFGHIJKLMNO"), std::string("Evening news")));
  EXPECT_EQ(twoLines.mDisplayLabel->Frame(), PL::Rect(5, 20, 90, 20));
  EXPECT_EQ(twoLines.mDiscriptionLabel->Frame(), PL::Rect(5, 50, 90, 20));
}

// Channel up: arrow on top, texts below; down: texts moved up, arrow at the bottom.
TEST_F(Overlays, ChannelUpDown) {
  NUIChannelUpDownView up(0), down(3);
  EXPECT_EQ(up.Frame(), PL::Rect(0, 90, 200, 150));
  EXPECT_EQ(up.mChannelUpOrDownImageView->Frame(), PL::Rect(70, 2, 60, 60));
  EXPECT_EQ(up.mChannelUpOrDownImageView->GetImage()->Name(), "Channel_Up.png");
  EXPECT_EQ(up.mLabel1->Frame(), PL::Rect(20, 52, 160, 40));
  EXPECT_EQ(up.mLabel2->Text(), L("ChannelUpDownViewUpText"));
  EXPECT_EQ(down.mChannelUpOrDownImageView->Frame(), PL::Rect(70, 102, 60, 60));
  EXPECT_EQ(down.mChannelUpOrDownImageView->GetImage()->Name(), "Channel_Down.png");
  // Compared with the up form, the first text sits 40 higher, 12 instead of 52, which makes room
  // for the arrow moved from y 2 to y 102.
  EXPECT_EQ(down.mLabel1->Frame(), PL::Rect(20, 12, 160, 40));
  EXPECT_EQ(down.mLabel2->Frame(), PL::Rect(20, 47, 160, 60));
  EXPECT_EQ(down.mLabel2->Text(), L("ChannelUpDownViewDownText"));
  EXPECT_EQ(down.mBgImageView->Frame(), PL::Rect(0, -7, 210, 164));
}

// The tips overlay: a tap outside is taken and ignored; only the close button sends 33.
TEST_F(Overlays, TipsOverlay) {
  PL::View* root = ShowRootWindow();
  auto tips = PL::Make<NUIGestureView>(&m_commands);
  root->AddSubview(tips.Get());
  EXPECT_EQ(tips->Frame(), PL::Rect(95, 70, 290, 170));
  // The point lies outside the tips rectangle, yet the overlay itself takes the touch, so nothing
  // beneath it can react. The touch is ended before the close button is tapped.
  EXPECT_EQ(GetWindow()->TouchDown(PL::Point(10, 10)).Get(), tips.Get());
  GetWindow()->TouchUp(PL::Point(10, 10));
  EXPECT_TRUE(m_commands.commands.empty());
  ASSERT_EQ(tips->mLabels.size(), 4u);
  EXPECT_EQ(tips->mLabels[0]->Text(), L("TipsViewVideoQuality"));
  // Converting a point inside the button to window coordinates sends the tap through the normal
  // hit testing, so the overlay must pass it on to its button.
  const PL::Point close = tips->mCloseButton->ConvertToWindow({20, 20});
  GetWindow()->Tap(close);
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EGestureViewCloseCmd});
}

// The audio-only overlay's kinds: texts and lines, the back button, and the embedded strip of type 0.
TEST_F(Overlays, AudioOnlyOverlayKinds) {
  // Type 7 has no text of its own: the label and back button are still made, but the label stays
  // empty with 0 lines.
  const struct {
    int32_t type;
    const char* key;  // "" none
    int32_t lines;
  } rows[] = {{1, "ListenOnlyViewFavoriteNotSupported", 2},
              {2, "ListenOnlyNoFavoritesForTACLogout", 2},
              {3, "ListenOnlyViewUnableToDownloadFavorite", 1},
              {7, "", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    m_commands.commands.clear();
    auto listen = PL::Make<NUIListenOnlyView>(&m_commands, r.type, PL::Ref<NUIFavoriteView>());
    ASSERT_TRUE(listen->mBackButton && listen->mNoFavoriteLabel && listen->mBlankFavImage == nullptr);
    EXPECT_EQ(listen->mNoFavoriteLabel->Text(), *r.key ? L(r.key) : std::string());
    EXPECT_EQ(listen->mNoFavoriteLabel->NumberOfLines(), r.lines);
    listen->mBackButton->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EListenOnlyViewBackCmd});
    listen->setBackButtonDimmed(true);
    EXPECT_TRUE(listen->isBackButtonDimmed());
  }
  // The empty list makes the strip show its empty text, so the change of wording on embedding can
  // be seen.
  SE_Ref<SE::ISE_TACChannelList> none = Favorites({});
  PL::Ref<NUIFavoriteView> strip = Strip(none.Get());
  auto listen = PL::Make<NUIListenOnlyView>(&m_commands, 0, strip);
  EXPECT_FALSE(listen->mBackButton);
  EXPECT_FALSE(listen->mNoFavoriteLabel);
  EXPECT_NE(strip->Superview(), listen.Get());  // embedded only once its switch has ended
  // Hidden beforehand so that the check below proves setFavoriteView shows the strip again.
  strip->SetHidden(true);
  listen->setFavoriteView(strip);
  EXPECT_EQ(strip->Superview(), listen.Get());
  EXPECT_FALSE(strip->IsHidden());
  EXPECT_TRUE(strip->isEditButtonHidden());
  EXPECT_TRUE(strip->isNoFavoriteTextShown());
  EXPECT_EQ(strip->mNoFavTextLabel->Text(), L("ListenOnlyViewNoFavoriteForTACLoggedIn"));
  // This kind has no back button of its own, so the overlay hands the dimming on to the button of
  // the embedded strip.
  listen->setBackButtonDimmed(true);
  EXPECT_FALSE(strip->mBackButton->IsEnabled());
}

}  // namespace
}  // namespace Streaming_Test
