// The view manager's side of the guide: what it does as the guide controller's navigator (the guide screen's
// slot, whether the guide is on show, the account's channel lists, leaving the guide screen, and acting on a
// chosen programme row: the guide controller's remote keys while streaming, or the connection started from
// the home screen's guide), and the guide operations that reach into other features and so stay here for
// now: asks the account service for the favourite and master channel lists of the stored input; decides
// whether the home screen offers the guide. The guide's queries, command table, favourites editing, the
// archived guide data of the connected device and input, and the keys of a chosen programme are the guide
// controller's (Guide/NUIGuideController.cpp); the load-only connection that reads a device's configuration
// without streaming, its refused password and its failure are the directory controller's
// (Directory/NUIDirectoryController.cpp).
//
// Everything here runs on the main thread. The account's channel lists and mTacError are written by the
// engine's threads under mMonitor; the guide controller gets them together under it (channelLists()).
#include <string>

#include "Account/NUIConnectView.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Engine/StartParams.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGView.h"
#include "Player/VideoInput.h"
#include "SM/Value.h"
#include "TAC/TACSession.h"
#include "TBIL/Input/TBInput.h"
#include "UAL/Data.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"

namespace {

// The view switch used where no animation is asked for: the switch layer's default (its shortest) push.
constexpr int32_t kSwitchPlain = -1;

}  // namespace

// ---- The guide controller's navigator

NUIEPGView* NUIViewManager::guideView() { return dynamic_cast<NUIEPGView*>(mEPGView.Get()); }

bool NUIViewManager::isGuideOnScreen() const {
  const int32_t main = mStage->mMainState;
  return mEPGView && (main == EMainStateGuide || (main == EMainStateStreaming && mStage->mSubState == EStreamingSubStateGuide));
}

NUIGuideChannelLists NUIViewManager::channelLists() {
  PL::MonitorGuard g(mMonitor);
  return NUIGuideChannelLists{mUserFavoriteList, mMasterFavList, mTacError};
}

NUIReporterCount* NUIViewManager::allowedUsageCounter() {
  return isPrivacyPolicyEnabled() ? mAnalytics->mReporterCount.Get() : nullptr;
}

// ---- A chosen programme and leaving the guide screen

void NUIViewManager::tuneToGuideProgramme(NUIEPGCellItem* item) {
  mCustomIR = true;
  logWrenEventWithFIDAndMsg("EPG: Program Selected");
  if (mStage->mMainState == EMainStateStreaming) {
    if (item) mGuide->handleEPGCellCliCkedWhileStreaming(*item);
  } else if (mStage->mMainState == EMainStateGuide) {
    if (item) mGuide->sendRightClicksForItem(*item);
    mConnectType = 3;
    setMainState(EMainStateConnecting, EStreamingSubStateNone, ETransitionStateNone);
    removeSuperViewAndRelease(mConnectView);
    const PL::Value* dict = getSizeDict("NUIConnectView");
    mConnectView = PL::Make<NUIConnectView>("LocatingText", this, dict ? *dict : PL::Value());
    setLabelForConnectingView();
    switchToView(mConnectView.Get(), &mEPGView, kSwitchPlain, false);
  }
}

void NUIViewManager::leaveGuideScreen() {
  if (mStage->mMainState == EMainStateGuide) {
    setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
    createNonStreamingView();
    switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
  } else if (mStage->mMainState == EMainStateStreaming) {
    PL::Application::Shared().SetStatusBarHidden(true, false);
    showAcitivityIndicator(true);
    mStage->mSubState = EStreamingSubStateVideoOnly;
    removeStreamingSubView(&mEPGView, EViewTransitionStreamingSlideFromRight, false);
  }
}

// ---- Favourite and master channel lists

bool NUIViewManager::downloadFavList(bool userFavorites) {
  NUIEPGData* data = mDataArchiver ? mDataArchiver->mEPGData.Get() : nullptr;
  if (!mSDK_TACSession || !data) return false;
  SE::_tsFavConfigInfo context;
  context.m_inputType = static_cast<uint32_t>(data->mInputType);
  context.m_finderId = CSE_UAL_Desc8(data->mFinderId.c_str());
  context.m_lineupId = CSE_UAL_Desc8(data->mLineUpId.c_str());
  const ETACChannelListType kind = userFavorites ? TAC_CHANNELS_FAVOURITES : TAC_CHANNELS_MASTER;
  return mSDK_TACSession->SE_GetChannels(kind, &context) >= 0;
}

// ---- Whether the home screen offers the guide

bool NUIViewManager::showGuideInNonStreamingView() {
  if (!mDataArchiver || !mDataArchiver->mEPGData || !mDataArchiver->mMiscData) return false;
  const NUIEPGData& data = *mDataArchiver->mEPGData;
  return data.mLastConnectedBoxId == mDataArchiver->mMiscData->mLastStreamedBoxId && data.mDoesBoxCountrySupportEpg &&
         data.mDoesInputSupportEPG;
}
