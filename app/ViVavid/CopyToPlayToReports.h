// CopyToPlayToReports: a part of CopyToPlayToController that handles what the device reports about a running
// copy-to or play-to session, handed to it by the Vi Vavid controller's drain (ViVavid/ViVavidSession.cpp):
// creation and start results, removal results, the events of the device's long poll (session closed, player
// and copier status, playlist and copy-list status) and errors. Each turns into item states, archive records,
// calls on the album grid or the viewer (the controller's progress delegates) and the controller's error
// alert. It keeps the last error's class and session type, and the settings record whose usage-counting
// switch decides whether its analytics events are logged.
//
// Threads: main thread; item look-ups and changes hold the controller's lock, and the screens are called
// after it is given up.
#pragma once

#include <cstdint>
#include <string>

#include "Archive/SettingsRecords.h"
#include "Json/KeyValueSet.h"

class CopyToPlayToController;

class CopyToPlayToReports {
 public:
  // controller: the owner (the part lives inside it).
  explicit CopyToPlayToReports(CopyToPlayToController& controller) : m_c(controller) {}

  // Engine session types: 1 play-to, 2 auto copy-to, 3 copy-to.
  // A failed creation, a failed first upload, or a start result.
  void handleSessionCreationEventForSessionType(int32_t engineType, int32_t status, bool playlistChanged,
                                                ISE_KeyValueSet* set);
  // Event types 1 session closed, 2 player status, 3 playlist status, 4 copier status, 5 copy-list status.
  void handleEventWithEventType(int32_t eventType, int32_t engineType, ISE_KeyValueSet* set);
  // Error classes 0-5: an alert by class and error id (see the table in the source), the session given up.
  void handleErrorWithErrorType(int32_t errorType, int32_t engineType, ISE_KeyValueSet* set);
  void handleMediaAssetRemoveStatusEvent(int32_t fileId, int32_t status);
  // The item at place index of the list of kind assetType (0 photo, 1 video) takes the status in set.
  void changeMediaAssetMetaDataForAssetAtIndex(int32_t index, int32_t assetType, ISE_KeyValueSet* set,
                                               int32_t engineType);
  // Tells the screen of the stored session type that the session failed.
  void handleErrorForCurrentSession();
  // Analytics are logged only while the user allows usage counting (the settings record's switch).
  void setMSettingsViewData(PL::Ref<NUISettingsViewData> d);

  // The last error's engine session type and class.
  int32_t mCurrentSessionType = 0;
  int32_t mCurrentErrorType = 0;

 private:
  void handleSessionStatusChangeForEventInfo(ISE_KeyValueSet* set, int32_t engineType);
  void handlePlayerStatusChangeForEventInfo(ISE_KeyValueSet* set, int32_t engineType);
  void handlePlayListStatusChangeForEventInfo(ISE_KeyValueSet* set, int32_t engineType);
  void LogEvent(const std::string& event);

  CopyToPlayToController& m_c;
  PL::Ref<NUISettingsViewData> m_settingsData;
};
