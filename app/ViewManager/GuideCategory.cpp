// The view manager's side of the guide: what it does as the guide controller's navigator (the guide screen's
// slot, whether the guide is on show, the account's channel lists, leaving the guide screen, and acting on a
// chosen programme row: the guide controller's remote keys while streaming, or the connection started from
// the home screen's guide), and the guide operations that reach into other features and so stay here for
// now: answers a refused password of the load-only connection, asks the account service for the favourite
// and master channel lists of the stored input, runs the load-only connection that reads a device's
// configuration without streaming, and its failure; decides whether the home screen offers the guide;
// forgets the guide data of the previous account. The guide's queries, command table, favourites editing,
// the archived guide data of the connected device and input, and the keys of a chosen programme are the
// guide controller's (Guide/NUIGuideController.cpp).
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
#include "ViewManager/StreamingStart.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"

namespace {

constexpr int32_t kPlayerPropDeviceConfigured = 243;
constexpr int32_t kPlayerPropStartFlag = 506;
// The account directory's answer for an entry it holds.
constexpr SE::SE_Result kEntryFound = 0x70000;
// The load-only connection: connect without a stream, over the direct connection path.
constexpr uint32_t kLoadOnlyStartFlags = SE::_SStartParams::kConnectOnly | kUIStartFlagDirectPath;
// The view switch used where no animation is asked for: the switch layer's default (its shortest) push.
constexpr int32_t kSwitchPlain = -1;

SE::SE_Result SetNumber(ISE_SMPropSet* set, int32_t id, int32_t value) {
  return set->SE_SetProperty(id, CSE_SMValue(value));
}

// The account directory's entry at index; none when the directory lacks it.
SE_Ref<SE::ISE_TB_BoxProps> DirectoryEntryAt(SE::ISE_TB_BoxListEnum* list, int32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (!list || index < 0 || list->GetAt(static_cast<uint32_t>(index), entry.Out()) != kEntryFound) entry.Reset();
  return entry;
}

// Whether the entry carries a finder id of at least one byte.
bool HasFinderId(SE::ISE_TB_BoxProps* entry) {
  CSE_SMValue fid;
  if (SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid))) return false;
  ISE_SMData* data = fid.GetData();
  return data && data->SE_ActualLength() > 0;
}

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
  return isPrivacyPolicyEnabled() ? mReporterCount.Get() : nullptr;
}

// ---- The load-only connection's refused password

void NUIViewManager::handleInvalidCredentialsForLoadConfig() {
  removeSuperViewAndRelease(mAskPasswordView);
  if (mBoxProps && UIPropNumber(mBoxProps.Get(), SE::SE_BoxProp::AutoPassword).value_or(0) != 0) {
    std::optional<int64_t> configured =
        mSDK_RuvuvIvizud ? UIPropNumber(mSDK_RuvuvIvizud.Get(), kPlayerPropDeviceConfigured) : std::nullopt;
    if (!configured) {
      logWrenEventWithFIDAndMsg("Load Config: Invalid Credentials");
      showCustomAlert(std::string("AskPasswordViewHeaderText"), std::string("InvalidPwdReadOnlyMessage"));
      handleCommand(EAskPasswordViewCancelCmd, nullptr);
    } else if (*configured == 0) {
      stopStreamingSwitchToNonStreamingView(4);
      showCustomAlert(std::string("TBILErrorsBoxUnconfiguredTitle"), std::string("ViVavidDirectoryBoxUnconfiguredErrorText"));
    }
    return;
  }
  auto ask = PL::Make<NUIAskPasswordView>(this);
  mAskPasswordView = ask;
  if (mViewController && mViewController->IsViewLoaded()) mViewController->GetView()->AddSubview(ask);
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

// ---- The load-only connection

// Prepares the connection as for streaming and starts it connect-only with the directory entry; mBoxProps
// holds the entry (the refused-password handling reads it).
bool NUIViewManager::startLoadOnlyConnection(SE::ISE_TB_BoxProps* entry) {
  mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>(entry);
  const bool wifi = isCurrentConnectionTypeWifi();
  setVideoQualityOnSDK(wifi);
  setClientConnectionType(wifi);
  connectTheNetwork(wifi);
  setClientDeviceType();
  if (mEngineEntry.setHttpHostResolutionStatus) mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);
  SE::_SStartParams params;
  params.m_boxProps = entry;
  params.m_flags = kLoadOnlyStartFlags;
  SE::ISE_Tavrabox* connected = nullptr;
  const SE::SE_Result result = mSDK_RuvuvIvizud->Start(params, &connected);
  mSDK_TavraBox.Attach(connected);
  if (SE::SE_Failed(result)) return false;
  setTableNames();
  return true;
}

bool NUIViewManager::startloadConfig(int32_t index) {
  if (!mSDK_RuvuvIvizud) return false;
  SE_Ref<SE::ISE_TB_BoxProps> entry = DirectoryEntryAt(mTACDirectoryList.Get(), index);
  if (!entry) return false;
  if (HasFinderId(entry.Get())) entry->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  bLoadOnlyMode = true;
  mSDK_TavraBox.Reset();
  SetNumber(mSDK_RuvuvIvizud.Get(), kPlayerPropStartFlag, 0);
  return startLoadOnlyConnection(entry.Get());
}

// The typed password (never logged) and user go into the account's entry, which the load-only connection
// then starts with again.
void NUIViewManager::reloadConfifForBoxIndex(int32_t index, const std::string& password, bool isAdmin) {
  SE_Ref<SE::ISE_TB_BoxProps> entry = DirectoryEntryAt(mTACDirectoryList.Get(), index);
  if (!entry) return;
  entry->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password.c_str())));
  entry->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(isAdmin ? "admin" : "guest")));
  if (!mSDK_RuvuvIvizud) return;
  bLoadOnlyMode = true;
  mSDK_TavraBox.Reset();
  startLoadOnlyConnection(entry.Get());
}

void NUIViewManager::handleLoadConfigError() {
  const std::string text = UILocalizedString("LoadConfigFailureGenericText");
  logWrenErrorWithFIDAndErr("Load Config: " + text, std::string());
  showCustomAlert(std::nullopt, std::string("LoadConfigFailureGenericText"));
  setMainState(EMainStateHome);
  mStage->mSubState = EStreamingSubStateNone;
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mConnectView, kSwitchPlain, false);
}

// ---- A new account

void NUIViewManager::resetDataOnEmailIdChange() {
  if (!mDataArchiver) return;
  if (mDataArchiver->mMiscData) mDataArchiver->mMiscData->mLastStreamedBoxId = -1;
  if (mDataArchiver->mSettingsViewData) mDataArchiver->mSettingsViewData->mIsEPGFirstTime = true;
  if (NUIEPGData* data = mDataArchiver->mEPGData.Get()) {
    data->mLastConnectedBoxId = -1;
    data->mInputType = 0;
    data->mFinderId.clear();
    data->mLineUpId.clear();
    data->mDoesBoxCountrySupportEpg = true;
    data->mDoesInputSupportEPG = true;
    data->mIsDVR = false;
    data->mIsFavoriteEPG = false;
  }
}

