#include "ViewManager/SDKEventHandler.h"

#include <functional>
#include <vector>

#include "Engine/BoxListEnum.h"
#include "SM/PropSet.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIEngineEventsController.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/SDKEvents.h"
#include "platform/RunLoop.h"

namespace {

using Queue = NUIEngineEventsController::Queue;
using Drain = std::function<void(NUIViewManager&)>;

// The drain of the engine-events controller given, run with the view manager.
Drain DrainOf(void (NUIEngineEventsController::*drain)()) {
  return [drain](NUIViewManager& m) { (m.engineEventsController()->*drain)(); };
}

}  // namespace

void CUISDKEventHandler::PostToMain(std::function<void(NUIViewManager&)> fn) {
  SE_Ref<CUISDKEventHandler> self(this);
  SE_Platform::RunLoop::Main().Perform([self, fn = std::move(fn)] {
    NUIViewManager* vm = nullptr;
    {
      std::lock_guard<std::mutex> g(self->mLock);
      vm = self->mViewManager;
    }
    // On the main thread the view manager is either whole or already detached; it is held while the step
    // runs, so a step that lets the last other reference go still finishes.
    if (!vm || !vm->TryRetain()) return;
    PL::Ref<NUIViewManager> keep = PL::Ref<NUIViewManager>::Adopt(vm);
    fn(*vm);
  });
}

void CUISDKEventHandler::Enqueue(NUIViewManager& vm, Queue NUIEngineEventsController::*queue,
                                 PL::Ref<PL::Object> record, Drain drain) {
  vm.engineEventsController()->enqueue(queue, std::move(record));
  PostToMain([drain = std::move(drain)](NUIViewManager& m) { drain(m); });
}

void CUISDKEventHandler::Detach() {
  std::lock_guard<std::mutex> g(mLock);
  mViewManager = nullptr;
}

SE::SE_Result CUISDKEventHandler::OnStatusChange(int32_t status) {
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return kHandled;
  auto record = PL::Make<NUISDKStatusChangeEvent>();
  record->mEvent = status;
  Enqueue(*vm, &NUIEngineEventsController::mStatusQueue, std::move(record),
          [](NUIViewManager& m) { m.streamingErrorsController()->handleTbilStatusChange(); });
  return kHandled;
}

void CUISDKEventHandler::OnOperationComplete(int32_t operation, int32_t result) {
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm) return;
  if (vm->lifeCycleController()->m_bAppIsInBackGround) {
    if (operation == 2) vm->mSession.mStopCompleted = true;
    return;
  }
  if (IsDroppedOperation(operation)) return;
  auto record = PL::Make<NUISDKEvent>();
  record->mOpCode = operation;
  record->mErrorCode = result;
  Enqueue(*vm, &NUIEngineEventsController::mOnOperationCompleteEventQueue, std::move(record),
          DrainOf(&NUIEngineEventsController::handleOnOperationComplete));
}

void CUISDKEventHandler::OnError(int32_t error) {
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return;
  auto record = PL::Make<NUISDKAsyncEvent>();
  record->mEvent = error;
  Enqueue(*vm, &NUIEngineEventsController::mErrorQueue, std::move(record),
          DrainOf(&NUIEngineEventsController::handleOnErrorEvent));
}

void CUISDKEventHandler::OnAsyncEvent(int32_t event) {
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return;
  auto record = PL::Make<NUISDKAsyncEvent>();
  record->mEvent = event;
  Enqueue(*vm, &NUIEngineEventsController::mAsyncEventQueue, std::move(record),
          DrainOf(&NUIEngineEventsController::handleOnAsyncEvent));
}

void CUISDKEventHandler::OnAsyncInfo(int32_t code, ISE_SMPropSet* info) {
  SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(info);  // the reference handed over
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return;
  auto record = PL::Make<NUISDKAsyncInfo>();
  record->mEvent = code;
  record->mEventInfo = std::move(set);
  Enqueue(*vm, &NUIEngineEventsController::mAsyncInfoQueue, std::move(record),
          DrainOf(&NUIEngineEventsController::handleOnAsyncInfo));
}

