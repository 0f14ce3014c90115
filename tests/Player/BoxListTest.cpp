// The player's device list: the merge table (new device, local-network record replacing a remote one,
// refused duplicate, merge into the held entry), the index answers, and the ownership of each record.
#include <gtest/gtest.h>

#include <string>

#include "Base/PlayerResults.h"
#include "Player/BoxList.h"
#include "UAL/Data.h"

namespace {

SE_Ref<CTBProps> Record(uint8_t idByte, uint8_t onLan, const char* user = nullptr, const char* password = nullptr,
                        int32_t deviceId = 0) {
  auto r = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  ISE_SMData* raw = nullptr;
  EXPECT_EQ(ISE_SMData::SE_SMNewData(&raw), 0);
  SE_Ref<ISE_SMData> id = SE_Ref<ISE_SMData>::Adopt(raw);
  uint8_t bytes[16] = {};
  bytes[0] = idByte;
  id->SE_SetData(bytes, 16);
  r->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(id.Get()));
  r->SE_SetProperty(SE::SE_BoxProp::FoundOnLan, CSE_SMValue(uint32_t{onLan}), 1);
  if (user) r->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(user)));
  if (password) r->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password)));
  if (deviceId) r->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(deviceId), 1);
  return r;
}

std::string Text(SE::ISE_TB_BoxProps* r, int32_t id) {
  CSE_SMValue v;
  if (SE::SE_Failed(r->SE_GetProperty(id, v))) return "<none>";
  const CSE_UAL_Desc16* s = v;
  std::string out;
  for (uint32_t i = 0; s && i < s->Length(); ++i) out += static_cast<char>(s->Data()[i]);
  return out;
}

int32_t Number(SE::ISE_TB_BoxProps* r, int32_t id) {
  CSE_SMValue v;
  return SE::SE_Failed(r->SE_GetProperty(id, v)) ? -1 : static_cast<int32_t>(v);
}

SE_Ref<SE::ISE_TB_BoxProps> At(CBoxList* list, uint32_t i) {
  SE::ISE_TB_BoxProps* r = nullptr;
  EXPECT_EQ(list->GetAt(i, &r), SE::SE_PLAYER_OK);
  return SE_Ref<SE::ISE_TB_BoxProps>::Adopt(r);
}

class BoxListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_list.Attach(CBoxList::SE_CreateInstance());
    ASSERT_TRUE(m_list);
    // Two devices from the account: A (id 1) and B (id 2).
    auto a = Record(1, 0, "alice", "pa55", 41);
    auto b = Record(2, 0, "bob", "pw", 42);
    ASSERT_EQ(m_list->AddBox(a.Get()), SE::SE_PLAYER_OK);
    a.Detach();  // the list took the reference
    ASSERT_EQ(m_list->AddBox(b.Get()), SE::SE_PLAYER_OK);
    b.Detach();
  }
  uint32_t Count() {
    uint32_t n = 0;
    EXPECT_EQ(m_list->GetCount(n), SE::SE_PLAYER_OK);
    return n;
  }
  SE_Ref<CBoxList> m_list;
};

TEST_F(BoxListFixture, MergeTable) {
  struct Case {
    const char* name;
    uint8_t id;
    uint8_t onLan;
    const char* user;
    SE::SE_Result result;
    uint32_t count;
    uint32_t index;           // where the device is afterwards
    const char* expectUser;   // the entry's user afterwards
    int32_t expectDeviceId;   // the entry's device id afterwards (a record always answers 214, 0 when unset)
    int32_t expectOnLan;
    bool taken;               // the list holds the new record itself
  };
  const Case cases[] = {
      {"new device is appended", 3, 0, "carol", SE::SE_PLAYER_OK, 3, 2, "carol", 0, 0, true},
      {"local record replaces the remote one in place", 1, 1, nullptr, SE::SE_PLAYER_OK, 3, 0, "alice", 41, 1, true},
      {"second local record is refused", 1, 1, "mallory", SE::SE_PLAYER_FAIL, 3, 0, "alice", 41, 1, false},
      {"remote record merges into the held entry", 2, 0, "bobby", SE::SE_PLAYER_FAIL, 3, 1, "bobby", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Record(c.id, c.onLan, c.user);
    const int32_t before = r->SE_RefCount();
    EXPECT_EQ(m_list->AddBox(r.Get()), c.result);
    EXPECT_EQ(Count(), c.count);
    auto entry = At(m_list.Get(), c.index);
    EXPECT_EQ(entry.Get() == r.Get(), c.taken);
    EXPECT_EQ(Text(entry.Get(), SE::SE_BoxProp::Account), c.expectUser);
    EXPECT_EQ(Number(entry.Get(), SE::SE_BoxProp::AccountDeviceId), c.expectDeviceId);
    EXPECT_EQ(Number(entry.Get(), SE::SE_BoxProp::FoundOnLan), c.expectOnLan);
    if (c.taken) {
      EXPECT_EQ(r->SE_RefCount(), before + 1);  // the list's, ours and the one At gave
      r.Detach();
    } else {
      EXPECT_EQ(r->SE_RefCount(), before);  // the caller still owns its record
    }
  }
  // The replacing record carries the old entry's password.
  auto a = At(m_list.Get(), 0);
  EXPECT_EQ(Text(a.Get(), SE::SE_BoxProp::Password), "pa55");
}

TEST_F(BoxListFixture, IndexAnswersAndMoves) {
  SE::ISE_TB_BoxProps* r = nullptr;
  EXPECT_EQ(m_list->GetAt(0xFFFFFFFFu, &r), SE::SE_PLAYER_NO_MORE);
  EXPECT_EQ(m_list->GetAt(2, &r), SE::SE_PLAYER_NO_MORE);
  EXPECT_EQ(m_list->AddBox(nullptr), SE::SE_PLAYER_NO_MORE);

  int32_t index = 7;
  auto probe = Record(2, 0);
  CSE_SMValue id;
  probe->SE_GetProperty(SE::SE_BoxProp::FinderId, id);
  EXPECT_EQ(m_list->FindBox(id, index), 1);
  EXPECT_EQ(index, 1);
  auto other = Record(9, 0);
  other->SE_GetProperty(SE::SE_BoxProp::FinderId, id);
  EXPECT_EQ(m_list->FindBox(id, index), 0);
  EXPECT_EQ(index, -1);

  // Move the second device to the front, as the player does with the connected one.
  SE::ISE_TB_BoxProps* moved = m_list->RemoveBox(1);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(m_list->RemoveBox(5), nullptr);
  EXPECT_EQ(m_list->InsertBox(0, moved), SE::SE_PLAYER_OK);
  moved->ReleaseRef();
  EXPECT_EQ(Text(At(m_list.Get(), 0).Get(), SE::SE_BoxProp::Account), "bob");
  EXPECT_EQ(Count(), 2u);

  auto kept = At(m_list.Get(), 0);
  const int32_t refs = kept->SE_RefCount();
  m_list->ClearDevList();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(kept->SE_RefCount(), refs - 1);
}

}  // namespace
