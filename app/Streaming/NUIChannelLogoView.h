// NUIChannelLogoView: the short-lived box over the video that names the channel just tuned (its logo
// picture and its name and number). This declares what the view manager uses of it; its drawing comes with
// the streaming overlays. Main thread only.
#pragma once

#include <string>

#include "platform/ui/View.h"

class NUIChannelLogoView : public PL::View {
 public:
  // imageName: the logo picture's file name; displayString: the text under it (may be empty).
  NUIChannelLogoView(std::string imageName, std::string displayString)
      : mImageName(std::move(imageName)), mDisplayString(std::move(displayString)) {}
  // The same with a second line under the first (a digital channel's programme name).
  NUIChannelLogoView(std::string imageName, std::string displayString, std::string secondaryString)
      : mImageName(std::move(imageName)),
        mDisplayString(std::move(displayString)),
        mSecondaryString(std::move(secondaryString)) {}
  std::string ClassName() const override { return "NUIChannelLogoView"; }

  const std::string mImageName;
  const std::string mDisplayString;
  const std::string mSecondaryString;
};
