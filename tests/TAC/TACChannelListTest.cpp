// Channel lists: ordered adds, removals, moves, the station-number sort, copies and the header.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TAC/TACChannelList.h"
#include "TAC/TACResults.h"
#include "TACTestSupport.h"

using SE_TACTest::Json;
using SE_TACTest::Prop;

namespace {

constexpr SE::SE_Result kOk = SE::SE_TAC_OK;
constexpr SE::SE_Result kFail = SE::SE_TAC_FAIL;

// A channel over JSON with favourite entry id 100 + n, position p (stored as "positionIndex" p - 1) and
// the given station number ("" for none).
ISE_SMPropSet* MakeChannel(int n, int p, const std::string& number = "") {
  // One number n supplies both the entry id and the call sign, so MakeChannel(4, 2) is entry 104
  // named "C4" at position 2. A position of 0 leaves the key out entirely, and property 506 then
  // fails to read.
  std::string json = "{\"favouriteStationId\":" + std::to_string(100 + n) + ",\"callSign\":\"C" + std::to_string(n) + "\"";
  if (p > 0) json += ",\"positionIndex\":" + std::to_string(p - 1);
  if (!number.empty()) json += ",\"stationNumber\":\"" + number + "\"";
  json += "}";
  auto kv = Json(json);
  // The caller owns the returned reference. Tests either hand it to a list with AddChannel or wrap
  // it with Adopt.
  return TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
}

SE_Ref<CSE_TACChannelList> NewList(const char* header = "{}") {
  auto kv = Json(header);
  return SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, kv.Get(), SE::kFavListPropIdRows));
}

// A list of channels 1..n at positions 1..n, appended in order.
SE_Ref<CSE_TACChannelList> ListOf(int n) {
  auto list = NewList();
  // The second argument 0 appends without placing by position: another test adds a channel at
  // position 5 to an empty list this way and succeeds, while an ordered add (1) past the end is
  // refused.
  for (int i = 1; i <= n; ++i) EXPECT_EQ(list->AddChannel(*MakeChannel(i, i), 0), kOk);
  return list;
}

// "C<n>@<position>" for each channel in list order.
std::string Order(CSE_TACChannelList* list) {
  uint32_t count = 0;
  EXPECT_EQ(list->GetCount(count), kOk);
  std::string out;
  for (uint32_t i = 0; i < count; ++i) {
    ISE_SMPropSet* c = nullptr;
    EXPECT_EQ(list->GetAt(i, &c), kOk);
    if (!c) continue;
    // Prop returns a two-character type prefix and the value, so substr(2) turns "a:C9" and "i:2"
    // into "C9@2". A missing position reads as "fail" and is shown as "-".
    std::string pos = Prop(c, 506);
    out += (out.empty() ? "" : " ") + Prop(c, 510).substr(2) + "@" + (pos == "fail" ? "-" : pos.substr(2));
    c->ReleaseRef();
  }
  return out;
}

}  // namespace

