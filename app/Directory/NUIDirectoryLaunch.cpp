// The directory's launch screens and the adopted account directory (see NUIDirectoryLaunch.h). Each keeps the
// order of states, screens and calls it had when it was the view manager's.
#include "Directory/NUIDirectoryLaunch.h"

#include <utility>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Directory/NUIDirectoryController.h"
#include "Engine/StartParams.h"
#include "Streaming/NUIStreamingStartController.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Monitor.h"

void NUIDirectoryLaunch::launchNonStreamingScreen() {
  // The factory leaves the new view in screens(), and the switch is handed a raw pointer read from
  // there, so the view has to be created first.
  mNavigator.screenMaking()->createNonStreamingView();
  mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), mNavigator.connectViewLeaving(),
                          EViewTransitionFlipFromLeft, false);
}

void NUIDirectoryLaunch::launchDirectoryScreen() {
  mNavigator.setMainState(EMainStateDirectory);
  mNavigator.screenMaking()->createDirectoryViewWithMode(1);
  mNavigator.switchToView(mNavigator.screens().mDirectoryView.Get(), mNavigator.connectViewLeaving(),
                          EViewTransitionFlipOrSlide, false);
}

namespace {

// The load-only connection: connect without a stream, over the direct connection path.
constexpr uint32_t kLoadOnlyStartFlags = SE::_SStartParams::kConnectOnly | kUIStartFlagDirectPath;

}  // namespace

bool NUIDirectoryLaunch::startConnectOnly(SE::ISE_TB_BoxProps* entry) {
  // Read once, so that the video quality, the client connection type and the network connection
  // all work from the same answer even if the connection changes meanwhile.
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  NUIStreamingStartActions* start = mNavigator.streamingStartActions();
  start->setVideoQualityOnSDK(wifi);
  start->setClientConnectionType(wifi);
  start->connectTheNetwork(wifi);
  start->setClientDeviceType();
  mNavigator.lifeCycleActions()->setHttpHostResolutionStatus();
  SE::_SStartParams params;
  params.m_boxProps = entry;
  params.m_flags = kLoadOnlyStartFlags;
  NUIEngineHandles& handles = mNavigator.handles();
  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = handles.mSDK_RuvuvIvizud->Start(params, &connected);
  // Attached before the result is checked, so the handle takes whatever Start wrote on failure
  // too: null if it wrote nothing, which means a refused start does not leave an earlier device in
  // place.
  handles.mSDK_TavraBox.Attach(connected);
  if (SE::SE_Failed(result)) return false;
  mNavigator.usageRecording()->setTableNames();
  return true;
}

// Swaps the list under the event lock in two moves: the old reference goes out to a local, then
// the new one is adopted without an extra retain. The caller therefore gives up its reference to
// list.
void NUIDirectoryLaunch::adoptAccountDirectory(SE::ISE_TB_BoxListEnum* list) {
  // Declared outside the locked block so that the old list outlives the guard. If this was its
  // last reference, its destruction runs without the lock held.
  SE_Ref<SE::ISE_TB_BoxListEnum> replaced;
  {
    PL::MonitorGuard g(mNavigator.eventMonitor());
    SE_Ref<SE::ISE_TB_BoxListEnum>& account = mNavigator.handles().mTACDirectoryList;
    replaced = std::move(account);
    account = SE_Ref<SE::ISE_TB_BoxListEnum>::Adopt(list);
  }
  replaced.Reset();
}
