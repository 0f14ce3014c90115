// A favourite list of real channel entries for the streaming tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"

namespace NUI_Test {

// A favourite list (id 7) of real channel entries, numbered as given (call signs "C" + number).
inline SE_Ref<SE::ISE_TACChannelList> Favorites(const std::vector<std::string>& numbers) {
  auto header = SE_TACTest::Json(R"({"favouriteListId":7})");
  auto list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, header.Get(), SE::kFavListPropIdRows));
  for (const std::string& n : numbers) {
    auto kv = SE_TACTest::Json(R"({"stationNumber":")" + n + R"(","callSign":"C)" + n + R"("})");
    TACPropset* channel = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
    EXPECT_EQ(list->AddChannel(*channel, 0), SE::SE_TAC_OK);
  }
  return SE_Ref<SE::ISE_TACChannelList>(list.Get());
}

}  // namespace NUI_Test
