// The view manager's streaming operations that the drains and the other streaming groups call while a device
// is connected: the firmware and model check, and stopping a stream (the stream's control, its requests and
// queries are the streaming controller's, Streaming/NUIStreamingController.h). Main thread only. A missing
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

constexpr int32_t kBoxModel = 200;
constexpr int32_t kPropStopParameter = 514;
constexpr int32_t kPropAnalyticsOutcome = 5514;
// The analytics outcome of a stream stopped for its firmware or model.
constexpr const char* kOutcomeUnsupported = "300";
constexpr const char* kCompatibilitySet = "streaming-compatibility";


// The firmware-minimum resource of a model code; empty for codes without one.
const char* FirmwareResource(int32_t model) {
  switch (model) {
    case 0: return "min-firmware-alder";
    case 1: return "min-firmware-birch";
    case 2: return "vuv-odurudor-1-5";
    case 3: return "min-firmware-cedar";
    case 4: return "min-firmware-dogwood";
    case 5: return "rir-uderedav-1-6";
    case 7: return "min-firmware-linden";
    case 8: return "min-firmware-birch-hd";
    case 9: return "min-firmware-sequoia";
    case 10: return "min-firmware-linden-hd";
    case 11: return "min-firmware-larch";
    case 13: return "min-firmware-juniper";
    case 14: return "min-firmware-maple";
    case 17: return "min-firmware-olive";
    case 18: return "min-firmware-hazel";
    default: return "";
  }
}

NUIStreamingView* StreamingViewOf(NUIViewManager& vm) {
  return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get());
}

}  // namespace

// ---- Firmware and model check

void NUIViewManager::checkForMinFW() {
  int32_t model = -1;
  if (!mHandles.mSDK_TavraBox || !UIReadNumber(mHandles.mSDK_TavraBox.Get(), kBoxModel, model)) model = -1;
  const CSE_UAL_Desc8 set(kCompatibilitySet), resource(FirmwareResource(model));
  std::optional<std::string> minimum;
  bool allowed = false;
  if (mHandles.mConfigService) {
    CSE_UAL_Desc8 content, permitted;
    if (SE::SE_Succeeded(mHandles.mConfigService->SE_GetResource(set, resource, CSE_UAL_Desc8("content"), content)) &&
        content.Length() > 0)
      minimum = std::string(content.Data(), content.Length());
    allowed = SE::SE_Succeeded(mHandles.mConfigService->SE_GetResource(
                  set, resource, CSE_UAL_Desc8("streaming-allowed"), permitted)) &&
              permitted.Length() > 0 && (permitted.SE_Atoi() & 0xff) != 0;
  }
  const NUIConfigServiceData* config = mHandles.mDataArchiver ? mHandles.mDataArchiver->mConfigData.Get() : nullptr;
  auto markAndStop = [this] {
    if (mHandles.mSDK_RuvuvIvizud)
      mHandles.mSDK_RuvuvIvizud->SE_SetProperty(kPropAnalyticsOutcome, CSE_SMValue(CSE_UAL_Desc8(kOutcomeUnsupported)));
    stopStreamingSwitchToNonStreamingView(4);
  };
  if (allowed) {
    if (!minimum) return;
    const std::string message = UIFillPlaces(UILocalizedString("TBILErrorLessThanMinSupportedFWMsg"),
                                           {*minimum, config ? config->mTavraBoxUrl : std::string()});
    PL::Make<NUICustomAlertView>(UILocalizedString("TBILErrorLessThanMinSupportedFWTitle"), message, nullptr,
                                 UILocalizedString("OKText"), std::nullopt)
        ->show();
    if (model == 7 || model == 8 || model == 17 || model == 18) markAndStop();
    return;
  }
  if (model == 9 || model == 14) {
    showCustomAlert(std::string("TBILErrorBoxNotSupportedTitle"), std::string("TBILErrorSequoiaMapleBoxNotSupportedMsg"));
  } else {
    const std::string message = UIFillPlaces(UILocalizedString("TBILErrorBoxNotSupportedMsg"),
                                           {config ? config->mLegacyBoxUpdateUrl : std::string()});
    PL::Make<NUICustomAlertView>(UILocalizedString("TBILErrorBoxNotSupportedTitle"), message, nullptr,
                                 UILocalizedString("OKText"), std::nullopt)
        ->show();
  }
  markAndStop();
}

// ---- Stopping

void NUIViewManager::stopStreaming(bool keepDevice, bool appExit) {
  mStreamInfo->stopStatistics();
  if (mStreamingErrors->mBufferingTimer) mStreamingErrors->mBufferingTimer->Invalidate();
  mStreamingErrors->mBufferingTimer.Reset();
  if (NUIStreamingView* view = StreamingViewOf(*this)) view->IndicateStopping();
  mStopCompleted = true;
  if (mStreamingStart->mStopCheckTimer) mStreamingStart->mStopCheckTimer->Invalidate();
  mStreamingStart->mStopCheckTimer.Reset();
  if (mHandles.mSDK_RuvuvIvizud) {
    mHandles.mSDK_RuvuvIvizud->SetParameter(kPropStopParameter, nullptr);
    if (SE::SE_Failed(mHandles.mSDK_RuvuvIvizud->Stop(keepDevice ? 1 : 0))) {
      if (m_bSendAnalytics) mAnalytics->sendAnalyticsData(appExit);
    } else {
      mStopCompleted = false;  // the stop's completion sets it again
      if (appExit) {
        mAnalytics->sendAnalyticsData(true);
        m_bLogsSentOnAppExit = true;
      }
    }
  }
  if (!keepDevice) mAnalytics->m_bFirstFrameRendered = false;
  m_bSendAnalytics = true;
  if (!appExit) mGuide->resumeGuideQueries();
  if (!keepDevice) {
    if (mStage->mSubState != EStreamingSubStateQualitySwitch) mHandles.mBoxProps.Reset();
    mHandles.mUserFavoriteList.Reset();
  }
  mShowDPadDuringStreamStart = false;
  PL::Application::Shared().SetIdleTimerDisabled(false);
}
