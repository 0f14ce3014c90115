// NUIFavoriteView: the favourites strip over the video (and inside the audio-only overlay). Each favourite
// of the account's favourite list is one item of a two-row carousel, with its logo picture and a caption
// of call sign and station number; picking one sends 70 with the item's position in the list. A back
// button sends 68, the edit button (when wanted) 71. Outside the audio-only overlay the strip takes every
// touch on the screen and a touch outside its bounds sends 69.
//
// The favourite list is the view manager's: the strip keeps a plain pointer (it must outlive the strip)
// and never holds or releases it. The command receiver is not retained. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "Remote/NUICarouselView.h"
#include "Remote/NUIFavoriteData.h"
#include "TAC/TACSession.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIFavoriteView final : public PL::View, public NUICarouselViewDelegate {
 public:
  // Channel properties read for each favourite.
  static constexpr int32_t kStationNumber = 505;
  static constexpr int32_t kAffiliateId = 509;
  static constexpr int32_t kCallSign = 510;

  // sizeDict: the strip's layout entry (copied; null reads as empty).
  NUIFavoriteView(NUIViewSwitching* protocolObject, SE::ISE_TACChannelList* favList, bool showEditButton,
                  const PL::Value* sizeDict);
  ~NUIFavoriteView() override;
  std::string ClassName() const override { return "NUIFavoriteView"; }

  // One record per readable entry of the list, in list order; none for a null list or a failing count.
  std::optional<std::vector<PL::Ref<NUIFavoriteData>>> createItemsArray() const;
  void setCarouselViewItemsArray();
  // Takes a new list (not held), rebuilds the items, and shows the no-favourites text when it is empty.
  void refreshCarousel(SE::ISE_TACChannelList* list);
  void setTextForNoFavorite(const std::string& text);
  void hideEditButton(bool hide);
  bool isEditButtonHidden() const { return !mEditButton || mEditButton->IsHidden(); }
  void setBackButtonDimmed(bool dimmed);

  void mainFavViewBackButtonClicked();
  void editFavoritesAction();
  void onCarouselButtonAction(PL::Button* button) override;

  static PL::Rect getRectFromDictionary(const PL::Value* entry);
  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // Whether the no-favourites text is on the strip.
  bool isNoFavoriteTextShown() const { return mNoFavTextLabel && mNoFavTextLabel->Superview() == this; }

  NUIViewSwitching* mProtocolObject;
  PL::Value mCoordinatesDict;
  PL::Ref<NUICarouselView> mCarouselView;
  PL::Ref<PL::Image> mBackgroundImage;
  PL::Ref<NUICustomButtonView> mEditButton;  // null without an edit button
  PL::Ref<PL::Button> mBackButton;
  SE::ISE_TACChannelList* mFavoriteList;  // not held
  PL::Ref<PL::Label> mNoFavTextLabel;

 private:
  // Adds or removes the no-favourites text for the current list (a failing count leaves it as it is).
  void UpdateNoFavoriteText();
};