TEST(TACChannelList, OrderedAddRaisesTheFollowingPositions) {
  struct Case {
    const char* name;
    int position;
    std::string want;
    SE::SE_Result result;
  };
  // For position 2, C2 and C3 are raised from 2 and 3 to 3 and 4, then C9 takes the second place.
  // Position 6 leaves the printed list unchanged because 1 to 3 all lie below it.
  const std::vector<Case> cases = {
      {"into the middle", 2, "C1@1 C9@2 C2@3 C3@4", kOk},
      {"at the front", 1, "C9@1 C1@2 C2@3 C3@4", kOk},
      {"at the end", 4, "C1@1 C2@2 C3@3 C9@4", kOk},
      // Past the end: the positions were raised before the insertion refused it.
      {"past the end", 6, "C1@1 C2@2 C3@3", kFail},
      {"position 0", 0, "C1@1 C2@2 C3@3", kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = ListOf(3);
    ISE_SMPropSet* ch = MakeChannel(9, 0);
    // The property is one-based, unlike the JSON key. The "position 0" case sets nothing, so it
    // tests a channel with no position at all.
    if (c.position > 0) ch->SE_SetProperty(506, CSE_SMValue(int32_t{c.position}));
    SE::SE_Result r = list->AddChannel(*ch, 1);
    EXPECT_EQ(r, c.result);
    // A successful add takes over the caller's reference, so releasing here on success would drop
    // the one the list relies on.
    if (r < 0) ch->ReleaseRef();  // a refused channel stays the caller's
    EXPECT_EQ(Order(list.Get()), c.want);
  }
}

TEST(TACChannelList, RemovalClosesTheGap) {
  struct Case {
    uint32_t index;
    std::string want;
  };
  // Removing index 0 lowers C2 from 2 to 1 and C3 from 3 to 2. Index 3 is one past the end and
  // must change nothing.
  for (const Case& c : {Case{0, "C2@1 C3@2"}, Case{1, "C1@1 C3@2"}, Case{2, "C1@1 C2@2"}, Case{3, "C1@1 C2@2 C3@3"}}) {
    SCOPED_TRACE(c.index);
    auto list = ListOf(3);
    list->RemoveChannel(c.index);
    EXPECT_EQ(Order(list.Get()), c.want);
  }
  // A channel without a position lowers every remaining position.
  auto list = NewList();
  list->AddChannel(*MakeChannel(1, 0), 0);
  list->AddChannel(*MakeChannel(2, 2), 0);
  list->AddChannel(*MakeChannel(3, 3), 0);
  list->RemoveChannel(0);
  EXPECT_EQ(Order(list.Get()), "C2@1 C3@2");
}

TEST(TACChannelList, ReorderMovesUpDownAndInPlace) {
  struct Case {
    const char* name;
    int entry;  // favourite entry of the moved channel (100 + n)
    int to;     // its new position
    std::string want;
  };
  // Only the channels between the old and new places shift, by one. Moving C2 down to 4 lowers C3
  // to 2 and C4 to 3, and moving C4 up to 2 raises C2 to 3 and C3 to 4.
  const std::vector<Case> cases = {
      {"up", 4, 2, "C1@1 C4@2 C2@3 C3@4 C5@5"},
      {"down", 2, 4, "C1@1 C3@2 C4@3 C2@4 C5@5"},
      {"to the front", 5, 1, "C5@1 C1@2 C2@3 C3@4 C4@5"},
      {"to the end", 1, 5, "C2@1 C3@2 C4@3 C5@4 C1@5"},
      {"in place", 3, 3, "C1@1 C2@2 C3@3 C4@4 C5@5"},
      {"no such entry", 9, 2, "C1@1 C2@2 C3@3 C4@4 C5@5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = ListOf(5);
    // This set is a separate object, not the one in the list. It names the channel by its entry id
    // and carries the target position, and the test keeps ownership, hence Adopt.
    auto moved = SE_Ref<ISE_SMPropSet>::Adopt(MakeChannel(c.entry, c.to));
    list->Reorder(*moved);
    EXPECT_EQ(Order(list.Get()), c.want);
  }
  // A moved set without a favourite entry id moves nothing.
  auto list = ListOf(3);
  auto bare = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, Json(R"({"callSign":"X"})").Get(), 8));
  EXPECT_EQ(list->Reorder(*bare), kFail);
  EXPECT_EQ(Order(list.Get()), "C1@1 C2@2 C3@3");
}

TEST(TACChannelList, StationSortComparesMajorsThenMinorsAsNumbers) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    std::string want;
  };
  // "5" comes before "5.2" because a missing minor counts as -1, and "5.2" comes before "5.10"
  // because 2 is less than 10, although text order would say otherwise. With "", "9", "4", the
  // unnumbered C1 keeps its place while the other two swap.
  const std::vector<Case> cases = {
      {"minor numbers", {"7", "5.2", "5.10", "5"}, "C4 C2 C3 C1"},
      {"ties keep their order", {"3", "2", "3", "2"}, "C2 C4 C1 C3"},
      {"empty candidate stays", {"", "9", "4"}, "C1 C3 C2"},
      {"one channel", {"8"}, "C1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = NewList();
    for (size_t i = 0; i < c.numbers.size(); ++i)
      list->AddChannel(*MakeChannel(static_cast<int>(i) + 1, static_cast<int>(i) + 1, c.numbers[i]), 0);
    EXPECT_EQ(list->ReorderByStationNumber(), kOk);
    std::string order = Order(list.Get()), names;
    // Positions are not rewritten by the sort; compare the names only.
    for (size_t p = 0; p < order.size(); ++p) {
      // The inner loop stops on the space after the position and the outer increment then skips
      // it, so the separator is added by hand. "C4@4 C2@2" becomes "C4 C2" with no trailing space.
      if (order[p] == '@') {
        while (p < order.size() && order[p] != ' ') ++p;
        if (p < order.size()) names += ' ';
      } else {
        names += order[p];
      }
    }
    EXPECT_EQ(names, c.want);
  }
  // Sorting an empty list is a failure, whereas a single channel sorts successfully.
  EXPECT_EQ(NewList()->ReorderByStationNumber(), kFail);
}

