// The engine-event bridge with real engine objects: events raised from several threads at once reach their
// drains on the main thread in order with nothing lost or leaked; the background drops everything and
// releases what was handed over; the operation filter; the list reference rules; events raised on the main
// thread; a detached handler.
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "Common/NUICustomAlertView.h"
#include "Guide/NUIEPGView.h"
#include "Streaming/NUIStreamingView.h"
#include "app/ViVavid/AutoCopyProbe.h"
#include "platform/ui/AlertView.h"
#include "app/ViewManager/EventFixture.h"

namespace NUI_Test {
namespace {

using EngineEventBridgeTest = EventTest;

// The usage-analytics records of a kind with the name given.
size_t Count(const std::string& method, const std::string& name) {
  size_t n = 0;
  for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls()) n += c.method == method && c.name == name;
  return n;
}

TEST_F(EngineEventBridgeTest, FourThreadsOfMixedBurstsAreDrainedInOrderWithNothingLost) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  vm->mStreamingView = PL::Make<NUIStreamingView>(nullptr, false);
  // A guide-only load of another transition: every start result there only logs its one error record, and
  // a buffering status only its event, so the state stays for the whole burst.
  vm->setMainState(EMainStateGuideConfigLoad, EStreamingSubStateNone, ETransitionStateNone);
  PL::AnalyticsClient::Clear();
  SE_Ref<ISE_SMPropSet> set = NewSet();
  SE_Ref<CBoxList> devices = NewBoxList();
  SE_Ref<SE::ISE_TACChannelList> channels = NewChannelList();
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // all start together
      CSE_UAL_Desc8 listId("7");
      for (int i = 0; i < kPerThread; ++i) {
        const int32_t tag = t * 100000 + i;  // thread and sequence, increasing per thread
        m_handler->OnOperationComplete(1, 1000 + tag);  // a result outside the start table
        m_handler->OnStatusChange(5);
        m_handler->OnError(48 - (i % 5));  // codes without a handler
        m_handler->OnAsyncEvent(14);
        m_handler->OnAsyncInfo(16, Give(set));
        m_handler->OnRefreshComplete(SE_OFFLINE_OP_DEVICE_LIST, SE_OFFLINE_STATUS_IN_PROGRESS, 0, Give(devices));
        m_handler->OnTACFavUpdateComplete(listId, nullptr, TAC_UPDATE_REPLACE_LIST, tag);
        m_handler->OnDiscoveryComplete(Give(devices));
        m_handler->OnGetChannelsComplete(channels.Get(), TAC_CHANNELS_FAVOURITES, 0);
        m_handler->OnOperationComplete(13, tag);  // never queued
      }
    });
  }
  const size_t total = kThreads * kPerThread;
  const bool done = Poll([&] {
    return Count("LogError", "") == total && Count("LogEvent", "TBILStatus: Buffering") == total &&
           NotesOf("lanDirectoryDownloadComplete").size() == total &&
           // Each thread raised its information sets before its later events, all drained by now: the sets
           // went through the information drain. Without a player the stream status reads nothing from them,
           // so that they were all released is what shows (checked below).
           QueueSize(vm->mEngineEvents->mAsyncInfoQueue) == 0;
  });
  for (std::thread& th : threads) th.join();
  Poll([] { return false; }, std::chrono::milliseconds(50));  // anything still posted runs
  ASSERT_TRUE(done);
  // The async events (restarts of the player) drained too.
  EXPECT_EQ(QueueSize(vm->mEngineEvents->mAsyncEventQueue), 0u);
  EXPECT_EQ(Count("LogError", ""), total);
  EXPECT_EQ(Count("LogEvent", "TBILStatus: Buffering"), total);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateGuideConfigLoad);

  // The favourite lists arrived in the guide-only load without a guide launch: the favourites are enabled
  // with the list kept.
  EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateFavoritesAvailable));
  EXPECT_EQ(vm->mHandles.mUserFavoriteList.Get(), channels.Get());
  // The queues are empty; every set and list handed over was released except the ones now kept.
  NUIEngineEventsController& events = *vm->mEngineEvents;
  for (auto* q : {&events.mOnOperationCompleteEventQueue, &events.mAsyncEventQueue, &events.mAsyncInfoQueue,
                  &events.mStatusQueue, &events.mErrorQueue, &events.mRefreshEventQueue})
    EXPECT_EQ(QueueSize(*q), 0u);
  EXPECT_EQ(set->SE_RefCount(), 1);
  EXPECT_EQ(vm->mHandles.mLANBoxDirectoryList.Get(), devices.Get());
  EXPECT_EQ(devices->SE_RefCount(), 2);  // ours and the stored list's
  EXPECT_EQ(vm->mHandles.mUserFavoriteList.Get(), channels.Get());
  EXPECT_EQ(channels->SE_RefCount(), 2);
}

