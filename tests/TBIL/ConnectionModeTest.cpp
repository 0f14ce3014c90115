// Connection modes and mode lists: property kinds, what a list keeps, taking modes in order, sorting by
// priority and the user's own order of modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/SMResults.h"
#include "TBIL/CPS/ConnectionMode.h"

namespace {

namespace P = SE_ConnModeProp;

// The caller gets the mode's first reference. AddConnMode takes that reference over, which is why
// the tests can pass the result straight in and release nothing.
CSE_TBConnectionMode* Mode(int32_t type, int32_t priority, const char* name = "m") {
  return CSE_TBConnectionMode::SE_CreateInstance(type, CSE_UAL_Desc16(name), 4, priority, 500);
}

// A failed read is recorded but does not stop the caller, which then goes on with whatever the
// value holds. Unsigned values such as the elapsed time come back through the same cast.
int32_t Int(CSE_TBConnectionMode* m, int32_t id) {
  CSE_SMValue v;
  EXPECT_EQ(m->SE_GetProperty(id, v), SE::SE_SM_OK);
  return static_cast<int32_t>(v);
}

std::string Name(CSE_TBConnectionMode* m) {
  CSE_SMValue v;
  EXPECT_EQ(m->SE_GetProperty(P::Name, v), SE::SE_SM_OK);
  const CSE_UAL_Desc16* w = v;
  CSE_UAL_Desc8 out("");
  // A null text leaves the result empty, so a mode without a name compares as "" instead of being
  // dereferenced.
  if (w) SE_ConvertDesc16ToDescr8(*w, out);
  return out.Data() ? out.Data() : "";
}

// (type, priority) of every mode of the list, in order.
std::vector<std::pair<int32_t, int32_t>> Content(const CSE_TBConnModeList& list) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (uint32_t i = 0; i < list.GetConnCount(); ++i) {
    CSE_TBConnectionMode* m = nullptr;
    EXPECT_EQ(list.GetAt(i, &m), SE::SE_SM_OK);
    out.emplace_back(m->Type(), Int(m, P::Priority));
    // GetAt hands out a counted reference, so each one is given back here; otherwise the count
    // checks on a mode would be off.
    m->ReleaseRef();
  }
  return out;
}

