// Helpers of the streaming control that the dispatcher, the drains and the other streaming groups call while
// a device is connected: the firmware and model check, the finder id's bytes, how the current input is
// driven, the audio-only player mode, the inputs overlay, stopping a stream and small connection queries.
// Main thread only. A missing device, remote control, player or control ends a helper quietly.
#include <string>

#include "Base/PlayerResults.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Player/EncodeParamsCtrl.h"
#include "Player/VideoInput.h"
#include "Streaming/NUIInputDetails.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/NUIWhatsConnectedView.h"
#include "UAL/Data.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Application.h"

namespace {

constexpr int32_t kBoxModel = 200;
constexpr int32_t kPropConnectionMode = 502;
constexpr int32_t kConnectionModeRelay = 4;
constexpr int32_t kPropStopParameter = 514;
constexpr int32_t kPropAnalyticsOutcome = 5514;
constexpr int32_t kEncodePlayerMode = 3013;
constexpr SE::SE_Result kAccepted = 0x70000;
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

// ---- Finder id

int32_t NUIViewManager::hexChar(char c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void NUIViewManager::convertFinderIdToByteArray(const std::string& text, ISE_SMData* out) {
  if (!out) return;
  std::string digits;
  for (char c : text)
    if (c != '-') digits += c;
  if (digits.size() < 32) return;
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : hexChar(c); };
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i)
    bytes[i] = static_cast<uint8_t>(value(digits[2 * i]) << 4 | value(digits[2 * i + 1]));
  out->SE_SetData(bytes, sizeof bytes);
}

// ---- Inputs and requests

bool NUIViewManager::isCurrentDeviceUsesIrBlast() {
  if (!mHandles.mSDK_TavraBox) return false;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(mHandles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return false;
  return input->SE_IsTuner() == 0;
}

bool NUIViewManager::isFlushRequired() {
  NUIStreamingView* view = StreamingViewOf(*this);
  if (!view || view->mStreamingProtocol != EStreamingProtocolHttp) return true;
  return view->FlushForHttpStreaming(0);
}

void NUIViewManager::irOrChannelChangeRequestSent() {
  if (mStreamingErrors->mBufferingTimer) mStreamingErrors->mBufferingTimer->Invalidate();
  mStreamingErrors->mBufferingTimer.Reset();
  if (NUIStreamingView* view = StreamingViewOf(*this)) {
    view->showBufferingLevelText(false);
    view->stopVideoRenderTimer();
  }
}

void NUIViewManager::sendIrCommandArray(const std::vector<int32_t>& codes) {
  if (codes.empty() || !isCurrentDeviceUsesIrBlast()) return;
  std::vector<uint8_t> bytes;
  bytes.reserve(codes.size());
  for (int32_t c : codes) bytes.push_back(static_cast<uint8_t>(c & 0xff));
  sendIrCommandArrayWithCount(bytes, static_cast<int32_t>(bytes.size()));
}

bool NUIViewManager::changePlayerMode(int32_t mode) {
  if (!mHandles.mSDK_RuvuvIvizud) return false;
  SE_Ref<SE::ISE_TB_EncodeControl> control;
  if (SE::SE_Failed(mHandles.mSDK_RuvuvIvizud->GetEncodeParamControl(control.Out())) || !control) return false;
  if (control->SE_SetProperty(kEncodePlayerMode, CSE_SMValue(static_cast<uint32_t>(mode == 1 ? 1 : 0))) != kAccepted)
    return false;
  if (control->ApplyEncodeParams(1) != kAccepted) return false;
  irOrChannelChangeRequestSent();
  showAcitivityIndicator(true);
  return true;
}

void NUIViewManager::createWhatsConnectedInputArrayAndView() {
  removeSuperViewAndRelease(mWhatsConnectedView);
  mWhatsConnectedInputArray.clear();
  if (!mHandles.mSDK_TavraBox) return;
  const std::vector<PL::Ref<NUIInputDetails>> inputs = NUIInputDetails::ArrayFromDevice(mHandles.mSDK_TavraBox.Get());
  for (const PL::Ref<NUIInputDetails>& i : inputs) mWhatsConnectedInputArray.push_back(i);
  mWhatsConnectedView = PL::Make<NUIWhatsConnectedView>(inputs, this);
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

// ---- Connection queries

bool NUIViewManager::isConnectionModeRelay() {
  int32_t mode = 0;
  return UIReadNumber(mHandles.mSDK_RuvuvIvizud.Get(), kPropConnectionMode, mode) && mode == kConnectionModeRelay;
}

// High quality is offered when the stream mode found for the device is 1.
bool NUIViewManager::checkIsHQSupported() {
  mRecordedCalls.push_back("checkIsHQSupported");
  return mPossibleStreamMode == 1;
}

bool NUIViewManager::checkIsHlsHDSupported() { return mMariProfileSecondMode != 0 && mHDSupported; }
