/*
 * Shows one of two screens, chosen once by the type given at construction. For type 0 the
 * constructor sets only the frame and background, and setFavoriteView must follow to put the strip
 * on screen. For other types the constructor builds a back button and a message. The remaining
 * methods tell the two apart by whether the overlay's own back button and blank strip picture
 * exist.
 */
#include "Streaming/NUIListenOnlyView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/GraphicsContext.h"

// Gives the key, not the localised text, together with the line count that the label should use
// for it.
std::pair<std::string, int32_t> NUIListenOnlyView::TextOf(int32_t type) {
  switch (type) {
    case 1:
      return {"ListenOnlyViewFavoriteNotSupported", 2};
    case 2:
      return {"ListenOnlyNoFavoritesForTACLogout", 2};
    case 3:
      return {"ListenOnlyViewUnableToDownloadFavorite", 1};
    default:
      return {std::string(), 0};
  }
}

NUIListenOnlyView::NUIListenOnlyView(NUIViewSwitching* protocolObject, int32_t type, PL::Ref<NUIFavoriteView> favoriteView)
    : mProtocolObject(protocolObject), mType(type), mFavoriteView(std::move(favoriteView)) {
  mViewDict = UIGetViewDict("NUIListenOnlyView");
  SetFrame(UIGetRectFromDictionary(mViewDict.Find("ViewRect"), EControlAlignmentScale));
  mBackgroundImage = PL::Image::Named("branding_bkgrnd.png");
  // From here on type 0 has no back button, label or blank strip picture of its own. The strip
  // passed in is only stored at this point, not added.
  if (mType == 0) return;
  mBlankFavImage = PL::Image::Named("favorites_remote_bkgrnd.png");
  mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom,
                                     UIGetRectFromDictionary(mViewDict.Find("BackButtonFrame"), EControlAlignmentNone));
  mBackButton->SetBackgroundImage(PL::Image::Named("favorites_back_button.png"));
  mBackButton->SetExclusiveTouch(true);
  mBackButton->AddTarget(this, [this](PL::Control&) { backButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mBackButton.Get());
  const auto [key, lines] = TextOf(mType);
  mNoFavoriteLabel = PL::Make<PL::Label>(UIGetRectFromDictionary(mViewDict.Find("NoFavLabelRect"), EControlAlignmentScale));
  mNoFavoriteLabel->SetBackgroundColor(PL::Color::Clear());
  mNoFavoriteLabel->SetTextColor(PL::Color::WhiteColor());
  mNoFavoriteLabel->SetFont(PL::Font::BoldSystem(18));
  mNoFavoriteLabel->SetAlignment(PL::TextAlignment::Center);
  mNoFavoriteLabel->SetNumberOfLines(lines);
  // An unknown type has an empty key, so the lookup is skipped and the label stays blank.
  mNoFavoriteLabel->SetText(key.empty() ? std::string() : UILocalizedString(key));
  AddSubview(mNoFavoriteLabel.Get());
}

void NUIListenOnlyView::setFavoriteView(PL::Ref<NUIFavoriteView> v) {
  mFavoriteView = std::move(v);
  // For other types the strip is only kept, so favoriteView() can still return it.
  if (mType != 0 || !mFavoriteView) return;
  // Takes the strip out of its present parent before it joins this overlay. Being a child of this
  // class also changes the strip's HitTest: it then stops claiming touches outside its bounds.
  mFavoriteView->RemoveFromSuperview();
  mFavoriteView->SetHidden(false);
  mFavoriteView->hideEditButton(true);
  mFavoriteView->setTextForNoFavorite(UILocalizedString("ListenOnlyViewNoFavoriteForTACLoggedIn"));
  AddSubview(mFavoriteView.Get());
}

void NUIListenOnlyView::backButtonClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EListenOnlyViewBackCmd, nullptr);
}

void NUIListenOnlyView::setBackButtonDimmed(bool dim) {
  // The overlay's own button comes first; the strip's is used only when there is none. With
  // neither, the call does nothing.
  if (mBackButton)
    mBackButton->SetEnabled(!dim);
  else if (mFavoriteView)
    mFavoriteView->setBackButtonDimmed(dim);
}

bool NUIListenOnlyView::isBackButtonDimmed() const {
  if (mBackButton) return !mBackButton->IsEnabled();
  // Without any back button the answer is false.
  return mFavoriteView && mFavoriteView->mBackButton && !mFavoriteView->mBackButton->IsEnabled();
}

void NUIListenOnlyView::DrawRect(PL::GraphicsContext& context, PL::Rect) {
  if (mBackgroundImage) context.DrawImage(Frame(), mBackgroundImage.Get());
  // Drawn after the background so that it lies on top, standing in for the strip that these types
  // do not embed.
  if (mBlankFavImage)
    context.DrawImage(UIGetRectFromDictionary(mViewDict.Find("BlankFavImageRect"), EControlAlignmentScale),
                      mBlankFavImage.Get());
}