// One kind of event for the background table: how to raise it, and what it carried with a reference.
struct BackgroundCase {
  const char* name;
  std::function<void(CUISDKEventHandler&, ISE_SMPropSet*, SE::ISE_TB_BoxListEnum*, SE::ISE_TACChannelList*)> raise;
  bool carriesSet = false;
  bool carriesList = false;
  bool stopCompleted = false;
};

TEST_F(EngineEventBridgeTest, TheBackgroundDropsEveryEventReleasesWhatCameWithItAndNotesAStop) {
  CSE_UAL_Desc8 listId("1");
  const std::vector<BackgroundCase> cases = {
      {"status", [](auto& h, auto, auto, auto) { h.OnStatusChange(4); }},
      {"operation 1", [](auto& h, auto, auto, auto) { h.OnOperationComplete(1, 0); }},
      {"operation 2 (stop)", [](auto& h, auto, auto, auto) { h.OnOperationComplete(2, 0); }, false, false, true},
      {"operation 18", [](auto& h, auto, auto, auto) { h.OnOperationComplete(18, 0); }},
      {"error", [](auto& h, auto, auto, auto) { h.OnError(7); }},
      {"asynchronous event", [](auto& h, auto, auto, auto) { h.OnAsyncEvent(1); }},
      {"information", [](auto& h, auto* s, auto, auto) { s->AddRef(), h.OnAsyncInfo(16, s); }, true},
      {"refresh of devices", [](auto& h, auto, auto* l, auto) { l->AddRef(), h.OnRefreshComplete(SE_OFFLINE_OP_DEVICE_LIST, SE_OFFLINE_STATUS_DONE, 1, l); }, false, true},
      {"refresh of favourites", [](auto& h, auto, auto, auto* c) { h.OnRefreshComplete(SE_OFFLINE_OP_FAVOURITES, SE_OFFLINE_STATUS_DONE, 1, c); }},
      {"local devices", [](auto& h, auto, auto* l, auto) { l->AddRef(), h.OnDiscoveryComplete(l); }, false, true},
      {"account devices", [](auto& h, auto, auto* l, auto) { l->AddRef(), h.OnGetTavraBoxDirectoryComplete(l); }, false, true},
      {"channels", [](auto& h, auto, auto, auto* c) { h.OnGetChannelsComplete(c, TAC_CHANNELS_MASTER, 0); }},
      {"favourite update", [&listId](auto& h, auto, auto, auto) { h.OnTACFavUpdateComplete(listId, nullptr, TAC_UPDATE_REPLACE_LIST, 0); }},
  };
  vm->mStreamingView = PL::Make<NUIStreamingView>(nullptr, false);
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    NUIPending::Clear();
    vm->mSession.mStopCompleted = false;
    vm->mSession.mTacError = 77;
    vm->mLifeCycle->m_bAppIsInBackGround = true;
    SE_Ref<ISE_SMPropSet> set = NewSet();
    SE_Ref<CBoxList> devices = NewBoxList();
    SE_Ref<SE::ISE_TACChannelList> channels = NewChannelList();
    std::thread engine([&] { c.raise(*m_handler, set.Get(), devices.Get(), channels.Get()); });
    engine.join();
    Turn();
    NUIEngineEventsController& events = *vm->mEngineEvents;
    for (auto* q : {&events.mOnOperationCompleteEventQueue, &events.mAsyncEventQueue, &events.mAsyncInfoQueue,
                    &events.mStatusQueue, &events.mErrorQueue, &events.mRefreshEventQueue})
      EXPECT_EQ(QueueSize(*q), 0u);
    EXPECT_TRUE(Notes().empty()) << testing::PrintToString(Notes());
    EXPECT_EQ(set->SE_RefCount(), 1);
    EXPECT_EQ(devices->SE_RefCount(), 1);
    EXPECT_EQ(channels->SE_RefCount(), 1);
    EXPECT_FALSE(vm->mHandles.mLANBoxDirectoryList);
    EXPECT_FALSE(vm->mHandles.mTACDirectoryList);
    EXPECT_FALSE(vm->mHandles.mMasterFavList);
    EXPECT_EQ(vm->mSession.mTacError, 77);
    EXPECT_EQ(vm->mSession.mStopCompleted.load(), c.stopCompleted);
    (void)c.carriesSet, (void)c.carriesList;
  }
  // Back in the foreground the same events are queued again.
  vm->mLifeCycle->m_bAppIsInBackGround = false;
  vm->setMainState(EMainStateGuideConfigLoad, EStreamingSubStateNone, ETransitionStateNone);
  PL::AnalyticsClient::Clear();
  m_handler->OnOperationComplete(1, 3);
  EXPECT_EQ(QueueSize(vm->mEngineEvents->mOnOperationCompleteEventQueue), 1u);
  Turn();
  EXPECT_EQ(Count("LogError", "TBIL:Could not connect. Invalid Credentials(3) (handleStartCompletedWithError)"), 1u);
}

