// The album grid and the viewer as the controller sees them (its two progress delegates): each call is
// recorded as "<operation> <arguments>", in call order. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "ViVavid/CopyToPlayToController.h"

namespace NUI_Test {

// Turns the controller's progress callbacks into text that a test can compare as a whole list or
// count by prefix. Attach points both delegate fields of the controller at this object; from then
// on the overrides format their arguments and hand the line to Note, which appends it to calls.
// Nothing here resets those fields or empties the list, so entries pile up over a test unless it
// clears them itself.
class ProgressRecorder : public CopyToProgressUpdateDelegate, public PlayToProgressUpdateDelegate {
 public:
  // CopyToProgressUpdateDelegate
  void updateAutoCopyState(int32_t state) override { Note("updateAutoCopyState " + std::to_string(state)); }
  void updateAssetAtIndex(int32_t index) override { Note("updateAssetAtIndex " + std::to_string(index)); }
  void copyToProgressedToVal(float value, int32_t index) override {
    // Adding 0.5 before the truncating cast rounds to the nearest whole percent: 0.256 becomes
    // 26.1 and is noted as 26.
    Note("copyToProgressedToVal " + std::to_string(static_cast<int>(value * 100 + 0.5f)) + " " + std::to_string(index));
  }
  // Answers without an entry, so a query from the controller doesn't disturb the expected order.
  PL::AssetsGroup* shownAssetGroup() const override { return shown; }
  void handleCopyToSessionCreationEvent(int32_t status, int32_t sessionType, bool changed) override {
    Note("handleCopyToSessionCreationEvent " + std::to_string(status) + " " + std::to_string(sessionType) + " " +
         (changed ? "1" : "0"));
  }
  void handleManualCopyToErrorEvent() override { Note("handleManualCopyToErrorEvent"); }
  void handleCopyToOperationCompletedForSessionType(int32_t t) override {
    Note("handleCopyToOperationCompletedForSessionType " + std::to_string(t));
  }
  // PlayToProgressUpdateDelegate
  void playToStateUpdatedForAssetAtIndex(int32_t index) override {
    Note("playToStateUpdatedForAssetAtIndex " + std::to_string(index));
  }
  void handlePlayToSessionCreationEvent(int32_t status, bool autoAdvance, bool changed) override {
    Note("handlePlayToSessionCreationEvent " + std::to_string(status) + " " + (autoAdvance ? "1" : "0") + " " +
         (changed ? "1" : "0"));
  }
  void handlePlayToErrorEvent() override { Note("handlePlayToErrorEvent"); }
  void handlePlayToConflict() override { Note("handlePlayToConflict"); }
  void handleEndOfPlaylistEvent() override { Note("handleEndOfPlaylistEvent"); }

  // Makes this both delegates of the controller.
  void Attach(CopyToPlayToController* c) {
    c->mCopyToProgressDelegate = this;
    c->mPlayToProgressDelegate = this;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    // A match counts only at position 0. "updateAssetAtIndex 1" also counts index 12, and an empty
    // prefix counts every entry.
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  std::vector<std::string> calls;
  PL::AssetsGroup* shown = nullptr;

 private:
  void Note(std::string s) { calls.push_back(std::move(s)); }
};

}  // namespace NUI_Test
