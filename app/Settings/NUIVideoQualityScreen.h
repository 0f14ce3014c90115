// NUIVideoQualityScreen: the video-quality choice for cellular or Wi-Fi.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <cstdint>
#include "platform/ui/View.h"

class NUIViewManager;

class NUIVideoQualityScreen final : public PL::View {
 public:
  // initWithProtocolObject:AndData:Cellular:BitRate:
  NUIVideoQualityScreen(NUIViewManager* protocolObject, PL::Object* data, bool cellular, int32_t bitRate)
      : mProtocolObject(protocolObject), mData(data), mCellular(cellular), mBitRate(bitRate) {}
  std::string ClassName() const override { return "NUIVideoQualityScreen"; }

  NUIViewManager* mProtocolObject;
  PL::Ref<PL::Object> mData;
  bool mCellular;
  int32_t mBitRate;
};