TEST(ConnectionModeTest, PropertiesTakeTheirKindsAndStartAsUnknown) {
  // Adopt takes over the creating reference without adding one, so the mode is also released when
  // an ASSERT leaves the test early.
  SE_Ref<CSE_TBConnectionMode> m = SE_Ref<CSE_TBConnectionMode>::Adopt(CSE_TBConnectionMode::SE_CreateInstance());
  ASSERT_TRUE(m);
  EXPECT_EQ(Int(m.Get(), P::Type), 0);
  EXPECT_EQ(Int(m.Get(), P::Fallback), 0);
  CSE_SMValue status;
  ASSERT_EQ(m->SE_GetProperty(P::Status, status), SE::SE_SM_OK);
  // The status is kept as 8-bit text, not as a number. The pointer check has to be fatal because
  // the next line reads through it.
  ASSERT_NE(static_cast<const CSE_UAL_Desc8*>(status), nullptr);
  EXPECT_STREQ(static_cast<const CSE_UAL_Desc8*>(status)->Data(), "0");

  // The rows run in order on one and the same mode, so a later accepted value replaces an earlier
  // one, and the checks after the loop depend on this order.
  const struct {
    int32_t id;
    CSE_SMValue value;
    SE::SE_Result result;
  } cases[] = {
      {P::Type, CSE_SMValue(4), SE::SE_SM_OK},
      {P::Name, CSE_SMValue(CSE_UAL_Desc16("RELAY")), SE::SE_SM_OK},
      {P::Name, CSE_SMValue(CSE_UAL_Desc8("relay")), SE::SE_SM_OK},  // 8-bit text converts
      {P::Name, CSE_SMValue(3), SE::SE_TB_CPS_FAIL},
      {P::Status, CSE_SMValue(CSE_UAL_Desc8("0x80030011")), SE::SE_SM_OK},
      {P::Status, CSE_SMValue(7), SE::SE_TB_CPS_FAIL},
      {P::Priority, CSE_SMValue(CSE_UAL_Desc8("2")), SE::SE_TB_CPS_FAIL},
      {P::Elapsed, CSE_SMValue(1500u), SE::SE_SM_OK},
      {P::Fallback, CSE_SMValue(1), SE::SE_SM_OK},
      {5000, CSE_SMValue(1), SE::SE_TB_CPS_FAIL},
      {5010, CSE_SMValue(1), SE::SE_TB_CPS_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(m->SE_SetProperty(c.id, c.value), c.result);
  }
  EXPECT_EQ(Int(m.Get(), P::Type), 4);
  // The last accepted name wins: "relay" replaced "RELAY", and the refused integer 3 that followed
  // left it untouched.
  EXPECT_EQ(Name(m.Get()), "relay");
  EXPECT_EQ(Int(m.Get(), P::Elapsed), 1500);
  EXPECT_EQ(Int(m.Get(), P::Fallback), 1);
  CSE_SMValue v;
  EXPECT_EQ(m->SE_GetProperty(5010, v), SE::SE_TB_CPS_FAIL);
  int32_t id = 0;
  EXPECT_EQ(m->SE_EnumProperties(0, id), SE::SE_TB_CPS_FAIL);
  void* out = nullptr;
  EXPECT_EQ(m->SE_GetOtherInterface(1, &out), SE::SE_TB_CPS_FAIL);
}

TEST(ConnectionModeTest, ListKeepsOnlyTcpAndRelayAndOwnsItsModes) {
  CSE_TBConnModeList list;
  CSE_TBConnectionMode* relay = Mode(SE_CONN_RELAY, 2);
  relay->AddRef();  // watch it outlive the list's release
  EXPECT_TRUE(list.AddConnMode(Mode(SE_CONN_SUDP, 9)));
  EXPECT_TRUE(list.AddConnMode(Mode(SE_CONN_SNATT, 9)));
  EXPECT_EQ(list.GetConnCount(), 0u);  // recognised, answered true, never kept
  EXPECT_TRUE(list.AddConnMode(Mode(SE_CONN_TCP, 1, "first")));
  EXPECT_TRUE(list.AddConnMode(relay));
  EXPECT_TRUE(list.AddConnMode(Mode(SE_CONN_TCP, 3, "second")));
  EXPECT_FALSE(list.AddConnMode(nullptr));
  EXPECT_EQ(list.GetConnCount(), 3u);
  // One reference is the test's and one the list's: creation gave 1, AddRef made it 2, and
  // AddConnMode added none.
  EXPECT_EQ(relay->SE_RefCount(), 2);

  CSE_TBConnectionMode* m = nullptr;
  // Three modes occupy indexes 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(list.GetAt(3, &m), SE::SE_TB_CPS_FAIL);
  ASSERT_TRUE(list.GetConnectionMode(SE_CONN_TCP, &m));  // the last of its kind
  EXPECT_EQ(Name(m), "second");
  m->ReleaseRef();
  EXPECT_FALSE(list.GetConnectionMode(SE_CONN_SUDP, &m));

  // Removal passes the list's reference to the caller. The count therefore drops only at the
  // ReleaseRef below, and clearing the list afterwards no longer affects this mode.
  CSE_TBConnectionMode* removed = list.RemoveConnMode(1);
  EXPECT_EQ(removed, relay);
  EXPECT_EQ(list.RemoveConnMode(5), nullptr);
  EXPECT_EQ(list.GetConnCount(), 2u);
  removed->ReleaseRef();
  list.ClearConnectionModeList();
  EXPECT_EQ(list.GetConnCount(), 0u);
  EXPECT_EQ(relay->SE_RefCount(), 1);
  relay->ReleaseRef();
}

TEST(ConnectionModeTest, NextModeSetsAttemptOrderAndStaysExhaustedUntilCleared) {
  CSE_TBConnModeList list;
  CSE_TBConnectionMode* m = nullptr;
  // Failing on an empty list does not exhaust it: the modes added next are still handed out from
  // the first one on.
  EXPECT_FALSE(list.GetNextConnMode(&m));  // empty
  list.AddConnMode(Mode(SE_CONN_RELAY, 2));
  CSE_TBConnectionMode* fallback = Mode(SE_CONN_TCP, 1);
  fallback->SE_SetProperty(P::Fallback, CSE_SMValue(1));
  list.AddConnMode(fallback);

  ASSERT_TRUE(list.GetNextConnMode(&m));
  EXPECT_EQ(m->Type(), SE_CONN_RELAY);
  EXPECT_EQ(Int(m, P::AttemptOrder), 1);
  m->ReleaseRef();
  ASSERT_TRUE(list.GetNextConnMode(&m));
  EXPECT_EQ(Int(m, P::AttemptOrder), 5);  // the fallback mode always reports 5
  m->ReleaseRef();
  // Failing at the end of a list that has modes is what exhausts it. The mode added next stands at
  // index 2, right after the two already taken, and is still not handed out.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.GetNextConnMode(&m));
  list.AddConnMode(Mode(SE_CONN_TCP, 1));
  EXPECT_FALSE(list.GetNextConnMode(&m)) << "the cursor stays past the end";

  list.ClearConnectionModeList();
  list.AddConnMode(Mode(SE_CONN_TCP, 1));
  // Clearing resets both the cursor and the numbering, so the first mode taken is attempt 1 again.
  ASSERT_TRUE(list.GetNextConnMode(&m));
  EXPECT_EQ(Int(m, P::AttemptOrder), 1);
  m->ReleaseRef();
}

TEST(ConnectionModeTest, SortByPriorityKeepsTheOrderOfEquals) {
  const struct {
    std::vector<int32_t> priorities;
    std::vector<int32_t> sorted;
  } cases[] = {
      {{2, 5, 5, 1}, {5, 5, 2, 1}},
      {{1}, {1}},
      {{}, {}},
      {{3, 3, 3}, {3, 3, 3}},
      {{-1, 7}, {-1, 7}},  // compared unsigned: -1 is the highest
  };
  for (const auto& c : cases) {
    CSE_TBConnModeList list;
    for (size_t i = 0; i < c.priorities.size(); ++i) {
      CSE_UAL_Desc8 name(std::to_string(i).c_str());
      list.AddConnMode(CSE_TBConnectionMode::SE_CreateInstance(SE_CONN_TCP, CSE_UAL_Desc16(name.Data()), 4,
                                                               c.priorities[i], 500));
    }
    // Sorting puts the highest priority first and also succeeds on an empty list.
    ASSERT_EQ(list.SortList(), SE::SE_SM_OK);
    std::vector<int32_t> got;
    // Only priorities are compared here, so this loop cannot tell equal modes apart; the named
    // modes below do that.
    for (auto& tp : Content(list)) got.push_back(tp.second);
    EXPECT_EQ(got, c.sorted);
  }
  // Of the two modes with priority 5 the earlier one (index 1) comes first.
  CSE_TBConnModeList list;
  list.AddConnMode(Mode(SE_CONN_TCP, 2, "a"));
  list.AddConnMode(Mode(SE_CONN_TCP, 5, "b"));
  list.AddConnMode(Mode(SE_CONN_RELAY, 5, "c"));
  ASSERT_EQ(list.SortList(), SE::SE_SM_OK);
  CSE_TBConnectionMode* m = nullptr;
  ASSERT_EQ(list.GetAt(0, &m), SE::SE_SM_OK);
  EXPECT_EQ(Name(m), "b");
  m->ReleaseRef();
}

TEST(ConnectionModeTest, MoveEmptiesTheSourceAndKeepsTheDestinationCursor) {
  CSE_TBConnModeList from, to;
  to.AddConnMode(Mode(SE_CONN_TCP, 1));
  CSE_TBConnectionMode* m = nullptr;
  // Taking the only mode moves the destination's cursor behind index 0 without a failed call, so
  // the list is not yet exhausted and can go on to modes added later.
  ASSERT_TRUE(to.GetNextConnMode(&m));
  m->ReleaseRef();
  from.AddConnMode(Mode(SE_CONN_RELAY, 2));
  from.AddConnMode(Mode(SE_CONN_TCP, 3));
  // The source's cursor is moved off the start on purpose, so that its reset by the move can be
  // seen at the end.
  ASSERT_TRUE(from.GetNextConnMode(&m));
  m->ReleaseRef();
  // The modes are appended behind those of the destination, in their old order.
  from.MoveConnModes(to);
  EXPECT_EQ(from.GetConnCount(), 0u);
  EXPECT_EQ(Content(to), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {4, 2}, {1, 3}}));
  ASSERT_TRUE(to.GetNextConnMode(&m));  // goes on after the first
  EXPECT_EQ(m->Type(), SE_CONN_RELAY);
  m->ReleaseRef();
  from.AddConnMode(Mode(SE_CONN_TCP, 1));
  // The new mode is at index 0; a cursor still standing at 1 would miss it.
  ASSERT_TRUE(from.GetNextConnMode(&m)) << "the source's cursor was reset";
  m->ReleaseRef();
}

