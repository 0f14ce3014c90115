// NUIChannelLogoView: the short-lived box at the top of the screen that names the channel just tuned.
//
// With a picture name: the logo when the bundle holds that file, else the blank logo with the first three
// characters of the text over it; a non-empty text is also shown whole below. Without a picture name: the
// text alone, cut to 15 characters when longer than 14. The second form (display text and a second text)
// shows two lines, each cut the same way. Laid out for a 480 x 320 screen. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIChannelLogoView : public PL::View {
 public:
  static constexpr const char* kBlankLogo = "channelLogoBlank.png";

  // imageName: the logo picture's file name, or empty for none.
  NUIChannelLogoView(std::string imageName, std::string displayString);
  // The picture name is not used.
  NUIChannelLogoView(std::string imageName, std::string displayString, std::string secondaryString);
  std::string ClassName() const override { return "NUIChannelLogoView"; }
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // A text cut to its first 15 characters when longer than 14.
  static std::string Shortened(const std::string& text);

  // What the view was made with.
  const std::string mImageName;
  const std::string mDisplayString;
  const std::string mSecondaryString;

  PL::Ref<PL::ImageView> mLogoImageView;  // null without a picture name
  PL::Ref<PL::Image> mBackgroundImage;
  PL::Ref<PL::Label> mDisplayLabel;       // null when there is nothing to put over the logo
  PL::Ref<PL::Label> mDiscriptionLabel;   // null when there is no second line

 private:
  PL::Ref<PL::Label> AddLabel(PL::Rect frame, const std::string& text);
};