TEST(TACChannelList, StationNumberPieces) {
  auto list = NewList();
  struct Case {
    std::string number;
    uint8_t found;
    int32_t major, minor;
  };
  // "x.3" still counts as found: the unreadable major becomes 0 and the minor is 3.
  for (const Case& c : {Case{"5.2", 1, 5, 2}, Case{"12", 1, 12, -1}, Case{"x.3", 1, 0, 3}, Case{"", 0, -1, -1}}) {
    SCOPED_TRACE(c.number);
    auto ch = SE_Ref<ISE_SMPropSet>::Adopt(MakeChannel(1, 1, c.number));
    // Both start at -1, which is also the expected value for a missing piece.
    int32_t major = -1, minor = -1;
    EXPECT_EQ(list->GetStationNumber(*ch, major, minor), c.found);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
}

TEST(TACChannelList, GetAtBoundsHeaderAndCopies) {
  auto list = NewList(R"({"favouriteListId":"42","favouriteListName":"Mine"})");
  // The id is given as text in the JSON but reads back as an integer.
  EXPECT_EQ(Prop(list.Get(), 501), "i:42");
  EXPECT_EQ(Prop(list.Get(), 502), "a:Mine");
  EXPECT_EQ(list->SE_SetProperty(501, CSE_SMValue(int32_t{1})), kFail);
  int32_t id = 0;
  EXPECT_EQ(list->SE_EnumProperties(0, id), kFail);

  ISE_SMPropSet* ch = nullptr;
  EXPECT_EQ(list->GetAt(0, &ch), SE::SE_TAC_BAD_INDEX);
  EXPECT_EQ(ch, nullptr);
  auto kv = Json(R"({"positionIndex":4,"callSign":"K","stationNumber":"2.1","favouriteStationId":3})");
  ISE_SMPropSet* json = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), 8);
  // The list takes over the reference here. The raw pointer json stays usable below because the
  // list lives until the end of the test.
  ASSERT_EQ(list->AddChannel(*json, 0), kOk);
  EXPECT_EQ(list->GetAt(1, &ch), SE::SE_TAC_BAD_INDEX);
  // A null output pointer gives the same code as a bad index, even though index 0 is valid by now.
  EXPECT_EQ(list->GetAt(0, nullptr), SE::SE_TAC_BAD_INDEX);

  ISE_SMPropSet* copy = nullptr;
  // This call reports 1 for success and 0 for failure instead of an SE_Result.
  ASSERT_EQ(SE::ISE_TACChannelList::CreateCopyChannel(json, &copy), 1);
  auto held = SE_Ref<ISE_SMPropSet>::Adopt(copy);
  void* out = nullptr;
  EXPECT_LT(copy->SE_GetOtherInterface(7, &out), 0);  // a plain set, not an account set
  EXPECT_EQ(Prop(copy, 506), "i:5");
  EXPECT_EQ(Prop(copy, 510), "a:K");
  EXPECT_EQ(Prop(copy, 505), "a:2.1");
  EXPECT_EQ(Prop(copy, 507), "i:3");
  EXPECT_EQ(Prop(copy, 508), "fail");  // only what the channel has
  EXPECT_EQ(SE::ISE_TACChannelList::CreateCopyChannel(nullptr, &copy), 0);
  EXPECT_EQ(SE::ISE_TACChannelList::CreateCopyChannel(json, nullptr), 0);
}

// Adds, removals, reads and sorts from several threads at once (bounded counts).
TEST(TACChannelList, ConcurrentUseKeepsTheListWhole) {
  auto list = ListOf(20);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) list->AddChannel(*MakeChannel(50 + i, 0, std::to_string(i % 7)), 0);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 15; ++i) list->RemoveChannel(0);  // fewer than the first 20: each one hits
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) list->ReorderByStationNumber();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      ISE_SMPropSet* c = nullptr;
      // The remover can shrink the list to as few as 5 channels, so indexes 5 to 9 may be out of
      // range at times and a failed read is not an error. The reference from GetAt keeps the
      // channel alive if another thread removes it meanwhile.
      if (list->GetAt(static_cast<uint32_t>(i % 10), &c) == kOk) {
        Prop(c, 505);
        c->ReleaseRef();
      }
    }
  });
  // Joining first makes the count final and ends every use of the captured list.
  for (auto& t : threads) t.join();
  uint32_t count = 0;
  EXPECT_EQ(list->GetCount(count), kOk);
  EXPECT_EQ(count, 20u + 200u - 15u);
}