// Known names match in any letter case and take priorities from 4 downwards. In "SNATT,TCP,RELAY"
// SNATT uses up 4 without being kept, so TCP gets 3 and RELAY 2; in "sudp,bogus,TCP" only sudp
// counts, so TCP gets 3.
TEST(ConnectionModeTest, UsersOwnOrder) {
  const struct {
    const char* text;
    bool result;
    std::vector<std::pair<int32_t, int32_t>> modes;  // (type, priority)
  } cases[] = {
      {"SNATT,TCP,RELAY", true, {{1, 3}, {4, 2}}},  // SNATT is counted, not kept
      {"tcp, relay", true, {{1, 4}}},               // " relay" matches nothing
      {"RELAY,,TCP", true, {{4, 4}}},               // the empty field ends the list
      {"relay,Tcp", true, {{4, 4}, {1, 3}}},
      {"sudp,bogus,TCP", true, {{1, 3}}},           // unknown names are skipped without counting
      {"TCP,RELAY,", true, {{1, 4}, {4, 3}}},
      {",TCP", true, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CSE_TBConnModeList list;
    CSE_UAL_Desc16 text(c.text);
    // True does not mean that the list has modes: ",TCP" ends at its empty first field and still
    // answers true, while a wholly empty text answers false.
    EXPECT_EQ(list.ChangePriorityAsUser(&text, ','), c.result);
    EXPECT_EQ(Content(list), c.modes);
    for (uint32_t i = 0; i < list.GetConnCount(); ++i) {
      CSE_TBConnectionMode* m = nullptr;
      list.GetAt(i, &m);
      // The user's text sets only type, name and priority; capability and bit rate are the same
      // for each mode made from it.
      EXPECT_EQ(Int(m, P::Capability), 4);
      EXPECT_EQ(Int(m, P::BitRate), 500);
      m->ReleaseRef();
    }
  }
  CSE_TBConnModeList list;
  // A null text is refused just like an empty one.
  EXPECT_FALSE(list.ChangePriorityAsUser(nullptr, ','));
  CSE_UAL_Desc16 keep("Relay");
  ASSERT_TRUE(list.ChangePriorityAsUser(&keep, ','));
  CSE_TBConnectionMode* m = nullptr;
  ASSERT_EQ(list.GetAt(0, &m), SE::SE_SM_OK);
  EXPECT_EQ(Name(m), "Relay");  // the name as the user wrote it
  m->ReleaseRef();
}

}  // namespace
