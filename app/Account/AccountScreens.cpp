// The account controller's screens for the other features (the connect screen, the login form, connecting
// to a device), the cancel of a connection being made and the feedback record. Each keeps the order of
// states, screens, requests and alerts it had when it was the view manager's. Main thread only.
#include <string>

#include "Account/NUIAccountController.h"
#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Common/UILayout.h"
#include "Directory/NUIDirectoryController.h"
#include "Guide/NUIEPGRecords.h"
#include "Settings/NUIFeedbackView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "platform/ui/Bundle.h"

namespace {

// The feedback record's analytics record type.
constexpr int32_t kFeedbackRecordType = 8;
// The timed usage event a connection runs under.
constexpr const char* kAccountStreamingSessionEvent = "Streaming Session Timed Event";

}  // namespace

// textKey counts only when the slot is empty. A caller that needs its own text on an existing
// screen must set the label itself, as LoginCommand and switchToConnecting do.
void NUIAccountController::ensureConnectView(const std::string& textKey) {
  PL::Ref<NUIConnectView>& connect = mNavigator.screens().mConnectView;
  if (!connect)
    connect = PL::Make<NUIConnectView>(textKey, &mNavigator.commandTarget(), UIGetViewDict("NUIConnectView"));
}

void NUIAccountController::createTACLoginView() {
  NUIEngineHandles& handles = mNavigator.handles();
  // Leaves the slot as it was when a record is missing, so a caller that released the old form
  // first finds the slot empty afterwards.
  if (!handles.mDataArchiver || !handles.mDataArchiver->mConfigData || !handles.mDataArchiver->mTACLoginViewData)
    return;
  const std::string format = PL::Bundle::Main().LocalizedString("TACLoginViewStaticText");
  // Only the first place is filled, and a format without one is shown unchanged. In "Go to %@ now"
  // the place is found at 6 and its two characters give way to the address.
  std::string text = format;
  // The format holds one text place ("%@"), filled with the account-creation address.
  if (const size_t at = text.find("%@"); at != std::string::npos)
    text.replace(at, 2, handles.mDataArchiver->mConfigData->mTacCreateUrl);
  const PL::Value* layout = mNavigator.screenMaking()->getSizeDict("NUITACLoginView");
  mNavigator.screens().mTACLoginView = PL::Make<NUITACLoginView>(
      handles.mDataArchiver->mTACLoginViewData, &mNavigator.commandTarget(), text, layout ? *layout : PL::Value());
}

void NUIAccountController::switchToConnecting(int32_t connectType, NUIViewFieldAddress from, int32_t transition) {
  // Type and state are set before the label is asked for, because the label's text depends on
  // both.
  mNavigator.session().mConnectType = connectType;
  mNavigator.setMainState(EMainStateConnecting);
  ensureConnectView("LocatingText");
  // An existing connect screen may still carry the login text, so the label is set whether or not
  // the screen was just made.
  mNavigator.setLabelForConnectingView();
  mNavigator.switchToView(mNavigator.screens().mConnectView.Get(), from, transition, false);
}

// handleConnectViewCancelCmd calls this in main state connecting. It sets no main state itself;
// the return home is left to the screen factory.
void NUIAccountController::cancelConnecting() {
  mNavigator.usageRecording()->logDisconnectMethod(3);
  mNavigator.usageRecording()->deviceUsageLog()->endTimedWrenEvent(kAccountStreamingSessionEvent);
  mNavigator.usageRecording()->setAnalyticsUserState(1);
  mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(EViewTransitionFadeIn);
  mNavigator.usageRecording()->logTimeTillPlay(0);
}

void NUIAccountController::sendFeedbackRecord(const std::string& text) {
  // Null when the slot is empty. The record is still sent then, and only the reports to the form
  // are skipped.
  auto* form = dynamic_cast<NUIFeedbackView*>(mFeedbackView.Get());
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_RuvuvIvizud) {
    if (form) form->setSendStatus(false);
    return;
  }
  // Stays empty if there is no last device, no directory list, or a failed lookup or conversion;
  // the field is logged even so.
  std::string finderId;
  // The sign is tested before the cast below, which would turn -1 into row 4294967295.
  if (const int32_t row = mNavigator.directoryActions()->getLastConnectedBoxIndex();
      row >= 0 && handles.mTACDirectoryList) {
    SE_Ref<SE::ISE_TB_BoxProps> entry;
    CSE_SMValue fid;
    if (SE::SE_Succeeded(handles.mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) && entry &&
        SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid)))
      finderId = UIFinderIdText(fid.GetData()).value_or(std::string());
  }
  SE::ISE_RuvuvIvizud* player = handles.mSDK_RuvuvIvizud.Get();
  // Kept in a local because logField and sendAnalytics below may refer to its members until the
  // send.
  const NUIEngineEntry engine = NUIEngineEntry::Engine();
  const NUIEngineEntry& ours = mNavigator.engineEntry();
  // Each entry point falls back on its own, so a navigator that supplies just one still gets the
  // engine's other.
  const auto& logField = ours.logField ? ours.logField : engine.logField;
  const auto& sendAnalytics = ours.sendAnalytics ? ours.sendAnalytics : engine.sendAnalytics;
  // The fields carry the same record type as the send at the end, which ties them to that record.
  auto log = [&](const char* name, const std::string& value) { logField(player, name, value, kFeedbackRecordType, 0); };
  log("cached_finder_id", finderId);
  log("client_version", PL::Bundle::Main().InfoString("CFBundleVersion"));
  log("client_id", "tpm-iphone");
  log("feed_back_text", text);
  const std::vector<PL::Ref<PL::Object>>& subjects = mNavigator.session().mFeedbackSubjects;
  // -1 means no subject was chosen. With ten subjects, 0 to 9 pass and 10 is refused.
  if (form && form->mSelectedSubject >= 0 && static_cast<size_t>(form->mSelectedSubject) < subjects.size()) {
    if (auto* subject = dynamic_cast<NUIFeedbackSubjects*>(subjects[form->mSelectedSubject].Get())) {
      if (subject->mSubject) log("feed_back_subject", *subject->mSubject);
      if (subject->mMapping) log("feed_back_subject_map", *subject->mMapping);
    }
  }
  mNavigator.usageRecording()->setAnalyticsStatus(
      handles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled ? 1 : 0);
  // Sent last, after the fields and the privacy status are in place.
  const SE::SE_Result sent = sendAnalytics(player, kFeedbackRecordType, 0);
  if (form) form->setSendStatus(!SE::SE_Failed(sent));
}
