// ISE_TBStream: a stream session (TBIL/Stream/StreamSession.h), and ISE_TBStreamNotify, what the
// player hears from it.
//
// The player starts a stream on an open device session with SE_Start and stops it with SE_Stop; the stream
// hands the receive ring to its listener (OnNewBuffer) once the stream connection is open, every received
// chunk instead when raw data is asked for (OnStreamData), and asks the player to hand the new decrypter to
// the demultiplexer after a restart (SetDecrypterOnDemux). Each operation is a request of the request
// framework; when a request slot is given, the request is handed out there with one reference.
//
// A stream session registers itself with the device session that carries it (ISE_TBStreamHost::
// SE_RegisterPlayer, TBIL/Session/SessionHosts.h) while it streams. The device session asks it whether a
// stream condition the device reports (device event 6) must end the session and reads its properties (2100
// state, 2109 restarting, 2111 H.264 requested, 5512/5516/5517 live-streaming modes); it restarts it after an
// input change on a device that needs that, and stops it when the session is cleaned up. Inputs set its
// player control mode (2103).
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"

class ISE_TBDevice;
namespace SE_UAL {
class ISE_UAL_CircularBuffer;
}

namespace SE_TBStreamProp {
constexpr int32_t EncryptionEnabled = 2001;
constexpr int32_t Throughput = 2002;       // kilobits per second over the last 10 s
constexpr int32_t State = 2100;            // 3 stop pending, 1 start pending, 4 restart pending, 2 connected, 0
constexpr int32_t ReadChunk = 2101;
constexpr int32_t RawData = 2102;
constexpr int32_t ControlMode = 2103;      // the player control mode: -2 while keys or channel changes go out
constexpr int32_t Scheme = 2104;
constexpr int32_t StreamKey = 2105;
constexpr int32_t Decrypter = 2106;
constexpr int32_t PeerIdentity = 2107;     // the viewer holding the stream after a refused start; read once
constexpr int32_t Kilobytes = 2108;
constexpr int32_t Restarting = 2109;
constexpr int32_t Discard = 2110;
constexpr int32_t H264 = 2111;
constexpr int32_t EffectiveVideoCodec = 2112;
constexpr int32_t Encode3023 = 2113;
}  // namespace SE_TBStreamProp

// Stream states (property 2100).
namespace SE_TBStreamState {
constexpr uint32_t Idle = 0;
constexpr uint32_t StartPending = 1;
constexpr uint32_t Streaming = 2;
constexpr uint32_t StopPending = 3;
constexpr uint32_t RestartPending = 4;
}  // namespace SE_TBStreamState

// Start modes: bit 0 or bit 1 allow a take-over when another viewer holds the stream; bit 1 also asks the
// device to hand the stream over.
namespace SE_TBStartMode {
constexpr uint32_t AllowTakeOver = 0x1;
constexpr uint32_t TakeOver = 0x2;
}  // namespace SE_TBStartMode

// What the player hears from a stream (implemented by the player, not reference counted). Called on the
// request-framework thread.
class ISE_TBStreamNotify {
 public:
  // Bytes just received (before they are committed to the ring), with the raw-data flag set.
  virtual void OnStreamData(const uint8_t* bytes, uint32_t length) = 0;
  // The receive ring of a stream whose connection just opened (no reference handed over).
  virtual void OnNewBuffer(SE_UAL::ISE_UAL_CircularBuffer* ring) = 0;
  // A restart made a new decrypter: the demultiplexer must take it (stream property 2106).
  virtual void SetDecrypterOnDemux() = 0;

 protected:
  virtual ~ISE_TBStreamNotify() = default;
};

class ISE_TBStream : public virtual ISE_SMPropSet {
 public:
  // Starts the stream on device with mode (SE_TBStartMode) and listener; nothing happens for a null device.
  // The stream session implements it; stand-ins that only stand for a registered stream need not.
  virtual void SE_Start(uint32_t mode, ISE_TBDevice* device, ISE_SMNotify* notify, ISE_SMRequest** out,
                        ISE_TBStreamNotify* listener) {
    (void)mode, (void)device, (void)notify, (void)out, (void)listener;
  }
  // Stops the stream.
  virtual void SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // Restarts the stream connection (the mode is not used).
  virtual void SE_Restart(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) = 0;
  // Sends the encode parameters again.
  virtual void SE_UpdateEncodeParams(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) {
    (void)mode, (void)notify, (void)out;
  }
  // The encode parameters' property set with a reference: 0x30000; 0x80030000 where there are none.
  virtual SE::SE_Result SE_GetEncodeParams(ISE_SMPropSet** out) {
    (void)out;
    return SE::SE_Code(0x80030000);
  }
  // Receive filling of the stream connection while playback runs (ISE_TB_Conn::SE_SetRecvFill): on (level
  // > 1 and lingerMs > 0), each receive into the ring completes at level bytes, or once lingerMs have passed
  // since it was asked for; off (0, 0), a receive held for its level completes at once with what is there.
  // Any thread; it reaches the connection through the stream's queue, and a stream connection opened later
  // starts with it off. Stand-ins need not implement it.
  virtual void SE_SetReadFill(uint32_t level, uint32_t lingerMs) { (void)level, (void)lingerMs; }
  // Non-zero from the moment a start begins until a stop begins or the start fails: while it is, a stream
  // condition reported by the device ends the device session.
  virtual uint8_t SE_IsErrorHandlingRequired() = 0;

 protected:
  ~ISE_TBStream() override = default;
};
