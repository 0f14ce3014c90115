// What the account and settings controllers ask of the view manager (their navigators) beyond what the
// header answers: the way back to the settings screen, the help screen's factory, the feedback record, the
// connect screen made on demand, and what the account's and the directory's commands start in other
// features: connecting to the stored device and cancelling that (streaming), and opening the guide or its
// configuration load. Each keeps the order of states, screens, requests and alerts the commands had when
// they were the view manager's. Main thread only.
#include <optional>
#include <string>

#include "Account/NUIConnectView.h"
#include "Archive/NUIEPGData.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "Settings/NUIFeedbackView.h"
#include "Settings/NUIHelpView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"

namespace {

// The feedback record's analytics record type.
constexpr int32_t kFeedbackRecordType = 8;

// The usage counter of guide launches.
constexpr size_t kAccountGuideLaunchCounter = 9;
// The timed usage event a connection runs under.
constexpr const char* kAccountStreamingSessionEvent = "Streaming Session Timed Event";

// "by orientation a/b": a while the status bar is landscape-left, b otherwise.
int32_t GuideTransitionByOrientation(int32_t landscapeLeft, int32_t other) {
  return PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft ? landscapeLeft : other;
}

// The guide launch counted, only while usage counting is allowed.
void CountGuideLaunch(NUIViewManager& vm) {
  if (vm.mAnalytics->isUsageCountingAllowed() && vm.mAnalytics->mReporterCount &&
      kAccountGuideLaunchCounter < NUIReporterCount::kCounterCount)
    ++vm.mAnalytics->mReporterCount->mIntPropArray[kAccountGuideLaunchCounter];
}

void ShowGuideDownloadFailed() { showCustomAlert(std::nullopt, std::string("UserFavDownloadErrorForEPG")); }

}  // namespace

void NUIViewManager::ensureConnectView(const std::string& textKey) {
  if (!mConnectView) mConnectView = PL::Make<NUIConnectView>(textKey, this, UIGetViewDict("NUIConnectView"));
}

void NUIViewManager::switchToConnecting(int32_t connectType, NUIViewFieldAddress from, int32_t transition) {
  mSession.mConnectType = connectType;
  setMainState(EMainStateConnecting);
  ensureConnectView("LocatingText");
  setLabelForConnectingView();
  switchToView(mConnectView.Get(), from, transition, false);
}

void NUIViewManager::cancelConnecting() {
  mAnalytics->logDisconnectMethod(3);
  mAnalytics->deviceUsageLog()->endTimedWrenEvent(kAccountStreamingSessionEvent);
  mAnalytics->eSEAnalyticsUserState = 1;
  mScreenFactory->stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
  mAnalytics->logTimeTillPlay(0);
}

void NUIViewManager::launchGuideFromDirectory() {
  setMainState(EMainStateGuide, EStreamingSubStateNone, mStage->mTransitionState);
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 0, mHandles.mDataArchiver->mEPGData.Get(), nullptr);
  switchToView(mEPGView.Get(), &mDirectoryView, EViewTransitionFlipFromLeft, false);
  CountGuideLaunch(*this);
  mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
  if (mFavorites->downloadFavList(true)) {
    showFirstTimeEPGLaunchTipMessage();
    return;
  }
  ShowGuideDownloadFailed();
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  mScreenFactory->createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
}

void NUIViewManager::launchGuideFromHome() {
  removeSuperViewAndRelease(mEPGView);
  const bool hasLineUp = UIIsStringValid(mHandles.mDataArchiver->mEPGData->mLineUpId);
  if (hasLineUp) {
    mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
    if (!mFavorites->downloadFavList(true)) {
      ShowGuideDownloadFailed();
      mStage->mTransitionState = ETransitionStateNone;
      return;
    }
  }
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), hasLineUp ? 0 : 1, mHandles.mDataArchiver->mEPGData.Get(), nullptr);
  setMainState(EMainStateGuide, EStreamingSubStateNone, mStage->mTransitionState);
  switchToView(mEPGView.Get(), &mNonStreamingView, GuideTransitionByOrientation(0, 1), false);
  CountGuideLaunch(*this);
  showFirstTimeEPGLaunchTipMessage();
}

