// Operations of other groups of the view manager that the account, directory, home and settings commands
// and the password prompts call: screen creation and teardown, usage analytics, small utilities and the
// connection to a device record. Until their groups land they are here in their smallest working form:
// the screens are made in their fields (the old one released first), and every call is recorded in
// mRecordedCalls by name and non-secret arguments.
#include <cstdio>
#include <string>

#include "Account/NUIAddTavraboxView.h"
#include "Directory/NUIDirectoryView.h"
#include "Account/NUIConnectView.h"
#include "Home/NUINonStreamingView.h"
#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "SM/Data.h"
#include "Settings/NUISettingsView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::logDisconnectMethod(int32_t method) {
  mRecordedCalls.push_back("logDisconnectMethod:" + std::to_string(method));
}

void NUIViewManager::logTimeTillPlay(int32_t flag) { mRecordedCalls.push_back("logTimeTillPlay:" + std::to_string(flag)); }

void NUIViewManager::setTPEKAnalyticsCapture(bool capture) {
  mRecordedCalls.push_back(std::string("setTPEKAnalyticsCapture:") + (capture ? "1" : "0"));
}

void NUIViewManager::setAnalyticsStatus(int32_t status) {
  mRecordedCalls.push_back("setAnalyticsStatus:" + std::to_string(status));
}

void NUIViewManager::populateFeedbackSubjects() {
  mRecordedCalls.push_back("populateFeedbackSubjects");
  if (!mFeedbackSubjects.empty()) return;
  static const char* const kSubjects[10][2] = {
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
  for (const auto& row : kSubjects) {
    auto subject = PL::Make<NUIFeedbackSubjects>();
    subject->mSubject = UILocalizedString(row[0]);
    subject->mMapping = UILocalizedString(row[1]);
    mFeedbackSubjects.push_back(subject);
  }
}

void NUIViewManager::showFirstTimeEPGLaunchTipMessage() {
  mRecordedCalls.push_back("showFirstTimeEPGLaunchTipMessage");
  NUIEPGData& data = *mDataArchiver->mEPGData;
  if (data.mFirstTimeLaunchTipDisplayed) return;
  data.mFirstTimeLaunchTipDisplayed = true;
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("FirstTimeEPGLaunchTipMesssage"), nullptr,
                                            UILocalizedString("OKText"), std::nullopt);
  alert->setMAutoDismiss(true);
  alert->show();
}

std::optional<std::string> NUIViewManager::convertFIDBinaryDataToObjCString(ISE_SMData* data) {
  if (!data || data->SE_ActualLength() != 16 || !data->SE_Data()) return std::nullopt;
  std::string text;
  char hex[3];
  for (uint32_t i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", data->SE_Data()[i]);
    text += hex;
  }
  return text;
}

bool NUIViewManager::convertFinderIdToByteArray(const std::string& text, uint8_t (&bytes)[16]) {
  if (text.size() != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

void NUIViewManager::connectToSpecifiedbox(SE::ISE_TB_BoxProps*) { mRecordedCalls.push_back("connectToSpecifiedbox"); }
