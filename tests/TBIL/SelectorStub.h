// A path selector that stays quiet: every connection has the path type in its member type (direct TCP unless
// a test sets another), connects and reconnects start at once (null), a close answers 0x30000, the outcomes
// handed back to it go nowhere, and it has no relay, lookup record or interface beyond its own. A selector
// double (a test's) derives from it and overrides what it watches or does.
#pragma once

#include <cstdint>

#include "TBIL/CPS/TBCPS.h"
#include "TBIL/TBILResults.h"

namespace SE_TBTest {

class SelectorStub : public ISE_TBCPS {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_CPS_FAIL; }
  void OnConnFailed(ISE_TB_Conn*, ISE_SMError*) override {}
  void OnConnected(ISE_TB_Conn*) override {}
  void OnConnClosed(ISE_TB_Conn*, ISE_SMError*) override {}
  void OnConnBytes(ISE_TB_Conn*, ISE_SMData*, uint32_t) override {}
  void OnConnPeerClosed(ISE_TB_Conn*, ISE_SMError*) override {}
  void OnConnRecvTimedOut(ISE_TB_Conn*, ISE_SMError*) override {}
  SE::SE_Result Initialize(const _tsCPSInitParams&) override { return SE::SE_TB_OK; }
  ISE_SMError* SE_Connect(uint8_t, const _tsCPSConnParams*, ISE_TBPathListener*) override { return nullptr; }
  ISE_SMError* SE_NextConnect() override { return nullptr; }
  ISE_SMError* SE_Reconnect(uint8_t) override { return nullptr; }
  SE::SE_Result SE_Close(uint8_t, ISE_SMError*) override { return SE::SE_TB_OK; }
  void SE_Stop() override {}
  void UnInitialize() override {}
  uint32_t SE_GetMaxBitRate() override { return 500; }
  SE::SE_Result SE_GetCurrConnType(int32_t& t) override {
    t = type;
    return SE::SE_TB_OK;
  }
  void SE_GetNwTypeUsed(CSE_UAL_Desc8&) override {}
  bool IsRISharedPortUsed() override { return false; }
  SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8&) override { return SE::SE_TB_CPS_FAIL; }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8&) override { return SE::SE_TB_CPS_FAIL; }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8&, uint32_t&) override { return SE::SE_TB_CPS_FAIL; }
  void SE_SetLogInterface(ISE_LogAnalytics*) override {}
  void LogCPSStats(SE::SE_Result) override {}
  SE::SE_Result InitiateVornexRequest(ISE_SMData*) override { return SE::SE_TB_CPS_FAIL; }
  ISE_SMPropSet* SE_GetLookupRecord() override { return nullptr; }
  int32_t SE_GetConnPathType(ISE_TB_Conn*) override { return type; }

  int32_t type = SE_CONN_TCP;
};

}  // namespace SE_TBTest
