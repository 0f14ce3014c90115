/*
 * Builds all the bar's buttons and captions once, then only moves, refills, adds or removes them.
 * Changes of slot items or login state end in setControlFrames, which counts the buttons to show,
 * works out the pitch and places them from left to right, filling the slots on the way. Presses,
 * volume changes and touches are passed on to the parent, whose presenter owns the timing, so the
 * bar never hides itself.
 */
#include "Streaming/NUIStreamingBarView.h"

#include <algorithm>
#include <utility>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Remote/NUIRemoteItems.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Text.h"

namespace {
// Indexed by the quality value, so the order must stay automatic, high, standard.
constexpr const char* kQualityPictures[] = {"video_quality_auto_button.png", "video_quality_high_button.png",
                                            "video_quality_standard_button.png"};

// Copies by length and so needs no terminating zero; null data gives an empty string.
std::string Utf8(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }
}  // namespace

NUIStreamingBarView::NUIStreamingBarView(PL::Rect frame, bool tacLoggedIn, NUIStreamingView* parent)
    : PL::View(frame), mIsTACLoggedIn(tacLoggedIn), mParent(parent) {
  SetBackgroundColor(PL::Color::Clear());
  mLogoView = PL::Make<PL::ImageView>(PL::Rect(5, -15, 120, 14));
  mLogoView->SetImage(PL::Image::Named("ruvuvivizud_logo.png"));
  AddSubview(mLogoView);
  mBackgroundImage = PL::Image::Named("DVRBarVolumeBG.png");
  createButtons();
  createSliderControl();
  PL::NotificationCenter::Default().AddObserver(this, PL::SystemVolume::kChangeNotification,
                                                [this](const PL::Notification&) { volumeChanged(); });
  // Must follow createButtons, because Enable uses the buttons and labels without a null check.
  // The two slot buttons are left as they are.
  setDefaultBtnsDisabled(true);
}

// The observer's callback holds a plain pointer to this view, so it has to be removed before the
// view goes.
NUIStreamingBarView::~NUIStreamingBarView() { PL::NotificationCenter::Default().RemoveObserver(this); }

// The free width is shared equally among the n - 1 gaps. At width 480 with 5 buttons, 480 - 30 -
// 300 = 150, and 150 / 4 = 37.5, so the pitch is 97.5; the last button starts at 15 + 4 * 97.5 =
// 405 and ends at 465, 15 short of the edge. Fewer than two buttons have no gap, and the early
// return avoids dividing by zero.
double NUIStreamingBarView::PitchForWidth(double width, int32_t n) {
  if (n < 2) return kButtonSize;
  const double quotient = (width - kMargin - kMargin - kButtonSize * n) / static_cast<double>(n - 1);
  return static_cast<double>(static_cast<float>(quotient)) + kButtonSize;
}

// The limit counts characters while substr cuts bytes, hence the conversion to a byte offset.
// "Größen" has six characters and becomes "Größe", which is seven bytes in UTF-8; a plain cut at
// five bytes would split the "ß".
std::string NUIStreamingBarView::ShortTitle(const std::string& caption) {
  if (PL::CharacterCount(caption) <= kMaxTitleCharacters) return caption;
  return caption.substr(0, PL::ByteOffsetOfCharacter(caption, kMaxTitleCharacters));
}

PL::Ref<PL::Button> NUIStreamingBarView::MakeButton(int32_t tag, const char* picture) {
  PL::Ref<PL::Button> b = PL::Make<PL::Button>(PL::Button::Type::Custom);
  b->SetBackgroundColor(PL::Color::Clear());
  b->SetExclusiveTouch(true);
  b->SetTag(tag);
  if (picture) b->SetImage(PL::Image::Named(picture));
  b->AddTarget(this, [this](PL::Control& sender) {
    // The cast holds because this target is only ever added to buttons. Without a parent a press
    // does nothing.
    if (mParent) mParent->mBarPresenter->buttonPressed(static_cast<PL::Button*>(&sender));
  }, PL::ControlEvent::kTouchUpInside);
  // ButtonWithTag and PlacedButtons search this list, so a button made any other way would be
  // invisible to them.
  mButtons.push_back(b);
  return b;
}