void NUIViewManager::startGuideConfigLoad() {
  setMainState(EMainStateGuideConfigLoad);
  mStage->mTransitionState = ETransitionStateGuideConfigLoad;
  removeSuperViewAndRelease(mConnectView);
  ensureConnectView("ConnectViewLoadConfigText");
  switchToView(mConnectView.Get(), &mDirectoryView, EViewTransitionFlipFromLeft, false);
  if (!mDirectory->startloadConfig(mDirectory->getLastConnectedBoxIndex())) mDirectory->handleLoadConfigError();
}

void NUIViewManager::backToSettings(NUIViewFieldAddress from) {
  setMainState(EMainStateSettings);
  mScreenFactory->createSettingsView();
  switchToView(mSettingsView.Get(), from, EViewTransitionSlideFromLeft, false);
}

void NUIViewManager::createHelpView() {
  if (mHelpView) return;
  const PL::Value* layout = mScreenFactory->getSizeDict("NUIHelpView");
  mHelpView =
      PL::Make<NUIHelpView>(this, mHandles.mDataArchiver->mConfigData->mHelpUrl, layout ? *layout : PL::Value());
}

// The feedback record: the finder id of the last connected device, the client's version and id, the text,
// and the chosen subject when there is one, logged on the player in this order and sent.
void NUIViewManager::sendFeedbackRecord(const std::string& text) {
  auto* form = dynamic_cast<NUIFeedbackView*>(mAccount->mFeedbackView.Get());
  if (!mHandles.mSDK_RuvuvIvizud) {
    if (form) form->setSendStatus(false);
    return;
  }
  std::string finderId;
  if (const int32_t row = mDirectory->getLastConnectedBoxIndex(); row != -1 && row >= 0 && mHandles.mTACDirectoryList) {
    SE_Ref<SE::ISE_TB_BoxProps> entry;
    CSE_SMValue fid;
    if (SE::SE_Succeeded(mHandles.mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) && entry &&
        SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid)))
      finderId = NUIDeviceUsageLog::convertFIDBinaryDataToObjCString(fid.GetData()).value_or(std::string());
  }
  SE::ISE_RuvuvIvizud* player = mHandles.mSDK_RuvuvIvizud.Get();
  const NUIEngineEntry engine = NUIEngineEntry::Engine();
  const NUIEngineEntry& ours = mLifeCycle->mEngineEntry;
  const auto& logField = ours.logField ? ours.logField : engine.logField;
  const auto& sendAnalytics = ours.sendAnalytics ? ours.sendAnalytics : engine.sendAnalytics;
  auto log = [&](const char* name, const std::string& value) { logField(player, name, value, kFeedbackRecordType, 0); };
  log("cached_finder_id", finderId);
  log("client_version", PL::Bundle::Main().InfoString("CFBundleVersion"));
  log("client_id", "tpm-iphone");
  log("feed_back_text", text);
  if (form && form->mSelectedSubject >= 0 &&
      static_cast<size_t>(form->mSelectedSubject) < mSession.mFeedbackSubjects.size()) {
    if (auto* subject = dynamic_cast<NUIFeedbackSubjects*>(mSession.mFeedbackSubjects[form->mSelectedSubject].Get())) {
      if (subject->mSubject) log("feed_back_subject", *subject->mSubject);
      if (subject->mMapping) log("feed_back_subject_map", *subject->mMapping);
    }
  }
  mAnalytics->setAnalyticsStatus(mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled ? 1 : 0);
  const SE::SE_Result sent = sendAnalytics(player, kFeedbackRecordType, 0);
  if (form) form->setSendStatus(!SE::SE_Failed(sent));
}
