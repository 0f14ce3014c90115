/*
 * Builds a fixed-size message box from an error type in a single pass. The constructor turns the
 * type into a text key, measures the text on one line, asks LayoutFor for the frames, and hands
 * the text to a label over a background picture that DrawRect paints. TextKey and LayoutFor are
 * static and touch no view state, so they can be called without a view.
 */
#include "Streaming/NUIFavoriteSwipeErrorView.h"

#include <algorithm>
#include <cmath>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "platform/ui/GraphicsContext.h"

std::string NUIFavoriteSwipeErrorView::TextKey(int32_t errorType) {
  static const char* const kKeys[] = {"FavoriteSwipeNoFavorite", "FavoriteSwipeLoggedOut",
                                      "FavoriteSwipeFavNotSupported", "ChannelSwipeErrorChannelUpNotSupported",
                                      "ChannelSwipeErrorChannelDownNotSupported"};
  // The type is the index into the table, so a new message needs both a new entry and a higher
  // upper limit here.
  return errorType >= 0 && errorType <= 4 ? kKeys[errorType] : std::string();
}

NUIFavoriteSwipeErrorView::Layout NUIFavoriteSwipeErrorView::LayoutFor(double tw, double th) {
  // The + 1 leaves a spare line for word wrapping. For a text 200 x 20, 200 / 160 + 1 = 2.25 gives
  // 3 lines, a label of 160 x 60 and a box of 180 x 70 at x = (480 - 160 - 20) / 2 = 150.
  Layout l;
  l.lines = static_cast<uint32_t>(std::ceil(tw / kMaxTextWidth + 1));
  const double w = std::min(tw, kMaxTextWidth);
  const double h = th * l.lines;
  l.label = PL::Rect(10, 5, w, h);
  l.box = PL::Rect((480 - w - 20) / 2, 0, w + 20, h + 10);
  return l;
}

NUIFavoriteSwipeErrorView::NUIFavoriteSwipeErrorView(int32_t errorType) : mErrorType(errorType) {
  const std::string key = TextKey(errorType);
  const std::string text = key.empty() ? std::string() : UILocalizedString(key);
  const PL::Font font = PL::Font::System(16);
  const PL::Size size = PL::MeasureText(text, font);
  const Layout l = LayoutFor(size.width, size.height);
  SetFrame(getAdjustedRectForControl(l.box, EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  mBackgroundImage = PL::Image::Named("ChLogoViewBG.png");
  mLabel = PL::Make<PL::Label>(l.label);
  mLabel->SetNumberOfLines(static_cast<int32_t>(l.lines));
  mLabel->SetFont(font);
  mLabel->SetTextColor(PL::Color::WhiteColor());
  mLabel->SetAlignment(PL::TextAlignment::Center);
  mLabel->SetBackgroundColor(PL::Color::Clear());
  mLabel->SetText(text);
  AddSubview(mLabel.Get());
}

void NUIFavoriteSwipeErrorView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (mBackgroundImage) context.DrawImage(rect, mBackgroundImage.Get());
}