PL::Ref<PL::Label> NUIStreamingBarView::MakeLabel(const std::string& text) {
  PL::Ref<PL::Label> l = PL::Make<PL::Label>();
  l->SetBackgroundColor(PL::Color::Clear());
  l->SetAlpha(1);
  l->SetTextColor(PL::Color::WhiteColor());
  l->SetHighlightedTextColor(PL::Color::White(0.5, 1));
  l->SetFont(PL::Font::System(10));
  l->SetAlignment(PL::TextAlignment::Center);
  l->SetText(text);
  return l;
}

void NUIStreamingBarView::createButtons() {
  mFavButton = MakeButton(EStreamingBarFavoritesCmd, "controlBarFavorites.png");
  mFavLabel = MakeLabel(UILocalizedString("FavoritesText"));
  mRemoteButton = MakeButton(EStreamingBarRemoteCmd, "controlBarRemote.png");
  mRemoteLabel = MakeLabel(UILocalizedString("RemoteText"));
  // The slot buttons start without a picture and off the bar; setControlFrames fills and adds them
  // once a slot has an item.
  mItemSlot1Button = MakeButton(EStreamingBarSlot1Cmd, nullptr);
  mItemSlot1Label = MakeLabel(std::string());
  mItemSlot2Button = MakeButton(EStreamingBarSlot2Cmd, nullptr);
  mItemSlot2Label = MakeLabel(std::string());
  mVidQualityButton = MakeButton(EStreamingBarVideoQualityCmd, "video_quality_high_button.png");
  mVidQualityLabel = MakeLabel(UILocalizedString("VideoQualityText"));
  mOptionsButton = MakeButton(EStreamingBarOptionsCmd, "controlBarOptions.png");
  mOptionsLabel = MakeLabel(UILocalizedString("OptionsText"));
  // A tap on a caption taps its button.
  mFavButton->SetCaption(mFavLabel.Get());
  mRemoteButton->SetCaption(mRemoteLabel.Get());
  mItemSlot1Button->SetCaption(mItemSlot1Label.Get());
  mItemSlot2Button->SetCaption(mItemSlot2Label.Get());
  mVidQualityButton->SetCaption(mVidQualityLabel.Get());
  mOptionsButton->SetCaption(mOptionsLabel.Get());
  if (mIsTACLoggedIn) {
    AddSubview(mFavButton);
    AddSubview(mFavLabel);
  }
  for (PL::View* v : {static_cast<PL::View*>(mRemoteButton.Get()), static_cast<PL::View*>(mRemoteLabel.Get()),
                      static_cast<PL::View*>(mVidQualityButton.Get()), static_cast<PL::View*>(mVidQualityLabel.Get()),
                      static_cast<PL::View*>(mOptionsButton.Get()), static_cast<PL::View*>(mOptionsLabel.Get())})
    AddSubview(v);
  // Comes last because placing the controls needs all the buttons and labels to exist.
  setControlFrames(mIsTACLoggedIn);
}

// Replaces both slots at once, and a null item empties its slot. mIsTuner has to be set before the
// layout, since FillSlot reads it to decide which kind of item it accepts.
void NUIStreamingBarView::setSlot1AndSlot2AndIsTuner(PL::Object* slot1, PL::Object* slot2, bool isTuner) {
  mItemSlot1 = PL::Ref<PL::Object>(slot1);
  mItemSlot2 = PL::Ref<PL::Object>(slot2);
  mIsTuner = isTuner;
  setControlFrames(mIsTACLoggedIn);
}

void NUIStreamingBarView::setTACLoggedIn(bool loggedIn) {
  // A repeated state stops here, so the counter records real changes only and no view is added
  // twice.
  if (loggedIn == mIsTACLoggedIn) return;
  mIsTACLoggedIn = loggedIn;
  ++mTACStateChanges;
  if (loggedIn) {
    AddSubview(mFavButton);
    AddSubview(mFavLabel);
  } else {
    mFavButton->RemoveFromSuperview();
    mFavLabel->RemoveFromSuperview();
  }
  setControlFrames(loggedIn);
  SetNeedsLayout();
}

