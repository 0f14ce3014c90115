// The device layer's records answer SE_GetOtherInterface from their interface tables exactly as the object
// model states: every id the engine uses is asked for on a real record of each class.
#include <gtest/gtest.h>

#include "Base/SMResults.h"
#include "SM/InterfaceProbe.h"
#include "TBIL/CPS/QueryRelay.h"
#include "TBIL/CPS/QuerySRS.h"
#include "TBIL/Health/HealthCheck.h"
#include "TBIL/Session/TBEncodeParams.h"
#include "TBIL/TBILResults.h"

namespace {

// Builds one real instance per class and runs the same probe over all four, so a class differs
// from the others only in its row of expected answers.
TEST(InterfaceLookup, DeviceRecordsAnswerTheirTables) {
  auto srs = SE_Ref<CSE_TBSRSDeviceInfo>::Adopt(CSE_TBSRSDeviceInfo::SE_CreateInstance());
  auto relay = SE_Ref<CSE_TBRelayDeviceInfo>::Adopt(CSE_TBRelayDeviceInfo::SE_CreateInstance());
  auto health = SE_Ref<CSE_TBHealthCheckInfo>::Adopt(CSE_TBHealthCheckInfo::SE_CreateInstance());
  auto encode = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
  // A record that could not be created ends the test here, before its null pointer gets into the
  // table as an object to probe.
  ASSERT_TRUE(srs && relay && health && encode);

  // The rows hold plain pointers, so the four references above must outlive the table.
  struct Case {
    const char* name;
    ISE_BaseEx* object;
    SInterfaceAnswers answers;
  };
  // Each id is paired with the exact pointer expected for it, cast to that interface because a
  // base class can sit at another address within the object. The health record lists only its own
  // id, and only the encode parameters list BaseEx.
  const Case cases[] = {
      {"lookup-service record", srs.Get(),
       {{{SE_IID::SMPropSet, static_cast<ISE_SMPropSet*>(srs.Get())}, {SE_IID::TBSRSDeviceInfo, srs.Get()}},
        SE::SE_SM_OK, SE::SE_TB_CPS_FAIL, SE::SE_TB_CPS_FAIL}},
      {"relay record", relay.Get(),
       {{{SE_IID::SMPropSet, static_cast<ISE_SMPropSet*>(relay.Get())}, {SE_IID::TBRelayDeviceInfo, relay.Get()}},
        SE::SE_SM_OK, SE::SE_TB_CPS_FAIL, SE::SE_TB_CPS_FAIL}},
      {"health record", health.Get(),
       {{{SE_IID::TBHealthCheckInfo, health.Get()}}, SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL}},
      {"encode parameters", static_cast<ISE_SMPropSet*>(encode.Get()),
       {{{SE_IID::BaseEx, static_cast<ISE_BaseEx*>(encode.Get())},
         {SE_IID::SMPropSet, static_cast<ISE_SMPropSet*>(encode.Get())}},
        SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeInterfaces(c.object, c.answers);
  }
}

}  // namespace
