// SE::_SStartParams: the argument of the player's Start: the device to connect to and how.
#pragma once

#include <cstdint>

namespace SE {

class ISE_TB_BoxProps;

struct _SStartParams {
  // Start flags.
  static constexpr uint32_t kTakeOver = 0x1;        // take the stream over from another viewer ("admin" only)
  static constexpr uint32_t kConnectOnly = 0x2;     // connect without starting the stream
  static constexpr uint32_t kRawStreamData = 0x4;   // raw stream bytes through OnStreamData
  static constexpr uint32_t kAVSinkChain = 0x8;     // the audio/video-sink chain
  static constexpr uint32_t kLanFirst = 0x10;       // look for the device on the local network first
  static constexpr uint32_t kSkipDiscovery = 0x20;  // skip the discovery list
  static constexpr uint32_t kNoWan = 0x40;          // no internet connection allowed

  ISE_TB_BoxProps* m_boxProps = nullptr;  // borrowed for the call
  uint32_t m_flags = 0;
};

}  // namespace SE
