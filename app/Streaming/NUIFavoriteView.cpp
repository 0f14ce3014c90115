/*
 * Turns a channel list into carousel items and reports the user's actions to the command receiver.
 * The constructor lays out the strip from its layout dictionary and fills the carousel.
 * refreshCarousel later swaps the list and rebuilds the items through the same createItemsArray.
 * The carousel reports a pick through the delegate call onCarouselButtonAction, while the back and
 * edit buttons call their own methods; these send a command and change nothing in the strip
 * itself. HitTest and TouchesBegan work as a pair to notice touches outside the strip.
 */
#include "Streaming/NUIFavoriteView.h"

#include <cstdlib>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "SM/PropSet.h"
#include "Streaming/NUIListenOnlyView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

namespace {

// A channel property as text (8-bit or UTF-16 text, or a number in decimal); none when it cannot be read.
std::optional<std::string> Property(ISE_SMPropSet* channel, int32_t id) {
  // Tries 8-bit text, then 16-bit text, then an integer; a null pointer from one conversion moves
  // on to the next.
  CSE_SMValue v;
  if (!channel || SE::SE_Failed(channel->SE_GetProperty(id, v))) return std::nullopt;
  // Text without data gives an empty string, not none, so callers see the property as present but
  // empty.
  if (const CSE_UAL_Desc8* t = v; t) return t->Data() ? std::string(t->Data(), t->Length()) : std::string();
  if (const CSE_UAL_Desc16* t = v; t) {
    std::string s;
    for (uint32_t i = 0; i < t->Length(); ++i) PL::AppendUtf8(s, static_cast<char32_t>(t->Data()[i]));
    return s;
  }
  // Only the integer type is turned into a number; a value of another type counts as unreadable.
  if (v.Type() == CSE_SMValue::SE_TYPE_INT) return std::to_string(static_cast<int32_t>(v));
  return std::nullopt;
}

}  // namespace

// The list pointer is stored before the body runs, because setCarouselViewItemsArray reads it
// while the strip is being built. The layout dictionary is copied, so the caller may drop its own
// afterwards.
NUIFavoriteView::NUIFavoriteView(NUIViewSwitching* protocolObject, SE::ISE_TACChannelList* favList, bool showEditButton,
                                 const PL::Value* sizeDict)
    : mProtocolObject(protocolObject),
      mCoordinatesDict(sizeDict ? *sizeDict : PL::Value(PL::Value::DictType{})),
      mFavoriteList(favList) {
  mBackgroundImage = PL::Image::Named("favorites_remote_bkgrnd.png");
  SetFrame(UIGetRectFromDictionary(mCoordinatesDict.Find("FrameBounds"), EControlAlignmentScale));
  // Opaque: at three quarters the picture showed through the strip's rows of channels.
  SetAlpha(1);
  SetBackgroundColor(PL::Color::Clear());

  mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom,
                                     UIGetRectFromDictionary(mCoordinatesDict.Find("BackButtonBounds"), EControlAlignmentNone));
  mBackButton->SetBackgroundColor(PL::Color::Clear());
  mBackButton->SetTag(EFavoriteViewBackCmd);
  mBackButton->SetBackgroundImage(PL::Image::Named("favorites_back_button.png"));
  mBackButton->AddTarget(this, [this](PL::Control&) { mainFavViewBackButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mBackButton.Get());

  // Without this branch mEditButton stays null, which is why hideEditButton and isEditButtonHidden
  // test it.
  if (showEditButton) {
    mEditButton = PL::Make<NUICustomButtonView>(
        UIGetRectFromDictionary(mCoordinatesDict.Find("EditButtonBounds"), EControlAlignmentNone));
    mEditButton->mButton()->SetBackgroundImage(PL::Image::Named("favorites_edit_button.png"));
    mEditButton->mLabel()->SetText(UILocalizedString("FavoriteViewEditButton"));
    mEditButton->mLabel()->SetTextColor(PL::Color::WhiteColor());
    mEditButton->mLabel()->SetFont(PL::Font::BoldSystem(11));
    mEditButton->mButton()->AddTarget(this, [this](PL::Control&) { editFavoritesAction(); },
                                      PL::ControlEvent::kTouchUpInside);
    AddSubview(mEditButton.Get());
  }

  const PL::Rect carousel = UIGetRectFromDictionary(mCoordinatesDict.Find("CarouselFrameBounds"), EControlAlignmentScale);
  // The strip passes itself as the delegate, which is how picks reach onCarouselButtonAction.
  mCarouselView = PL::Make<NUICarouselView>(carousel, this, true, true);
  setCarouselViewItemsArray();
  AddSubview(mCarouselView.Get());

  // A label 50 high, centred vertically in the carousel with 10 points free on either side. For a
  // carousel at (0, 40) of 480 x 150 it lies at (10, 90) and is 460 x 50.
  mNoFavTextLabel = PL::Make<PL::Label>(PL::Rect(carousel.X() + 10, carousel.Y() + (carousel.Height() - 50) / 2,
                                                 carousel.Width() - 20, 50));
  mNoFavTextLabel->SetBackgroundColor(PL::Color::Clear());
  mNoFavTextLabel->SetTextColor(PL::Color::WhiteColor());
  mNoFavTextLabel->SetFont(PL::Font::BoldSystem(20));
  mNoFavTextLabel->SetAlignment(PL::TextAlignment::Center);
  mNoFavTextLabel->SetNumberOfLines(2);
  mNoFavTextLabel->SetText(UILocalizedString("FavoriteViewNoFavorite"));
  uint32_t count = 0;
  // A missing list counts as empty, but a failing count does not: the text stays off, since
  // nothing shows that the user has no favourites. It is added after the carousel so that it lies
  // in front.
  if (!mFavoriteList || (SE::SE_Succeeded(mFavoriteList->GetCount(count)) && count == 0))
    AddSubview(mNoFavTextLabel.Get());
}

