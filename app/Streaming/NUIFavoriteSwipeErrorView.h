// NUIFavoriteSwipeErrorView: the small box at the top of the screen that says why a swipe on the video
// could not change the channel: 0 empty favourite list, 1 logged out, 2 favourites not supported on the
// input, 3 no channel up, 4 no channel down; any other type gives an empty box. Laid out for a 480 x 320
// screen, the text at most 160 points wide over as many lines as it needs. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIFavoriteSwipeErrorView : public PL::View {
 public:
  static constexpr double kMaxTextWidth = 160;

  explicit NUIFavoriteSwipeErrorView(int32_t errorType);
  std::string ClassName() const override { return "NUIFavoriteSwipeErrorView"; }
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // The text key of an error type (empty for an unknown type).
  static std::string TextKey(int32_t errorType);
  struct Layout {
    uint32_t lines;
    PL::Rect label;  // inside the box
    PL::Rect box;    // for 480 x 320, before adaptation
  };
  // The layout for a text of one-line size (tw, th).
  static Layout LayoutFor(double tw, double th);

  const int32_t mErrorType;
  PL::Ref<PL::Image> mBackgroundImage;
  PL::Ref<PL::Label> mLabel;
};
