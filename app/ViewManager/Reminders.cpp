// The guide-reminder entry points the application delegate calls, and the accessors they read (the guide
// list's reload after a reminder is the guide controller's reloadEPGTable).
#include "Guide/NUIEPGView.h"
#include "Player/VideoInput.h"
#include "SM/Value.h"
#include "TBIL/Input/TBInput.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::setHomeChannelNumTo(const std::string& channel, int64_t boxId) {
  mLaunchedFromNotif = true;
  if (!mHandles.mDataArchiver) return;
  mHandles.mDataArchiver->mSettingsViewData->mReminderChannelNumber = channel;
  mHandles.mDataArchiver->mMiscData->mLastStreamedBoxId = boxId;
  mHandles.mDataArchiver->commitAllDataToFile();
}

void NUIViewManager::checkStateAndSwitchToChannelNum(const std::string&) {
  // On the idle home screen the connection starts through the command dispatcher (command 13), and while
  // streaming the channel is tuned through the remote control; both join here with those groups. Other
  // states do nothing.
}

int64_t NUIViewManager::getCurrentTavraBoxId() const {
  return mHandles.mDataArchiver && mHandles.mDataArchiver->mEPGData
             ? mHandles.mDataArchiver->mEPGData->mLastConnectedBoxId
             : 0;
}

bool NUIViewManager::isEPGSupported() const {
  if (!mHandles.mSDK_TavraBox) return false;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(mHandles.mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return false;
  CSE_SMValue v;
  if (SE::SE_Failed(input->SE_GetProperty(SE_TBInputProp::GuideCapable, v))) return false;
  return static_cast<uint32_t>(v) != 0;
}
