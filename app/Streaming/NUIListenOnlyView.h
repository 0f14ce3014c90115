// NUIListenOnlyView: the overlay shown while a channel plays sound only, optionally holding the favourites
// strip. This declares what the view manager uses of it (its pictures and texts come with the streaming
// overlays). Main thread only.
#pragma once

#include <cstdint>

#include "Streaming/NUIFavoriteView.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIListenOnlyView : public PL::View {
 public:
  // The protocol object is not retained; the favourites view (or null) is.
  NUIListenOnlyView(NUIViewSwitching* protocolObject, int32_t type, NUIFavoriteView* favoriteView)
      : mProtocolObject(protocolObject), mType(type), m_favoriteView(favoriteView) {}
  std::string ClassName() const override { return "NUIListenOnlyView"; }

  void setFavoriteView(NUIFavoriteView* favoriteView) { m_favoriteView = PL::Ref<NUIFavoriteView>(favoriteView); }
  NUIFavoriteView* favoriteView() const { return m_favoriteView.Get(); }
  void setBackButtonDimmed(bool dimmed) { m_backButtonDimmed = dimmed; }
  bool isBackButtonDimmed() const { return m_backButtonDimmed; }

  NUIViewSwitching* mProtocolObject;
  int32_t mType;

 private:
  PL::Ref<NUIFavoriteView> m_favoriteView;
  bool m_backButtonDimmed = false;
};
