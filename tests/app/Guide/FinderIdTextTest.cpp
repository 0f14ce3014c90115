// The one text of a device's finder id that the guide's record, the directory's rows, the usage events and
// the feedback record all use: the 32 lower-case hexadecimal digits of exactly 16 bytes, none for any other
// data.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Base/Base.h"
#include "Guide/NUIEPGRecords.h"
#include "UAL/Data.h"

namespace UI_Test {
namespace {

TEST(FinderIdTextTest, SixteenBytesAndNothingElse) {
  const uint8_t bytes[17] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x12};
  const uint8_t extremes[16] = {0xff, 0x00, 0x0f, 0xf0, 0x01, 0x10, 0x9a, 0xa9,
                                0xff, 0x00, 0x0f, 0xf0, 0x01, 0x10, 0x9a, 0xa9};
  struct Case {
    const char* name;
    const uint8_t* data;  // null: no data object at all
    uint32_t length;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"15 bytes", bytes, 15, std::nullopt},
      {"16 bytes", bytes, 16, "00112233445566778899aabbccddeeff"},
      {"16 bytes, every digit's edge", extremes, 16, "ff000ff001109aa9ff000ff001109aa9"},
      {"17 bytes", bytes, 17, std::nullopt},
      {"empty", bytes, 0, std::nullopt},
      {"null", nullptr, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<ISE_SMData> data;
    if (c.data) {
      ISE_SMData* raw = nullptr;
      ASSERT_TRUE(SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&raw)));
      data = SE_Ref<ISE_SMData>::Adopt(raw);
      if (c.length) ASSERT_EQ(data->SE_SetData(c.data, c.length), 1);
    }
    EXPECT_EQ(UIFinderIdText(data.Get()), c.text);
  }
}

}  // namespace
}  // namespace UI_Test
