// Fixture of the engine-event bridge and drain tests: the application launched on the test's main loop
// with the terms of use pending (so no engine runs), a real event handler bound to its view manager that
// the tests call from their own threads (or the main one), and makers of the engine objects events carry.
// What the drains reach of screens and groups not yet built is read back from their notes
// (ViewManager/PendingOperations.h).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Player/BoxList.h"
#include "SM/PropSet.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "ViewManager/PendingOperations.h"
#include "ViewManager/SDKEventHandler.h"
#include "ViewManager/SDKEvents.h"
#include "app/AppFixture.h"

namespace NUI_Test {

class EventTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    NUIPending::Clear();
    Launch();
    vm = VM();
    ASSERT_TRUE(vm);
    m_handler = SE_Ref<CUISDKEventHandler>(new CUISDKEventHandler(vm));
  }
  void TearDown() override {
    if (m_handler) m_handler->Detach();
    m_handler.Reset();
    AppTest::TearDown();
    NUIPending::Clear();
  }

  static SE_Ref<ISE_SMPropSet> NewSet() { return SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance()); }
  static SE_Ref<CBoxList> NewBoxList() { return SE_Ref<CBoxList>::Adopt(CBoxList::SE_CreateInstance()); }
  static SE_Ref<SE::ISE_TACChannelList> NewChannelList() {
    return SE_Ref<SE::ISE_TACChannelList>::Adopt(
        CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, nullptr, SE::kFavListPropIdRows));
  }
  // A reference for the receiver, as the engine hands lists and sets over.
  template <class T>
  static T* Give(const SE_Ref<T>& r) {
    r->AddRef();
    return r.Get();
  }

  static std::vector<std::string> Notes() { return NUIPending::Calls(); }
  // The notes that start with prefix, in order.
  static std::vector<std::string> NotesOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& n : NUIPending::Calls())
      if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
    return out;
  }
  size_t QueueSize(std::vector<PL::Ref<PL::Object>>& q) {
    PL::MonitorGuard g(vm->mMonitor);
    return q.size();
  }

  NUIViewManager* vm = nullptr;
  SE_Ref<CUISDKEventHandler> m_handler;
};

}  // namespace NUI_Test