void CUISDKEventHandler::OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus status,
                                           uint8_t changed, void* data) {
  // A device-list refresh hands its list over with a reference.
  SE_Ref<SE::ISE_TB_BoxListEnum> devices;
  if (type == SE_OFFLINE_OP_DEVICE_LIST) devices = SE_Ref<SE::ISE_TB_BoxListEnum>::Adopt(static_cast<SE::ISE_TB_BoxListEnum*>(data));
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return;
  auto record = PL::Make<NUISDKRefreshEvent>();
  record->mRefreshType = type;
  record->mRefreshStatus = status;
  record->mChangeStatus = changed;
  record->mNewData = data;
  record->mNewBoxList = std::move(devices);
  Enqueue(*vm, &NUIEngineEventsController::mRefreshEventQueue, std::move(record),
          DrainOf(&NUIEngineEventsController::handleOnRefreshEvent));
}

SE::SE_Result CUISDKEventHandler::OnDiscoveryComplete(SE::ISE_TB_BoxListEnum* devices) {
  if (!devices) return kHandled;
  SE_Ref<SE::ISE_TB_BoxListEnum> list = SE_Ref<SE::ISE_TB_BoxListEnum>::Adopt(devices);  // the reference handed over
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return kHandled;
  {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mHandles.mLANBoxDirectoryList = std::move(list);  // the previous list is released under the lock
    vm->mSession.mTacError = 0;
  }
  PostToMain([](NUIViewManager& m) { m.mDirectory->mLan.lanDirectoryDownloadComplete(); });
  return kHandled;
}

SE::SE_Result CUISDKEventHandler::OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum* devices) {
  if (!devices) return kHandled;
  SE_Ref<SE::ISE_TB_BoxListEnum> list = SE_Ref<SE::ISE_TB_BoxListEnum>::Adopt(devices);  // the reference handed over
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return kHandled;
  {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mHandles.mTACDirectoryList = std::move(list);
    vm->mSession.mTacError = 0;
  }
  PostToMain([](NUIViewManager& m) { m.mDirectory->tacDiretoryDownloadComplete(); });
  return kHandled;
}

void CUISDKEventHandler::OnGetChannelsComplete(SE::ISE_TACChannelList* list, ETACChannelListType kind,
                                               int32_t result) {
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return;
  {
    PL::MonitorGuard g(vm->mMonitor);
    vm->mSession.mTacError = result;
  }
  // The list comes without a reference for us: one is added here, and the list is stored in its field on
  // the main thread, which alone reads that field, just before the completion runs.
  SE_Ref<SE::ISE_TACChannelList> held(list);
  if (kind == TAC_CHANNELS_FAVOURITES) {
    PostToMain([held](NUIViewManager& m) {
      m.mHandles.mUserFavoriteList = held;
      m.mFavorites->getUserFavouriteListCompletedForList();
    });
  } else if (kind == TAC_CHANNELS_MASTER) {
    PostToMain([held](NUIViewManager& m) {
      m.mHandles.mMasterFavList = held;
      m.guideController()->getMasterFavouriteListCompletedForList();
    });
  }
}

void CUISDKEventHandler::OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType update,
                                                int32_t result) {
  std::lock_guard<std::mutex> attached(mLock);  // the view manager stays until the event is queued
  NUIViewManager* vm = mViewManager;
  if (!vm || vm->lifeCycleController()->m_bAppIsInBackGround) return;
  auto record = PL::Make<NUISDKEvent>();
  record->mOpCode = update;
  record->mErrorCode = result;
  PostToMain([record](NUIViewManager& m) { m.engineEventsController()->handleFavoriteUpdateComplete(record.Get()); });
}

SE::SE_Result CUISDKEventHandler::OnStreamData(const uint8_t*, uint32_t) { return kHandled; }

void CUISDKEventHandler::OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) {}

void CUISDKEventHandler::OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) {}
