// NUIChangeVideoQualityView: the choice of automatic, high or standard quality over the video. This declares
// its initialiser; its buttons come with the screens. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIChangeVideoQualityView : public PL::View {
 public:
  // The protocol object is not retained.
  NUIChangeVideoQualityView(int32_t quality, bool hlsMode, bool autoMode, bool fwUpdateNeeded,
                            NUIViewSwitching* protocolObject)
      : mQuality(quality), mHLSMode(hlsMode), mAutoMode(autoMode), mFwUpdateNeeded(fwUpdateNeeded),
        mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUIChangeVideoQualityView"; }

  int32_t mQuality;
  bool mHLSMode;
  bool mAutoMode;
  bool mFwUpdateNeeded;
  NUIViewSwitching* mProtocolObject;
};
