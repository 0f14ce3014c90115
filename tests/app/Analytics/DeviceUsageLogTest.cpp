// The analytics recorder's usage log naming the current device, with the view manager as its source (the
// account's device list under the event lock, the directory's last connected row): each event, timed event
// and error goes to the analytics client, with the finder id's text when the last device has one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Analytics/NUIDeviceUsageLog.h"
#include "SM/BoxProps.h"
#include "UAL/Data.h"
#include "app/ViewManager/EventFixture.h"
#include "platform/ui/Analytics.h"

namespace NUI_Test {
namespace {

// A finder id's text: 32 lower-case hexadecimal digits for 16 bytes, none for any other length or no data.
TEST(DeviceUsageLogTextTest, FinderIdText) {
  struct Case {
    size_t length;
    std::optional<std::string> text;
  } cases[] = {{15, std::nullopt}, {16, "00112233445566778899aabbccddeeff"}, {17, std::nullopt}, {0, std::nullopt}};
  const uint8_t bytes[17] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x12};
  for (const Case& c : cases) {
    ISE_SMData* raw = nullptr;
    ASSERT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&raw)));
    SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
    if (c.length) data->SE_SetData(bytes, static_cast<uint32_t>(c.length));
    EXPECT_EQ(NUIDeviceUsageLog::convertFIDBinaryDataToObjCString(data.Get()), c.text) << c.length;
  }
  EXPECT_EQ(NUIDeviceUsageLog::convertFIDBinaryDataToObjCString(nullptr), std::nullopt);
}

class DeviceUsageLogTest : public EventTest {
 protected:
  NUIDeviceUsageLog& Log() { return *vm->analyticsRecorder()->deviceUsageLog(); }
};

TEST_F(DeviceUsageLogTest, UsageEventsWithoutAKnownDeviceCarryNoFinderId) {
  PL::AnalyticsClient::Clear();
  EXPECT_EQ(Log().getCurrBoxFinderId(), std::nullopt);
  Log().logWrenEventWithFIDAndMsg("Event A");
  Log().startTimedWrenEvent("Event B");
  Log().endTimedWrenEvent("Event B");
  Log().logWrenErrorWithFIDAndErr("Error C", "Exception C");
  const auto calls = PL::AnalyticsClient::Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, "LogEvent");
  EXPECT_EQ(calls[0].name, "Event A");
  EXPECT_TRUE(calls[0].parameters.empty());
  EXPECT_EQ(calls[1].name, "Event B");
  EXPECT_TRUE(calls[1].parameters.empty());
  EXPECT_TRUE(calls[1].flag);
  EXPECT_EQ(calls[2].method, "EndTimedEvent");
  EXPECT_EQ(calls[3].method, "LogError");
  EXPECT_EQ(calls[3].name, "Error C");
  EXPECT_EQ(calls[3].message, "");
  EXPECT_EQ(calls[3].exception, "Exception C");
}

// The usage events name the last device by its finder id's text: the 32 lower-case hexadecimal digits of the
// account entry's 16 bytes (the engine makes every finder id of 16 bytes: the account service's 32 digits,
// the discovery reply's 16 bytes), none without a finder id or for data of any other length.
TEST_F(DeviceUsageLogTest, UsageEventsOfTheLastDeviceCarryItsFinderIdText) {
  const uint8_t bytes[17] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x12};
  struct Case {
    const char* name;
    std::optional<uint32_t> length;  // the entry's finder id (none: the entry has none)
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"16 bytes", 16u, "00112233445566778899aabbccddeeff"},
      {"no finder id", std::nullopt, std::nullopt},
      {"15 bytes", 15u, std::nullopt},
      {"17 bytes", 17u, std::nullopt},
      {"empty", 0u, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<CBoxList> list = NewBoxList();
    SE_Ref<CTBProps> entry = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
    entry->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(static_cast<uint32_t>(100)), 1);
    if (c.length) {
      ISE_SMData* raw = nullptr;
      ASSERT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&raw)));
      SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
      if (*c.length) data->SE_SetData(bytes, *c.length);
      entry->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(data.Get()));
    }
    ASSERT_EQ(list->InsertBox(0, entry.Get()), static_cast<SE::SE_Result>(0x70000));
    vm->mHandles.mTACDirectoryList = SE_Ref<SE::ISE_TB_BoxListEnum>(list.Get());
    EXPECT_EQ(Log().getCurrBoxFinderId(), c.text);
    PL::AnalyticsClient::Clear();
    Log().logWrenEventWithFIDAndMsg("Event A");
    const auto calls = PL::AnalyticsClient::Calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto fid = calls[0].parameters.find("FID");
    EXPECT_EQ(fid == calls[0].parameters.end() ? std::nullopt : std::optional<std::string>(fid->second), c.text);
  }
  vm->mHandles.mTACDirectoryList.Reset();
}

}  // namespace
}  // namespace NUI_Test
