// NUIFavoriteSwipeErrorView: the short-lived notice over the video when a swipe through the favourites has
// nowhere to go. This declares what the view manager uses of it; its drawing comes with the streaming
// overlays. Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/View.h"

class NUIFavoriteSwipeErrorView : public PL::View {
 public:
  explicit NUIFavoriteSwipeErrorView(int32_t errorType) : mErrorType(errorType) {}
  std::string ClassName() const override { return "NUIFavoriteSwipeErrorView"; }

  const int32_t mErrorType;
};
