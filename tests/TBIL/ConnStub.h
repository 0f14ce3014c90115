// A device connection with answers that do nothing: it is itself under ids 0 and 112 (as the real
// connection is), sends nothing and reports the send done (0x30000), takes no read, has no local address,
// connects at once (null), reports a close as queued (1) and binds to nothing. A connection double (a
// test's or a fuzz target's) derives from it and overrides what it watches or does.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Base/InterfaceTable.h"
#include "SM/Error.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_TBTest {

class ConnStub : public ISE_TB_Conn {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    static constexpr SE_InterfaceRow<ConnStub> kInterfaces[] = {SE_As<ISE_BaseEx>(SE_IID::BaseEx),
                                                                SE_As<ISE_TB_Conn>(SE_IID::TBConnTCP)};
    return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
  }
  SE::SE_Result SE_SendData(ISE_SMData*) override { return SE::SE_TB_OK; }
  void SE_RecvData(uint8_t*, int32_t, int32_t) override {}
  void SE_RecvData(ISE_SMData*, int32_t) override {}
  void SE_GetConnInfo(CSE_UAL_Desc8&, CSE_UAL_Desc8&) override {}
  void SE_SetConnInfo(const _tsConnInfoParams&) override {}
  ISE_SMError* SE_Connect(const CSE_UAL_Desc16&, uint32_t, const CSE_UAL_Desc16&) override { return nullptr; }
  int32_t SE_Close(ISE_SMError*) override { return 1; }
  void SE_Bind(ISE_TBConnListener*) override {}
};

}  // namespace SE_TBTest
