// Small operations of the view manager that other parts call: the device password and session id for the
// stream-key loader, the decryption-failure alert, the analytics operations of a connection, the finder-id
// text, the feedback subjects, the privacy test and the first-time guide tip.
#include <cstdio>
#include <string>

#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Guide/NUIEPGRecords.h"
#include "TAC/TACSession.h"
#include "UAL/Data.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/SMText.h"

namespace {

constexpr int32_t kBoxPropPassword = 207;
constexpr int32_t kBoxPropSessionId = 5509;
constexpr int32_t kMemberPropId = 519;
constexpr int32_t kPropPartner = 5523;
constexpr int32_t kPropClientName = 5520;

// Replaces the first "%d", "%i" or "%@" of a string-table format with the number (the format is never
// handed to printf).
std::string FormatWithNumber(const std::string& format, int32_t number) {
  for (size_t at = format.find('%'); at != std::string::npos && at + 1 < format.size(); at = format.find('%', at + 2)) {
    const char c = format[at + 1];
    if (c == 'd' || c == 'i' || c == '@') return format.substr(0, at) + std::to_string(number) + format.substr(at + 2);
  }
  return format;
}

}  // namespace

// ---- Stream-key support (also called on the movie player's loading thread: reads only)

std::optional<std::string> NUIViewManager::getCurrentTavraboxPwd() {
  const int32_t state = mStage ? mStage->mMainState : EMainStateNone;
  if ((state != EMainStateStreaming && state != EMainStateConnecting) || !mHandles.mSDK_TavraBox) return std::nullopt;
  CSE_SMValue v;
  if (SE::SE_Failed(mHandles.mSDK_TavraBox->SE_GetProperty(kBoxPropPassword, v))) return std::nullopt;
  return UISMValueText(v);
}

int32_t NUIViewManager::getCurrentSessionId() {
  const int32_t state = mStage ? mStage->mMainState : EMainStateNone;
  if ((state != EMainStateStreaming && state != EMainStateConnecting) || !mHandles.mSDK_TavraBox) return -1;
  CSE_SMValue v;
  if (SE::SE_Failed(mHandles.mSDK_TavraBox->SE_GetProperty(kBoxPropSessionId, v))) return -1;
  return static_cast<int32_t>(v);
}

void NUIViewManager::showSequoiaEncryptionErrorMsg(int32_t code) {
  const int32_t state = mStage ? mStage->mMainState : EMainStateNone;
  if (state != EMainStateStreaming && state != EMainStateConnecting) return;
  mScreenFactory->stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt,
                                            FormatWithNumber(UILocalizedString("ESequoiaEncryptErrorMsg"), code),
                                            nullptr, UILocalizedString("OKText"), std::nullopt);
  alert->show();
}

// ---- Analytics operations of a connection (only while usage analytics are allowed)

void NUIViewManager::logUniqueUserIdAndPartnerName() {
  if (!mHandles.mSDK_RuvuvIvizud || !isPrivacyPolicyEnabled()) return;
  if (mHandles.mSDK_TACSession) {
    SE_Ref<ISE_SMPropSet> member;
    if (SE::SE_Succeeded(mHandles.mSDK_TACSession->SE_GetMemberInfo(member.Out())) && member) {
      CSE_SMValue id;
      if (SE::SE_Succeeded(member->SE_GetProperty(kMemberPropId, id))) {
        std::optional<std::string> text = UISMValueText(id);
        if (!text) text = std::to_string(static_cast<uint32_t>(id));
        mAnalytics->logFieldWithKey("unique_user", *text, 1);
      }
    }
  }
  mHandles.mSDK_RuvuvIvizud->SE_SetProperty(kPropPartner, CSE_SMValue(CSE_UAL_Desc8("tavra")));
  mHandles.mSDK_RuvuvIvizud->SE_SetProperty(kPropClientName, CSE_SMValue(CSE_UAL_Desc8("tpm-iphone")));
  mAnalytics->setClientDetails();
}

void NUIViewManager::logDisconnectMethod(int32_t method) {
  if (!mHandles.mSDK_RuvuvIvizud || !isPrivacyPolicyEnabled()) return;
  mAnalytics->logFieldWithKey("disconnect_method", std::to_string(method), 6);
}

void NUIViewManager::logConnectionErrorMessage(int32_t code) {
  if (!mHandles.mSDK_RuvuvIvizud || !isPrivacyPolicyEnabled()) return;
  mHandles.mSDK_RuvuvIvizud->SE_LogField(CSE_UAL_Desc8("connection_error_message"),
                                         CSE_UAL_Desc8(std::to_string(code).c_str()), 4, 1);
}

// ---- Other utilities

std::optional<std::string> NUIViewManager::convertFIDBinaryDataToObjCString(ISE_SMData* data) {
  return UIFinderIdText(data);
}

void NUIViewManager::populateFeedbackSubjects() {
  if (!mSession.mFeedbackSubjects.empty()) return;
  static const char* const kSubjects[][2] = {
      {"FeedbackViewSubjectOnlyConnectAtHome", "FeedbackViewSubjectMappingConnetingToTb"},
      {"FeedbackViewSubjectOnlyConnectFromPC", "FeedbackViewSubjectMappingConnetingToTb"},
      {"FeedbackViewSubjectCantConnect", "FeedbackViewSubjectMappingConnetingToTb"},
      {"FeedbackViewSubjectNotLoggingIn", "FeedbackViewSubjectMappingRozerUrururer"},
      {"FeedbackViewSubjectRemote", "FeedbackViewSubjectMappingRemote"},
      {"FeedbackViewSubjectSetup", "FeedbackViewSubjectMappingSetup"},
      {"FeedbackViewSubjectVideoQuality", "FeedbackViewSubjectMappingGeneral"},
      {"FeedbackViewSubjectLoveIt", "FeedbackViewSubjectMappingGeneral"},
      {"FeedbackViewSubjectSuggestions", "FeedbackViewSubjectMappingGeneral"},
      {"FeedbackViewSubjectOther", "FeedbackViewSubjectMappingGeneral"},
  };
  for (const auto& s : kSubjects) {
    auto subject = PL::Make<NUIFeedbackSubjects>();
    subject->mSubject = UILocalizedString(s[0]);
    subject->mMapping = UILocalizedString(s[1]);
    mSession.mFeedbackSubjects.push_back(subject);
  }
}

bool NUIViewManager::isPrivacyPolicyEnabled() const {
  if (!mHandles.mDataArchiver || !mHandles.mDataArchiver->mSettingsViewData || !mAnalytics->mReporterCount)
    return false;
  return mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled;
}

void NUIViewManager::showFirstTimeEPGLaunchTipMessage() {
  if (!mHandles.mDataArchiver || !mHandles.mDataArchiver->mEPGData ||
      mHandles.mDataArchiver->mEPGData->mFirstTimeLaunchTipDisplayed)
    return;
  mHandles.mDataArchiver->mEPGData->mFirstTimeLaunchTipDisplayed = true;
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("FirstTimeEPGLaunchTipMesssage"), nullptr,
                                            UILocalizedString("OKText"), std::nullopt);
  alert->setMAutoDismiss(true);
  alert->show();
}