NUIFavoriteView::~NUIFavoriteView() {
  // Detaches the carousel, which was given this strip as its delegate, before the strip's own
  // members are released.
  if (mCarouselView) mCarouselView->RemoveFromSuperview();
}

// Tells a list that cannot be read (none) from one that is empty (an empty vector); both callers
// here then treat the two alike.
std::optional<std::vector<PL::Ref<NUIFavoriteData>>> NUIFavoriteView::createItemsArray() const {
  uint32_t count = 0;
  if (!mFavoriteList || SE::SE_Failed(mFavoriteList->GetCount(count))) return std::nullopt;
  std::vector<PL::Ref<NUIFavoriteData>> items;
  for (uint32_t i = 0; i < count; ++i) {
    SE_Ref<ISE_SMPropSet> channel;
    if (SE::SE_Failed(mFavoriteList->GetAt(i, channel.Out())) || !channel) continue;
    auto data = PL::Make<NUIFavoriteData>();
    const std::optional<std::string> affiliate = Property(channel.Get(), kAffiliateId);
    // Passing the text through a number drops leading zeros and anything after the digits: "0042"
    // gives "42.png". Text that does not start with a number gives "0.png", and a missing property
    // gives no picture name.
    data->setMImageSpecifier(affiliate ? std::optional<std::string>(std::to_string(std::atoi(affiliate->c_str())) + ".png")
                                       : std::nullopt);
    const std::optional<std::string> callSign = Property(channel.Get(), kCallSign);
    const std::optional<std::string> number = Property(channel.Get(), kStationNumber);
    // The call sign alone is the fallback caption. The number joins it only when both are present,
    // the number is not empty and the helper returns a text. Without a call sign there is no
    // caption, even if the number is known.
    std::optional<std::string> display = callSign;
    if (callSign && number && !number->empty())
      if (std::optional<std::string> both = UIDisplayStringFromChannelNameAndNumber(callSign, number)) display = both;
    data->setMDisplayString(display);
    data->setMStationNumber(number);
    items.push_back(data);
  }
  return items;
}

void NUIFavoriteView::setCarouselViewItemsArray() {
  mCarouselView->setItemsArray(createItemsArray().value_or(std::vector<PL::Ref<NUIFavoriteData>>{}));
}

void NUIFavoriteView::refreshCarousel(SE::ISE_TACChannelList* list) {
  // The new list must be stored first, because both createItemsArray and UpdateNoFavoriteText read
  // mFavoriteList.
  mFavoriteList = list;
  mCarouselView->setIncomingArray(createItemsArray().value_or(std::vector<PL::Ref<NUIFavoriteData>>{}));
  mCarouselView->refresh();
  UpdateNoFavoriteText();
}

void NUIFavoriteView::UpdateNoFavoriteText() {
  uint32_t count = 0;
  // A null list skips the count and leaves it at 0, so the text is shown.
  if (mFavoriteList && SE::SE_Failed(mFavoriteList->GetCount(count))) return;
  if (count > 0) {
    mNoFavTextLabel->RemoveFromSuperview();
  } else if (mNoFavTextLabel->Superview() != this) {
    // Reached only when the text is not already on the strip, so repeated refreshes do not add it
    // again.
    AddSubview(mNoFavTextLabel.Get());
  }
}

// Lets an owner replace the default wording; the audio-only overlay does so when it embeds the
// strip.
void NUIFavoriteView::setTextForNoFavorite(const std::string& text) { mNoFavTextLabel->SetText(text); }

void NUIFavoriteView::hideEditButton(bool hide) {
  if (mEditButton) mEditButton->SetHidden(hide);
}

// Dimming is the button's enabled state, which NUIListenOnlyView reads back to tell whether the
// button is dimmed.
void NUIFavoriteView::setBackButtonDimmed(bool dimmed) { mBackButton->SetEnabled(!dimmed); }

void NUIFavoriteView::mainFavViewBackButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EFavoriteViewBackCmd, nullptr);
}

void NUIFavoriteView::editFavoritesAction() {
  if (mProtocolObject) mProtocolObject->handleCommand(EFavoriteViewEditCmd, nullptr);
}

void NUIFavoriteView::onCarouselButtonAction(PL::Button* button) {
  if (!button || !mProtocolObject) return;
  // The receiver gets a pointer to this local, so it must read the index during the call and not
  // keep the pointer.
  int32_t index = button->Tag();
  mProtocolObject->handleCommand(EFavoriteViewSelectCmd, &index);
}

PL::Rect NUIFavoriteView::getRectFromDictionary(const PL::Value* entry) { return UIGetRectFromDictionary(entry); }

// Over the video, a point outside the bounds still hits the strip itself, so that TouchesBegan can
// report it. Inside the audio-only overlay, or for a point within the bounds, the normal search
// applies. A hidden strip must return null for outside points, or it would go on swallowing the
// screen's touches.
PL::View* NUIFavoriteView::HitTest(PL::Point p) {
  if (dynamic_cast<NUIListenOnlyView*>(Superview()) || PointInside(p)) return PL::View::HitTest(p);
  return IsHidden() ? nullptr : this;
}

void NUIFavoriteView::TouchesBegan(const PL::Touch& t) {
  // Touches within the bounds that reach the strip itself, and not one of its controls, are
  // ignored.
  if (!PointInside(t.LocationIn(this)) && mProtocolObject)
    mProtocolObject->handleCommand(EFavoriteViewTouchOutsideCmd, nullptr);
}

void NUIFavoriteView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (mBackgroundImage) context.DrawImage(rect, mBackgroundImage.Get());
}
