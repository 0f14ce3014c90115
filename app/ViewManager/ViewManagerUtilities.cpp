// Small operations of the view manager that other parts call: the feedback subjects and the first-time guide
// tip.
#include <string>

#include "Archive/NUIEPGData.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"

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
