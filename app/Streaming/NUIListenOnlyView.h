// NUIListenOnlyView: the listen-only overlay (sound without pictures), optionally with the favourites
// strip. Stand-in until the streaming overlays land; notes each call (ViewManager/PendingOperations.h).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Streaming/NUIFavoriteView.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIListenOnlyView final : public PL::View {
 public:
  // initWithProtocolObject:AndType:favoriteView: the view manager is not retained; the favourites view is.
  NUIListenOnlyView(NUIViewManager* protocolObject, int32_t type, PL::Ref<NUIFavoriteView> favoriteView)
      : mProtocolObject(protocolObject), mType(type), mFavoriteView(std::move(favoriteView)) {}
  std::string ClassName() const override { return "NUIListenOnlyView"; }
  void setFavoriteView(PL::Ref<NUIFavoriteView> v) { mFavoriteView = std::move(v); }
  void setBackButtonDimmed(bool dim) {
    NUIPending::Note(std::string("NUIListenOnlyView.setBackButtonDimmed ") + (dim ? "1" : "0"));
  }

  NUIViewManager* mProtocolObject;
  int32_t mType;
  PL::Ref<NUIFavoriteView> mFavoriteView;
};
