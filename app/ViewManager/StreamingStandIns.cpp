// The operations of groups not built yet that the streaming commands and the stream status call (player
// mode, inputs, display mode, the overlays' factories, the streaming bar and D-pad, stopping, the
// connection-lost report, the password prompts, the usage analytics and counters), in their smallest form:
// each records its call and arguments in mRecordedCalls, and an operation with an answer gives the one
// set in mStandInAnswers under its name (false when none). Each goes when its group lands.
#include <string>

#include "Common/UIViewHelpers.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIOptionsBar.h"
#include "ViewManager/NUIViewManager.h"

namespace {

std::string YesNo(bool v) { return v ? "YES" : "NO"; }

}  // namespace

bool NUIViewManager::changePlayerMode(int32_t mode) {
  mRecordedCalls.push_back("changePlayerMode:" + std::to_string(mode));
  const auto it = mStandInAnswers.find("changePlayerMode");
  return it != mStandInAnswers.end() && it->second;
}
void NUIViewManager::switchInputWithIndex(int32_t index) {
  mRecordedCalls.push_back("switchInputWithIndex:" + std::to_string(index));
}
void NUIViewManager::createWhatsConnectedInputArrayAndView() {
  mRecordedCalls.push_back("createWhatsConnectedInputArrayAndView");
  removeSuperViewAndRelease(mWhatsConnectedView);
  mWhatsConnectedView = PL::Make<PL::View>();
}
void NUIViewManager::changeDisplayMode(int32_t mode) {
  mRecordedCalls.push_back("changeDisplayMode:" + std::to_string(mode));
}
void NUIViewManager::createOptionsView() {
  mRecordedCalls.push_back("createOptionsView");
  removeSuperViewAndRelease(mOptionsView);
  mOptionsView = PL::Make<NUIOptionsBar>();
}
void NUIViewManager::kickUser(bool takeOver, const std::optional<std::string>& password) {
  // The password itself is never recorded.
  mRecordedCalls.push_back("kickUser:" + YesNo(takeOver) + " WithPassword:" + (password ? "given" : "nil"));
}
void NUIViewManager::setVideoQualityForHTTPStreaming() { mRecordedCalls.push_back("setVideoQualityForHTTPStreaming"); }