TEST_F(EngineEventBridgeTest, OperationsZeroThreeAndThirteenNeverReachTheQueue) {
  for (int32_t op = -2; op <= 40; ++op) {
    SCOPED_TRACE(op);
    const bool dropped = op == 0 || op == 3 || op == 13;
    EXPECT_EQ(CUISDKEventHandler::IsDroppedOperation(op), dropped);
    m_handler->OnOperationComplete(op, 0);
    EXPECT_EQ(QueueSize(vm->mEngineEvents->mOnOperationCompleteEventQueue), dropped ? 0u : 1u);
    Turn();
    EXPECT_EQ(QueueSize(vm->mEngineEvents->mOnOperationCompleteEventQueue), 0u);
  }
  EXPECT_FALSE(CUISDKEventHandler::IsDroppedOperation(INT32_MIN));
}

TEST_F(EngineEventBridgeTest, ListsAreStoredByTheReferenceRules) {
  SE_Ref<CBoxList> first = NewBoxList(), second = NewBoxList();
  // A null device list changes nothing and posts nothing.
  vm->mSession.mTacError = 5;
  m_handler->OnDiscoveryComplete(nullptr);
  m_handler->OnGetTavraBoxDirectoryComplete(nullptr);
  Turn();
  EXPECT_FALSE(vm->mHandles.mLANBoxDirectoryList);
  EXPECT_EQ(vm->mSession.mTacError, 5);
  EXPECT_TRUE(Notes().empty());
  // A device list keeps the reference it came with; the next one replaces and releases it.
  m_handler->OnDiscoveryComplete(Give(first));
  EXPECT_EQ(vm->mSession.mTacError, 0);
  m_handler->OnDiscoveryComplete(Give(second));
  EXPECT_EQ(first->SE_RefCount(), 1);
  EXPECT_EQ(second->SE_RefCount(), 2);
  m_handler->OnGetTavraBoxDirectoryComplete(Give(first));
  EXPECT_EQ(vm->mHandles.mTACDirectoryList.Get(), first.Get());
  EXPECT_EQ(first->SE_RefCount(), 2);
  Turn();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"lanDirectoryDownloadComplete", "lanDirectoryDownloadComplete",
                                               "tacDiretoryDownloadComplete"}));

  // Channel lists come without a reference: one is added where one is kept.
  // A failed list's completion shows: the favourites' failure alert while streaming, the guide's alert for
  // the master list.
  struct Case {
    ETACChannelListType kind;
    bool null;
    const char* completion;  // the alert the completion shows; null: no completion
  };
  const Case cases[] = {
      {TAC_CHANNELS_FAVOURITES, false, "FavoriteDownloadFailureMsg"},
      {TAC_CHANNELS_MASTER, false, "EditFavGettingMasterListFailed"},
      {TAC_CHANNELS_FAVOURITES, true, "FavoriteDownloadFailureMsg"},
      {static_cast<ETACChannelListType>(2), false, nullptr},
  };
  vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateNone);
  vm->mEPGView = PL::Make<NUIEPGView>();
  auto alerts = [this] {
    std::vector<std::string> out;
    for (const auto& a : PL::AlertView::Visible()) out.push_back(KeyOfText(a->Message()));
    for (const auto& v : vm->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get()); a && a->mMessage()) out.push_back(KeyOfText(a->mMessage()->Text()));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.null ? " null" : ""));
    NUIPending::Clear();
    PL::AlertView::ClearVisible();
    for (const auto& v : std::vector<PL::Ref<PL::View>>(vm->mViewController->GetView()->Subviews()))
      if (dynamic_cast<NUICustomAlertView*>(v.Get())) v->RemoveFromSuperview();
    SE_Ref<SE::ISE_TACChannelList> list = NewChannelList();
    vm->mHandles.mUserFavoriteList.Reset();
    vm->mHandles.mMasterFavList.Reset();
    m_handler->OnGetChannelsComplete(c.null ? nullptr : list.Get(), c.kind, 42);
    EXPECT_EQ(vm->mSession.mTacError, 42);
    // The list reaches its field on the main thread, with its completion (the engine's thread never writes
    // a field the main thread reads without a lock).
    EXPECT_FALSE(vm->mHandles.mUserFavoriteList);
    EXPECT_FALSE(vm->mHandles.mMasterFavList);
    Turn();
    SE::ISE_TACChannelList* kept = c.kind == TAC_CHANNELS_FAVOURITES ? vm->mHandles.mUserFavoriteList.Get()
                                   : c.kind == TAC_CHANNELS_MASTER   ? vm->mHandles.mMasterFavList.Get()
                                                                     : nullptr;
    // Kept after the completion: the master list; the favourites' failed completion lets its list go.
    const bool stored = !c.null && c.kind == TAC_CHANNELS_MASTER;
    EXPECT_EQ(kept, stored ? list.Get() : nullptr);
    EXPECT_EQ(list->SE_RefCount(), stored ? 2 : 1);
    EXPECT_EQ(alerts(), c.completion ? std::vector<std::string>{c.completion} : std::vector<std::string>{});
  }
  vm->mEPGView.Reset();
}

