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
void NUIViewManager::createFavoriteView() {
  mRecordedCalls.push_back("createFavoriteView");
  removeSuperViewAndRelease(mFavoriteView);
  mFavoriteView = PL::Make<NUIFavoriteView>();
}
void NUIViewManager::kickUser(bool takeOver, const std::optional<std::string>& password) {
  // The password itself is never recorded.
  mRecordedCalls.push_back("kickUser:" + YesNo(takeOver) + " WithPassword:" + (password ? "given" : "nil"));
}
void NUIViewManager::stopStreaming(bool keepDevice, bool appExit) {
  mRecordedCalls.push_back("stopStreaming:" + YesNo(keepDevice) + " WithAppExit:" + YesNo(appExit));
}
void NUIViewManager::handleConnectionLost() { mRecordedCalls.push_back("handleConnectionLost"); }
void NUIViewManager::setVideoQualityForHTTPStreaming() { mRecordedCalls.push_back("setVideoQualityForHTTPStreaming"); }
void NUIViewManager::handleDynamicStreamingBarButtonCmd(int32_t slot) {
  mRecordedCalls.push_back("handleDynamicStreamingBarButtonCmd:" + std::to_string(slot));
}
void NUIViewManager::handleDPadTabCmd(int32_t command, int32_t count) {
  mRecordedCalls.push_back("handleDPadTabCmd:" + std::to_string(command) + " WithCount:" + std::to_string(count));
}
void NUIViewManager::showChannelLogosView() { mRecordedCalls.push_back("showChannelLogosView"); }
void NUIViewManager::changeChannelWhileLeftRightSwipe() { mRecordedCalls.push_back("changeChannelWhileLeftRightSwipe"); }
void NUIViewManager::showChannelUpDownView(int32_t direction) {
  mRecordedCalls.push_back("showChannelUpDownView:" + std::to_string(direction));
}
void NUIViewManager::showErrorMessageWhileLeftRightSwipe(int32_t error) {
  mRecordedCalls.push_back("showErrorMessageWhileLeftRightSwipe:" + std::to_string(error));
}
void NUIViewManager::showFirstTimeEPGLaunchTipMessage() { mRecordedCalls.push_back("showFirstTimeEPGLaunchTipMessage"); }
void NUIViewManager::stopStreamingSwitchToNonStreamingView(int32_t reason) {
  mRecordedCalls.push_back("stopStreamingSwitchToNonStreamingView:" + std::to_string(reason));
}
void NUIViewManager::createNonStreamingView() {
  mRecordedCalls.push_back("createNonStreamingView");
  removeSuperViewAndRelease(mNonStreamingView);
  mNonStreamingView = PL::Make<PL::View>();
}
void NUIViewManager::logWrenEventWithFIDAndMsg(const std::string& message) {
  mRecordedCalls.push_back("logWrenEventWithFIDAndMsg:" + message);
}
void NUIViewManager::logDisconnectMethod(int32_t method) {
  mRecordedCalls.push_back("logDisconnectMethod:" + std::to_string(method));
}
void NUIViewManager::endTimedWrenEvent(const std::string& name) { mRecordedCalls.push_back("endTimedWrenEvent:" + name); }
void NUIViewManager::logTimeTillPlay(int32_t outcome) {
  mRecordedCalls.push_back("logTimeTillPlay:" + std::to_string(outcome));
}
void NUIViewManager::logOutcomeAndFirstFrameRendered() { mRecordedCalls.push_back("logOutcomeAndFirstFrameRendered"); }
void NUIViewManager::setAnalyticsDataAfterReviewPrompt(int32_t choice) {
  mRecordedCalls.push_back("setAnalyticsDataAfterReviewPrompt:" + std::to_string(choice));
}
void NUIViewManager::remoteControlPressed(const std::string& name, int32_t count) {
  mRecordedCalls.push_back("remoteControlPressed:" + name + " withCount:" + std::to_string(count));
}
void NUIViewManager::setFavoriteName(const std::string& callSign, int32_t count) {
  mRecordedCalls.push_back("setFavoriteName:" + callSign + " withCount:" + std::to_string(count));
}
void NUIViewManager::setCallSignName(const std::string& callSign, int32_t method) {
  mRecordedCalls.push_back("setCallSignName:" + callSign + " withMethod:" + std::to_string(method));
}
void NUIViewManager::setChannelNumber(const std::string& number) { mRecordedCalls.push_back("setChannelNumber:" + number); }
void NUIViewManager::handleIncorrectPassword(const std::string&, bool isAdmin, bool loadOnlyMode) {
  mRecordedCalls.push_back("handleIncorrectPassword:IsAdmin:" + YesNo(isAdmin) + " LoadOnlyMode:" + YesNo(loadOnlyMode));
}
bool NUIViewManager::handlePwdForTACNoPwd(const std::string&, bool isAdmin) {
  mRecordedCalls.push_back("handlePwdForTACNoPwd:IsAdmin:" + YesNo(isAdmin));
  const auto it = mStandInAnswers.find("handlePwdForTACNoPwd");
  return it != mStandInAnswers.end() && it->second;
}
