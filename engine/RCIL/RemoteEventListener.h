// The callback interface through which the remote control reaches the player.
//
// The remote control never talks to the device itself: key sequences and tuner channel switches go to the
// player, which queues the device requests and reports their completion to the user interface; changes of
// the remote-control data and download progress go the same way. The player implements it.
//
// Threads: SwitchTunerChannel and SendIRCommands are called on the thread that pressed the key (the user
// interface's main thread) or on the engine's timer thread (a tuner channel number sent after the entry
// pause); OnRemoteDataRefresh on the caller of a load or on the remote-definition download's HTTP thread;
// OnRemoteDownloadProg on that HTTP thread. Every call is made with no lock of the remote-control objects
// held; the calls queue their work and return at once.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "TBIL/Input/TBInput.h"

namespace SE_RCIL {

class ISE_RemoteEventListener {
 public:
  // Asks the input to switch its tuner (minor -1 = none): 0x70000 when the request was queued.
  virtual SE::SE_Result SwitchTunerChannel(ISE_TBInput* input, int32_t major, int32_t minor,
                                           ISE_TBInput::tagTunerControl control, uint8_t flush,
                                           uint8_t channelChange) = 0;
  // Asks the input to send the keys in order; the array is the caller's and may be freed on return.
  // 0x70000 when queued.
  virtual SE::SE_Result SendIRCommands(ISE_TBInput* input, const ISE_TBInput::SKeyInfo* keys, uint32_t count,
                                       uint8_t flush, uint8_t channelChange) = 0;
  // The remote-control data changed (1) or failed to load (0).
  virtual void OnRemoteDataRefresh(uint8_t ok) = 0;
  // Download progress, 0-100.
  virtual void OnRemoteDownloadProg(int32_t percent) = 0;

 protected:
  virtual ~ISE_RemoteEventListener() = default;
};

}  // namespace SE_RCIL