// Works out picture, caption and tag from the item's type, then applies all three. A guide item
// counts only in slot 0, a tuner item only in tuner mode and an IR item only outside it. An item
// that fits none of these leaves the slot on the bar with no picture, an empty caption and its
// default tag.
void NUIStreamingBarView::FillSlot(int32_t slot, PL::Object* item, PL::Button* button, PL::Label* label) {
  std::string picture, caption;
  int32_t tag = slot == 0 ? EStreamingBarSlot1Cmd : EStreamingBarSlot2Cmd;
  if (auto* guide = dynamic_cast<NUIGuideRemoteItem*>(item); guide && slot == 0) {
    picture = guide->mImageName();
    caption = guide->mCommandName();
    tag = EStreamingGuideCmd;
  } else if (auto* tuner = dynamic_cast<NUITunerRemoteItem*>(item); tuner && mIsTuner) {
    picture = tuner->mImageName();
    caption = tuner->mCommandName();
  } else if (auto* ir = dynamic_cast<NUIIrRemoteItem*>(item); ir && !mIsTuner) {
    SE_RCIL::ISE_RemoteCommand* command = ir->mRemoteCommand();
    if (UIIsStringValid(ir->mImageName())) {
      picture = *ir->mImageName();
    } else if (command) {
      const std::string icon = Utf8(command->GetIcon());
      if (!icon.empty()) picture = UIGetImageNameFromRemoteIconKey(icon);
    }
    if (UIIsStringValid(ir->mCommandName()))
      caption = *ir->mCommandName();
    else if (command)
      caption = Utf8(command->GetName());
  }
  // Set on every fill, so slot 1 returns from 39 to 40 when the guide item gives way to another.
  // Slot 2 keeps the tag it was made with.
  if (slot == 0) button->SetTag(tag);
  label->SetText(caption);
  label->SetNumberOfLines(1);
  PL::Ref<PL::Image> image = picture.empty() ? PL::Ref<PL::Image>() : PL::Image::Named(picture);
  button->SetImage(image);
  // Tests the image itself, not its name, so the title also steps in when a name yields no image.
  // "Channel" then shows as "Chann" on the button, while the label keeps the full caption.
  button->SetTitle(image ? std::string() : ShortTitle(caption));
}

// The count must match the place calls below, or the last button misses the right margin. Logged
// out with one filled slot gives n = 4; at width 480 the pitch is 210 / 3 + 60 = 130 and the
// buttons start at 15, 145, 275 and 405.
void NUIStreamingBarView::setControlFrames(bool loggedIn) {
  const int32_t n = (loggedIn ? 4 : 3) + (mItemSlot1 ? 1 : 0) + (mItemSlot2 ? 1 : 0);
  const double pitch = PitchForWidth(Frame().Width(), n);
  double x = kMargin;
  auto place = [&](PL::Button* b, PL::Label* l) {
    // The button spans -7 to 53 and its caption 38 to 58, so the caption lies over the button's
    // lowest 15 units.
    b->SetFrame(PL::Rect(x, -7, kButtonSize, kButtonSize));
    l->SetFrame(PL::Rect(x, 38, kButtonSize, 20));
    x += pitch;
  };
  if (loggedIn) place(mFavButton.Get(), mFavLabel.Get());
  place(mRemoteButton.Get(), mRemoteLabel.Get());
  const std::pair<PL::Object*, std::pair<PL::Button*, PL::Label*>> slots[] = {
      {mItemSlot1.Get(), {mItemSlot1Button.Get(), mItemSlot1Label.Get()}},
      {mItemSlot2.Get(), {mItemSlot2Button.Get(), mItemSlot2Label.Get()}},
  };
  for (int32_t i = 0; i < 2; ++i) {
    auto [item, views] = slots[i];
    auto [button, label] = views;
    // An empty slot does not advance x, so the buttons after it close up.
    if (!item) {
      button->RemoveFromSuperview();
      label->RemoveFromSuperview();
      continue;
    }
    FillSlot(i, item, button, label);
    place(button, label);
    if (button->Superview() != this) AddSubview(button);
    if (label->Superview() != this) AddSubview(label);
  }
  place(mVidQualityButton.Get(), mVidQualityLabel.Get());
  place(mOptionsButton.Get(), mOptionsLabel.Get());
}

// Looked up on each call, so refreshSliderControl applies whatever the view dictionary gives at
// that moment.
PL::Rect NUIStreamingBarView::SliderRect() const {
  return UIGetRectFromDictionary(UIGetViewDict("NUIStreamingBarView").Find("VolumeSliderRect"), EControlAlignmentCenter);
}

