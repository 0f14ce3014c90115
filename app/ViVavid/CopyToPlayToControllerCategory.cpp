// Stand-ins for the controller's handling of the device's answers (session creation, events, errors,
// removals) until that category lands. Each notes its call (ViewManager/PendingOperations.h) as
// "CopyToPlayToController.<operation> <arguments>".
#include <string>

#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/PendingOperations.h"

// Numbers are written in decimal and the playlist flag as 1 or 0: engine type 3, status 0 and a
// changed playlist end the note with "3 0 1". The key-value set is not read.
void CopyToPlayToController::handleSessionCreationEventForSessionType(int32_t engineType, int32_t status,
                                                                      bool playlistChanged, ISE_KeyValueSet*) {
  NUIPending::Note("CopyToPlayToController.handleSessionCreationEvent " + std::to_string(engineType) + " " +
                   std::to_string(status) + " " + (playlistChanged ? "1" : "0"));
}

// The event type comes first and the engine type second; the values in the set do not reach the
// note.
void CopyToPlayToController::handleEventWithEventType(int32_t eventType, int32_t engineType, ISE_KeyValueSet*) {
  NUIPending::Note("CopyToPlayToController.handleEvent " + std::to_string(eventType) + " " +
                   std::to_string(engineType));
}

// The note holds the error type and engine type, but not the error id carried in the set.
void CopyToPlayToController::handleErrorWithErrorType(int32_t errorType, int32_t engineType, ISE_KeyValueSet*) {
  NUIPending::Note("CopyToPlayToController.handleError " + std::to_string(errorType) + " " +
                   std::to_string(engineType));
}

// A negative status keeps its minus sign in the text.
void CopyToPlayToController::handleMediaAssetRemoveStatusEvent(int32_t fileId, int32_t status) {
  NUIPending::Note("CopyToPlayToController.handleMediaAssetRemoveStatusEvent " + std::to_string(fileId) + " " +
                   std::to_string(status));
}
