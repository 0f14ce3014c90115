// CSE_TBDirectPaths: the path selector of a session that reaches its device by address and port (the
// direct and LAN paths; TBIL/Session/PathSelector.h).
//
// A control connect opens one TCP connection (TBIL/TBConn.h) to the arguments' address and port; a stream
// connect opens one more along the same path. The selector is the listener of both connections and turns
// what they report into the selector's notices: 1400, 1402 and 1403 with itself as sender, 1404, 1405 and
// 1407 passed on unchanged. A notice from a connection the selector no longer holds (a new control connect
// replaced it) is dropped, so a late closing of an old connection never reaches a new session. A WAN
// connect (by finder id) needs the lookup service, which this selector does not reach: it fails with
// {110, 0x80030064}.
//
// Threads: the device library's execution context, except SE_GetCurrConnType and SE_GetNwTypeUsed, which
// any thread may call. Ownership: the selector holds its connections
// and the stream listener; the control listener is borrowed (its owner, the session, calls UnInitialize
// before it goes).
#pragma once

#include <atomic>
#include <mutex>

#include "TBIL/Session/PathSelector.h"
#include "TBIL/TBConn.h"

class CSE_TBDirectPaths final : public ISE_TBPathSelector, public ISE_SMNotify {
 public:
  // One reference for the caller, or null.
  static CSE_TBDirectPaths* SE_Create(ISE_SMExecContext* context, ISE_TBIL* device);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result OnNotify(SParams& params) override;

  ISE_SMError* SE_Connect(uint8_t stream, const _tsTBPathParams* params, ISE_SMNotify* listener) override;
  ISE_SMError* SE_NextConnect() override;
  ISE_SMError* SE_Reconnect(uint8_t flag) override;
  SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) override;
  void SE_Stop() override { m_stopped = true; }
  void UnInitialize() override;
  uint32_t SE_GetMaxBitRate() override { return 500; }
  SE::SE_Result SE_GetCurrConnType(int32_t& type) override;
  void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) override;
  bool IsRISharedPortUsed() override { return false; }
  SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8&) override;
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8&) override;
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8&, uint32_t&) override;
  void SE_SetLogInterface(ISE_LogAnalytics*) override {}
  void LogCPSStats(SE::SE_Result) override {}
  SE::SE_Result InitiateVornexRequest(ISE_SMData*) override;
  ISE_SMPropSet* SE_GetLookupRecord() override { return nullptr; }

 private:
  CSE_TBDirectPaths(ISE_SMExecContext* context, ISE_TBIL* device);
  ~CSE_TBDirectPaths() override;
  // Opens a connection of kind to the stored address and port: null, or the error.
  ISE_SMError* Open(uint8_t kind, SE_Ref<CSE_TBConn_TCP>& slot);
  void Notify(ISE_SMNotify* listener, SParams& p);

  SE_Ref<ISE_SMExecContext> m_context;
  SE_Ref<ISE_TBIL> m_device;
  CSE_UAL_Desc16 m_address;
  uint16_t m_port = 0;
  bool m_stopped = false;
  std::atomic<bool> m_connected{false};  // the control connection is (or was) up: the path has a winner
  std::mutex m_infoLock;                 // m_adapter, read from any thread
  CSE_UAL_Desc8 m_adapter;               // the network adapter of the control connection
  // Borrowed; read and cleared under m_listenerLock, and taken for a call only while its owner lives
  // (TryAddRef), since the owner may be ending on another thread.
  std::mutex m_listenerLock;
  ISE_SMNotify* m_controlListener = nullptr;
  SE_Ref<ISE_SMNotify> m_streamListener;
  SE_Ref<CSE_TBConn_TCP> m_control;
  SE_Ref<CSE_TBConn_TCP> m_stream;
};