TEST_F(EngineEventBridgeTest, EventsRaisedOnTheMainThreadStillReachTheirDrainOrCompletion) {
  AutoCopyProbe autoCopy(vm);
  CSE_UAL_Desc8 listId("1");
  SE_Ref<CBoxList> devices = NewBoxList();
  SE_Ref<SE::ISE_TACChannelList> channels = NewChannelList();
  m_handler->OnOperationComplete(12, 4);
  m_handler->OnTACFavUpdateComplete(listId, nullptr, TAC_UPDATE_REPLACE_LIST, 9);
  m_handler->OnGetTavraBoxDirectoryComplete(Give(devices));
  m_handler->OnGetChannelsComplete(channels.Get(), TAC_CHANNELS_MASTER, 0);
  m_handler->OnError(6);
  // Nothing runs inside the call; the next turn handles everything, in order.
  EXPECT_TRUE(Notes().empty());
  Turn();
  // The take-over (6) goes home last: the home screen is made with its device rows, and its way home
  // without a connect screen tells auto copy-to.
  EXPECT_EQ(autoCopy.With(Notes()), (std::vector<std::string>{"loginCompletedWithError 4", "tacDiretoryDownloadComplete",
                                                          "auto copy-to asked"}));
  EXPECT_EQ(Count("LogEvent", "TBIL: Disconnected. Another authorized user is using the box."), 1u);
}

TEST_F(EngineEventBridgeTest, ADetachedHandlerDropsEverythingAndReleasesWhatItIsGiven) {
  SE_Ref<ISE_SMPropSet> set = NewSet();
  SE_Ref<CBoxList> devices = NewBoxList();
  m_handler->Detach();
  m_handler->OnOperationComplete(1, 0);
  m_handler->OnAsyncInfo(16, Give(set));
  m_handler->OnDiscoveryComplete(Give(devices));
  m_handler->OnRefreshComplete(SE_OFFLINE_OP_DEVICE_LIST, SE_OFFLINE_STATUS_DONE, 1, Give(devices));
  Turn();
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(set->SE_RefCount(), 1);
  EXPECT_EQ(devices->SE_RefCount(), 1);
  EXPECT_EQ(m_handler->OnStatusChange(1), CUISDKEventHandler::kHandled);
  EXPECT_EQ(m_handler->OnStreamData(nullptr, 0), CUISDKEventHandler::kHandled);
}

}  // namespace
}  // namespace NUI_Test
