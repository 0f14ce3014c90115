// NUIListenOnlyView: the listen-only overlay (sound without pictures), optionally with the favourites
// strip. Stand-in until the streaming overlays land: it keeps what the view manager uses of it and notes
// each call (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Streaming/NUIFavoriteView.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIListenOnlyView final : public PL::View {
 public:
  // initWithProtocolObject:AndType:favoriteView: the protocol object is not retained; the favourites view
  // (or null) is.
  NUIListenOnlyView(NUIViewSwitching* protocolObject, int32_t type, PL::Ref<NUIFavoriteView> favoriteView)
      : mProtocolObject(protocolObject), mType(type), mFavoriteView(std::move(favoriteView)) {}
  std::string ClassName() const override { return "NUIListenOnlyView"; }
  void setFavoriteView(PL::Ref<NUIFavoriteView> v) { mFavoriteView = std::move(v); }
  NUIFavoriteView* favoriteView() const { return mFavoriteView.Get(); }
  void setBackButtonDimmed(bool dim) {
    mBackButtonDimmed = dim;
    NUIPending::Note(std::string("NUIListenOnlyView.setBackButtonDimmed ") + (dim ? "1" : "0"));
  }
  bool isBackButtonDimmed() const { return mBackButtonDimmed; }

  NUIViewSwitching* mProtocolObject;
  int32_t mType;
  PL::Ref<NUIFavoriteView> mFavoriteView;
  bool mBackButtonDimmed = false;
};
