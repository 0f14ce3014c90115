// NUIStreamInfo: the statistics record of a running stream, filled by the stream-information controller's
// statistics tick and shown by the streaming view's overlay (NUIStreamingLabels::updateStreamInfo). -1 means "not known". Main
// thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Object.h"

class NUIStreamInfo final : public PL::Object {
 public:
  // Stream types: 1 native direct, 2 native through the relay, 3 HTTP live streaming direct, 4 through
  // the relay.
  int32_t mFrameRate = -1;  // hundredths of frames per second
  int32_t mBitRate = -1;
  int32_t mDisPlayWidth = -1;
  int32_t mDisplayHeight = -1;
  int32_t mMariProfile = -1;
  int32_t mRoundTripTime = -1;  // milliseconds
  bool m_bNetworkReachable = false;
  int32_t m_lStreamType = 0;

  void setMFrameRate(int32_t v) { mFrameRate = v; }
  void setMBitRate(int32_t v) { mBitRate = v; }
  void setMDisPlayWidth(int32_t v) { mDisPlayWidth = v; }
  void setMDisplayHeight(int32_t v) { mDisplayHeight = v; }
  void setMMariProfile(int32_t v) { mMariProfile = v; }
  void setMRoundTripTime(int32_t ms) { mRoundTripTime = ms; }
  void setM_bNetworkReachable(bool v) { m_bNetworkReachable = v; }
  void setM_lStreamType(int32_t v) { m_lStreamType = v; }
};