void NUIStreamingBarView::createSliderControl() {
  mVolumeview = PL::Make<PL::VolumeView>(SliderRect());
  mVolumeview->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mVolumeview);
}

void NUIStreamingBarView::refreshSliderControl() {
  ++mSliderRefreshCount;
  if (mVolumeview) mVolumeview->SetFrame(SliderRect());
}

// Only records the request and makes a missing slider on show; the slider disappears with the
// whole bar, which the presenter hides right after this call.
void NUIStreamingBarView::hideSliderControl(bool hide) {
  mSliderHidden = hide;
  if (!hide && !mVolumeview) createSliderControl();
}

namespace {
void Enable(PL::Button* b, PL::Label* l, bool enabled) {
  b->SetEnabled(enabled);
  l->SetEnabled(enabled);
}
}  // namespace

void NUIStreamingBarView::setFavoriteButtonDimmed(bool dimmed) { Enable(mFavButton.Get(), mFavLabel.Get(), !dimmed); }
void NUIStreamingBarView::setRemoteBtnDisabled(bool disabled) {
  Enable(mRemoteButton.Get(), mRemoteLabel.Get(), !disabled);
}
void NUIStreamingBarView::setVideoQualityBtnDisabled(bool disabled) {
  Enable(mVidQualityButton.Get(), mVidQualityLabel.Get(), !disabled);
}

// Covers the four fixed buttons and leaves the slots alone, whereas setAllBtnDisabled includes the
// slots.
void NUIStreamingBarView::setDefaultBtnsDisabled(bool disabled) {
  Enable(mFavButton.Get(), mFavLabel.Get(), !disabled);
  Enable(mRemoteButton.Get(), mRemoteLabel.Get(), !disabled);
  Enable(mOptionsButton.Get(), mOptionsLabel.Get(), !disabled);
  Enable(mVidQualityButton.Get(), mVidQualityLabel.Get(), !disabled);
}

void NUIStreamingBarView::setAllBtnDisabled(bool disabled) {
  Enable(mOptionsButton.Get(), mOptionsLabel.Get(), !disabled);
  Enable(mFavButton.Get(), mFavLabel.Get(), !disabled);
  Enable(mItemSlot1Button.Get(), mItemSlot1Label.Get(), !disabled);
  Enable(mItemSlot2Button.Get(), mItemSlot2Label.Get(), !disabled);
  Enable(mVidQualityButton.Get(), mVidQualityLabel.Get(), !disabled);
}

void NUIStreamingBarView::setVideoQuality(int32_t quality) {
  mVideoQuality = quality;
  // Keeps the table index within 0 to 2; a value such as 3 is remembered but leaves the picture as
  // it was.
  if (quality < 0 || quality > 2) return;
  mVidQualityButton->SetImage(PL::Image::Named(kQualityPictures[quality]));
}

void NUIStreamingBarView::volumeChanged() {
  if (mParent) mParent->mBarPresenter->volumeChanged();
}

void NUIStreamingBarView::TouchesBegan(const PL::Touch&) {
  if (mParent) mParent->stopTimer();
}

void NUIStreamingBarView::TouchesEnded(const PL::Touch&) {
  // The full delay starts again from the moment the finger lifts.
  if (mParent) mParent->mBarPresenter->reStartTimer();
}

void NUIStreamingBarView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (mBackgroundImage) context.DrawImage(rect, mBackgroundImage.Get());
}

// Also finds buttons that are not on the bar. Slot 1 answers to 40 or 39 depending on its item, so
// a search for 40 gives null while it holds the guide.
PL::Button* NUIStreamingBarView::ButtonWithTag(int32_t tag) const {
  for (const auto& b : mButtons)
    if (b->Tag() == tag) return b.Get();
  return nullptr;
}

// Keeps the buttons whose superview is this bar, which drops empty slots and a logged-out
// favourites button, then sorts them by x. The pointers are borrowed from mButtons.
std::vector<PL::Button*> NUIStreamingBarView::PlacedButtons() const {
  std::vector<PL::Button*> out;
  for (const auto& b : mButtons)
    if (b->Superview() == this) out.push_back(b.Get());
  std::sort(out.begin(), out.end(), [](PL::Button* a, PL::Button* b) { return a->Frame().X() < b->Frame().X(); });
  return out;
}
