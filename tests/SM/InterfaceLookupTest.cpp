// The runtime's objects answer SE_GetOtherInterface from their interface tables exactly as the object model
// states: every id the engine uses is asked for on a real object of each class.
#include <gtest/gtest.h>

#include "Base/PlayerResults.h"
#include "Json/KeyValuePropSet.h"
#include "Json/KeyValueSet.h"
#include "SM/BoxProps.h"
#include "SM/Error.h"
#include "SM/InterfaceProbe.h"
#include "SM/PropSet.h"
#include "UAL/Data.h"
#include "UAL/UALResults.h"

namespace {

using SE_UAL::SE_UAL_BAD_ARG;
using SE_UAL::SE_UAL_FAIL;
using SE_UAL::SE_UAL_OK;

// Creates one real object per class, then runs each through ProbeInterfaces with the answers its
// class should give. Adopt takes over the reference a create call hands out, and the Out() calls
// fill their holders directly, so every object outlives the raw pointers kept in the table.
TEST(InterfaceLookup, RuntimeObjectsAnswerTheirTables) {
  auto propSet = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  auto error = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(7, SE::SE_Code(0x80030000)));
  SE_Ref<ISE_SMData> data;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), SE_UAL_OK);
  SE_Ref<ISE_KeyValueSet> kvs;
  ASSERT_EQ(ISE_KeyValueSet::GetInstance(kvs.Out(), 0), SE_UAL_OK);
  auto kvProps = SE_Ref<CSE_KeyValuePropSet>::Adopt(CSE_KeyValuePropSet::GetInstance());
  auto boxProps = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  ASSERT_TRUE(propSet && error && kvProps && boxProps);

  // The answers are listed as the offered views, then the codes for success, an unknown id and a
  // null out pointer; a trailing true means an unknown id must also null the out pointer.
  struct Case {
    const char* name;
    ISE_BaseEx* object;
    SInterfaceAnswers answers;
  };
  // Views are stored as void*, so each is cast to its interface first to keep the sub-object
  // address the look-up must return. The two key-value classes do not list BaseEx, so asking them
  // for it must give SE_UAL_BAD_ARG and a null pointer.
  const Case cases[] = {
      {"property set", static_cast<ISE_SMPropSet*>(propSet.Get()),
       {{{SE_IID::BaseEx, static_cast<ISE_BaseEx*>(propSet.Get())},
         {SE_IID::SMPropSet, static_cast<ISE_SMPropSet*>(propSet.Get())}},
        SE_UAL_OK, SE_UAL_BAD_ARG, SE_UAL_BAD_ARG}},
      {"error", static_cast<ISE_SMError*>(error.Get()),
       {{{SE_IID::BaseEx, static_cast<ISE_BaseEx*>(error.Get())},
         {SE_IID::SMError, static_cast<ISE_SMError*>(error.Get())}},
        SE_UAL_OK, SE_UAL_FAIL, SE_UAL_FAIL}},
      {"data", data.Get(),
       {{{SE_IID::BaseEx, static_cast<ISE_BaseEx*>(data.Get())}, {SE_IID::SMData, data.Get()}},
        SE_UAL_OK, SE_UAL_FAIL, SE_UAL_FAIL}},
      {"key-value set", kvs.Get(),
       {{{SE_IID::KeyValueSet, kvs.Get()}}, SE_UAL_OK, SE_UAL_BAD_ARG, SE_UAL_FAIL, true}},
      {"key-value property set", static_cast<ISE_KeyValueSet*>(kvProps.Get()),
       {{{SE_IID::KeyValueSet, static_cast<ISE_KeyValueSet*>(kvProps.Get())},
         {SE_IID::KeyValuePropSet, kvProps.Get()}},
        SE_UAL_OK, SE_UAL_BAD_ARG, SE_UAL_FAIL, true}},
      {"device record", static_cast<ISE_SMPropSet*>(boxProps.Get()),
       {{{SE_IID::BaseEx, static_cast<ISE_BaseEx*>(boxProps.Get())},
         {SE_IID::SMPropSet, static_cast<ISE_SMPropSet*>(boxProps.Get())}},
        SE::SE_PLAYER_OK, SE::SE_PLAYER_FAIL, SE::SE_PLAYER_FAIL}},
  };
  // A fatal check inside ProbeInterfaces only leaves that helper, so the remaining classes are
  // still probed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeInterfaces(c.object, c.answers);
  }
}

}  // namespace
