// The view manager's streaming operation that the drains and the other streaming groups call while a device
// is connected: stopping a stream (the stream's control, its requests and queries and the firmware and model
// check are the streaming controller's, Streaming/NUIStreamingController.h). Main thread only. A missing
// device, player or configuration ends an operation quietly.
#include <string>

#include "Base/PlayerResults.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Application.h"

namespace {

constexpr int32_t kPropStopParameter = 514;


NUIStreamingView* StreamingViewOf(NUIViewManager& vm) {
  return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get());
}

}  // namespace

// ---- Stopping

void NUIViewManager::stopStreaming(bool keepDevice, bool appExit) {
  mStreamInfo->stopStatistics();
  if (mStreamingErrors->mBufferingTimer) mStreamingErrors->mBufferingTimer->Invalidate();
  mStreamingErrors->mBufferingTimer.Reset();
  if (NUIStreamingView* view = StreamingViewOf(*this)) view->IndicateStopping();
  mSession.mStopCompleted = true;
  if (mStreamingStart->mStopCheckTimer) mStreamingStart->mStopCheckTimer->Invalidate();
  mStreamingStart->mStopCheckTimer.Reset();
  if (mHandles.mSDK_RuvuvIvizud) {
    mHandles.mSDK_RuvuvIvizud->SetParameter(kPropStopParameter, nullptr);
    if (SE::SE_Failed(mHandles.mSDK_RuvuvIvizud->Stop(keepDevice ? 1 : 0))) {
      if (mSession.m_bSendAnalytics) mAnalytics->sendAnalyticsData(appExit);
    } else {
      mSession.mStopCompleted = false;  // the stop's completion sets it again
      if (appExit) {
        mAnalytics->sendAnalyticsData(true);
        mSession.m_bLogsSentOnAppExit = true;
      }
    }
  }
  if (!keepDevice) mAnalytics->m_bFirstFrameRendered = false;
  mSession.m_bSendAnalytics = true;
  if (!appExit) mGuide->resumeGuideQueries();
  if (!keepDevice) {
    if (mStage->mSubState != EStreamingSubStateQualitySwitch) mHandles.mBoxProps.Reset();
    mHandles.mUserFavoriteList.Reset();
  }
  mSession.mShowDPadDuringStreamStart = false;
  PL::Application::Shared().SetIdleTimerDisabled(false);
}
