// NUIListenOnlyView: the audio-only overlay, shown while the stream carries sound only. Type 0 embeds the
// favourites strip (given at creation, embedded by setFavoriteView) so the user can still change channel;
// any other type explains why there are none (1 the input does not support favourites, 2 logged out of
// the account service, 3 the list could not be downloaded; others an empty text) and offers a back button
// that sends 76. The command receiver is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Streaming/NUIFavoriteView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIListenOnlyView final : public PL::View {
 public:
  // initWithProtocolObject:AndType:favoriteView:
  NUIListenOnlyView(NUIViewSwitching* protocolObject, int32_t type, PL::Ref<NUIFavoriteView> favoriteView);
  std::string ClassName() const override { return "NUIListenOnlyView"; }

  // Keeps the strip; for type 0 embeds it (unhidden, edit button hidden, the logged-in empty text).
  void setFavoriteView(PL::Ref<NUIFavoriteView> v);
  NUIFavoriteView* favoriteView() const { return mFavoriteView.Get(); }
  void backButtonClicked();
  // The overlay's back button, or for type 0 the embedded strip's.
  void setBackButtonDimmed(bool dim);
  bool isBackButtonDimmed() const;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // The text key and line count of a type (empty and 0 for type 0 and unknown types).
  static std::pair<std::string, int32_t> TextOf(int32_t type);

  NUIViewSwitching* mProtocolObject;
  int32_t mType;
  PL::Ref<NUIFavoriteView> mFavoriteView;
  PL::Ref<PL::Image> mBackgroundImage;
  PL::Ref<PL::Image> mBlankFavImage;  // only for a type other than 0
  PL::Ref<PL::Button> mBackButton;    // only for a type other than 0
  PL::Ref<PL::Label> mNoFavoriteLabel;
  PL::Value mViewDict;
};
