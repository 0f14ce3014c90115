// What the device session asks of the connection path selector: a connected TCP connection to the device
// (control role) or along the winning path (stream role), and what the selector knows about that path.
//
// The session fills _tsTBPathParams before every connect and calls SE_Connect; the outcome comes back to
// the listener as notices on the execution context (TBIL/TBILResults.h, SE_TBMsg):
//   1400 sender the selector, data the error: the connect failed, or the control connection failed later
//   1402 sender the selector, data the connection (ISE_TB_Conn): connected
//   1403 sender the selector, data the close reason or none: the connection was closed
//   1404, 1405 (control) and 1404, 1407 (stream): passed on as the connection gave them, sender the
//        connection
//   1450 sender the selector: the modes of a LAN or WAN path are being tried
//
// CSE_TBDirectPaths (TBIL/Session/DirectPaths.h) reaches a device by its address and port (direct and LAN
// paths). The session makes one selector at construction with SE_CreatePathSelector, which a test may
// replace before the first open with SE_SetPathSelector.
//
// Threads: every operation is called, and every notice delivered, on the device library's execution
// context.
#pragma once

#include <cstdint>

#include "SM/Data.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

class ISE_LogAnalytics;
class ISE_TBIL;

// Path kinds of a connect (the session sets exactly one).
namespace SE_TBPathFlag {
constexpr uint32_t Direct = 1;
constexpr uint32_t Lan = 2;
constexpr uint32_t Wan = 4;
}  // namespace SE_TBPathFlag

// Connection types of a winning path (SE_GetCurrConnType).
namespace SE_TBConnType {
constexpr int32_t None = 0;
constexpr int32_t Tcp = 1;
constexpr int32_t Relay = 4;
}  // namespace SE_TBConnType

// The arguments of one connect, as the session fills them.
struct _tsTBPathParams {
  uint32_t m_flags = 0;            // SE_TBPathFlag
  uint8_t m_finderId[16] = {};
  uint32_t m_finderIdLength = 0;   // 16, or 0 without a finder id
  CSE_UAL_Desc16 m_deviceAddress;  // dotted IPv4
  uint16_t m_devicePort = 0;
  int16_t m_deviceUdpPort = 0;
  uint8_t m_capBit5 = 0;           // capability bit 5 (value 32) of device property 210
  uint8_t m_capBit4 = 0;           // capability bit 4 (value 16) of device property 210
  uint8_t m_userList = 0;          // the user gave his own order of modes
  CSE_UAL_Desc16 m_userModes;      // mode names separated by commas
  CSE_UAL_Desc8 m_extra;           // copied, never read
};

class ISE_TBPathSelector : public virtual ISE_BaseEx {
 public:
  // Starts a control connect (stream 0) or a stream connect along the winner (stream 1) for listener.
  // Null when it has started (the outcome comes as notices), or the error (the caller owns it).
  virtual ISE_SMError* SE_Connect(uint8_t stream, const _tsTBPathParams* params, ISE_SMNotify* listener) = 0;
  // Tries the winner's alternate way in: null when it did; else the error (the caller owns it).
  virtual ISE_SMError* SE_NextConnect() = 0;
  // Answers {110, 0x80030065}: no reconnection is made (the caller owns the error).
  virtual ISE_SMError* SE_Reconnect(uint8_t flag) = 0;
  // Closes the control connection (role 1) or the stream connection (role 0) with reason: 0x30000, or
  // 0x80030064 without one.
  virtual SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) = 0;
  // No further attempts until the next control connect; connections already made stay open.
  virtual void SE_Stop() = 0;
  // Forgets the listeners and closes what is open; the owner calls it before it drops its reference.
  virtual void UnInitialize() = 0;
  // The bit-rate limit of the winning path (500 without a relay's own).
  virtual uint32_t SE_GetMaxBitRate() = 0;
  // The winner's type (SE_TBConnType, 0 while none): 0x30000.
  virtual SE::SE_Result SE_GetCurrConnType(int32_t& type) = 0;
  // The name of the network adapter the control connection uses; nothing without one.
  virtual void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) = 0;
  // True when the winner is a relay reached on the relay instance's shared port.
  virtual bool IsRISharedPortUsed() = 0;
  // With a relay winner its client id and the answer; otherwise 0x30000 and id unchanged.
  virtual SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8& id) = 0;
  // With a relay winner its address and the answer; otherwise 0x30000 and address unchanged.
  virtual SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address) = 0;
  // With a relay winner its address and port; otherwise 0x80030064.
  virtual SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address, uint32_t& port) = 0;
  // Keeps the analytics field set (a reference); null is ignored.
  virtual void SE_SetLogInterface(ISE_LogAnalytics* analytics) = 0;
  // Writes the connect's outcome to the field set.
  virtual void LogCPSStats(SE::SE_Result result) = 0;
  // Starts the lookup of the device's record by its finder id: the start's result.
  virtual SE::SE_Result InitiateVornexRequest(ISE_SMData* finderId) = 0;
  // The lookup record with a reference for the caller, or null.
  virtual ISE_SMPropSet* SE_GetLookupRecord() = 0;

 protected:
  ~ISE_TBPathSelector() override = default;
};

// The session's path selector: a new one for the device interface device on context, reporting to no one
// until a connect; one reference for the caller, or null.
ISE_TBPathSelector* SE_CreatePathSelector(ISE_SMExecContext* context, ISE_TBIL* device, ISE_SMPropSet* deviceProps);
