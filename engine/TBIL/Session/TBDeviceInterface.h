// ISE_TBDevice: the device session as the player and the other owners of a session see it (the control
// session with one device, implemented by CSE_TBDevice, TBIL/Session/TBDevice.h, which describes its data
// flow, threads and ownership), with the last-box record and the busy-event kinds its calls take.
//
// Kept apart from the implementation so that code which only holds or starts things on a session (the
// stream session's start takes one) needs no more than this.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"

class ISE_LogAnalytics;
class ISE_SMData;

// The record of the last device a connect was tried to (SE_GetLastBoxProperties), eleven u32 words.
struct _tsLastBoxProp_ {
  uint32_t m_product = 0;
  uint32_t m_version = 0;  // major << 16 | minor
  uint32_t m_build = 0;
  uint32_t m_time[7] = {};  // the lookup record's time: year, month 1-12, day, hour, minute, second, ms
  uint32_t m_status = 0;    // 1 after a connect by device record; the health service's status after a check
};

// The kinds of busy event a client may register for (message 1009).
enum _teSEBoxBusyAsyncEventTypes : int32_t { SE_BOX_BUSY_EVENTS_OFF = 0, SE_BOX_BUSY_EVENTS_ON = 1 };

class ISE_TBDevice : public virtual ISE_SMPropSet {
 public:
  // Sets the listener that gets notice 1300 (no reference held), clears the mask and discards every
  // queued event. Any thread. 0x30000.
  virtual SE::SE_Result SE_SetNotify(ISE_SMNotify* listener) = 0;
  // Keeps the analytics field set (a reference) and hands it to the path selector; null is ignored.
  virtual void SE_SetStatsInterface(ISE_LogAnalytics* analytics) = 0;
  // The path selector's record of the connect's outcome with result: what it answers (0x80030000 without
  // a selector).
  virtual SE::SE_Result SE_LogCpsData(SE::SE_Result result) = 0;
  // The event mask, cleared by the read. Any thread.
  virtual uint32_t SE_GetEventMask() = 0;
  // Hands the oldest queued event to the caller (one reference): 0x30000; 0x80030000 when the queue is
  // empty. Any thread.
  virtual SE::SE_Result SE_GetEvent(ISE_SMPropSet** out) = 0;
  // Opens the session (TBIL/Session/TBDevice.h) with listener; the open request is handed out in out with
  // one reference when out is given. Any thread; waits at most 2000 ms for the clean-up of a previous
  // session. The result of submitting.
  virtual SE::SE_Result SE_Open(ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Closes the session within ms (0: 7000 ms; 0xFFFFFFFF: no limit) with listener; the close request is
  // handed out in out with one reference when out is given. Nothing happens without a configuration when
  // neither listener nor out is given. Any thread.
  virtual SE::SE_Result SE_Close(uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // The configuration's load, respectively save, of the group mask (TBIL/Session/TBConfig.h) with
  // listener; the request is handed out in out with one reference when out is given. 0x30000 when it was
  // submitted; 0x80030000 (nothing made) without a configuration.
  virtual SE::SE_Result SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  virtual SE::SE_Result SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Sends the session's user name and password (properties 206, 207) as the new credentials (147).
  virtual SE::SE_Result SE_ChangeSessionCredentials(ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // The player's client capabilities (166): non-zero values replace the library's; sent only while a
  // stream runs on a session with a session id. 0x30000.
  virtual SE::SE_Result SE_UpdateClientCaps(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                            uint32_t remoteFrameRate, ISE_SMNotify* listener,
                                            ISE_SMRequest** out) = 0;
  // Sends what changed of the client capabilities while a stream runs; out receives the request, or null
  // when nothing changed. 0x30000.
  virtual SE::SE_Result SE_ApplyClientCaps(ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  virtual uint8_t SE_IsMarigold30Supported() = 0;
  // Registers for the device's busy events (1009): 0x30000; 0x80030000 when the device does not list 1009.
  virtual SE::SE_Result SE_RegisterForBoxBusyAsyncEvents(const _teSEBoxBusyAsyncEventTypes& type,
                                                         ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Restarts the registered stream session with mode: 0x30000; 0x80030000 without one.
  virtual SE::SE_Result SE_RestartStream(uint32_t mode, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Whether the device is on the local network.
  virtual uint8_t IsLocal() = 0;
  virtual void SE_GetLastBoxProperties(_tsLastBoxProp_& out) = 0;
  // The smallest video bit rate of the current live-streaming resolution: 0x30000; 0x80030000 without.
  virtual SE::SE_Result SE_GetMinPossibleVideoBitRate(uint32_t& out) = 0;
  // Sends a private message (1002) while the session is open and the device lists 1002; nothing
  // otherwise (out untouched). 0x30000, or 0x80030000 when nothing was sent.
  virtual SE::SE_Result SE_SendPvtMessage(ISE_SMPropSet* message, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Starts the lookup of the device's record by finder id: the path selector's answer.
  virtual SE::SE_Result InitWanDiscovery(ISE_SMData* finderId) = 0;
  // Asks the health service about the device of the session's finder id (status word of the last-box
  // record). 0x30000, or 0x80030000 when no check was started.
  virtual SE::SE_Result InitHealthCheckRequest() = 0;
  // Sets the device's internal infrared status (1015): 0x30000; 0x80030000 when the device does not list
  // 1015.
  virtual SE::SE_Result SE_SetInternalIrStatus(uint8_t status, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;

 protected:
  ~ISE_TBDevice() override = default;
};
