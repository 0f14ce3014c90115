// The view commands sent while a device is connected or being connected: the overlays over the live video
// (options bar, what's connected, favourites, remote bar, gesture help, change quality, listen only), the
// gestures on the video, the remote-control keys, the take-over and device-password answers, the favourite
// choice and the quality change. Each handler tests the states it depends on first and otherwise does
// nothing; usage is counted only while the settings' privacy switch is on.
//
// Data objects: a pointer to one byte (34), a pointer to a signed 32-bit index, count or choice (70, 86,
// 94-99, 103, 104, 118), a std::string (74, 77, 78, 100). A missing data object leaves the command out.
//
// Main thread only.
#include <algorithm>
#include <cctype>
#include <string>
#include <sys/time.h>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "RCIL/RemoteCommand.h"
#include "Remote/NUIRemoteBarView.h"
#include "SM/Value.h"
#include "Streaming/NUIChangeVideoQualityView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/RunLoop.h"

namespace {

using SE_RCIL::ISE_RemoteCommand;

// Usage counters raised here.
constexpr int32_t kCountChannelUpDown = 0;
constexpr int32_t kCountKeypadChannel = 2;
constexpr int32_t kCountDoubleTap = 3;
constexpr int32_t kCountProgramGuideKey = 5;
constexpr int32_t kCountGuideOpened = 6;
constexpr int32_t kCountGuideShown = 9;

// Channel properties of a favourite list entry.
constexpr int32_t kChannelCallSign = 510;
constexpr int32_t kChannelNumber = 505;

// Player properties of the bit-rate refresh.
constexpr int32_t kPlayerHttpMode = 2007;
constexpr int32_t kPlayerBitRate = 2002;

// Device models that a firmware update gives high quality.
bool ModelNeedsFirmwareForHQ(int32_t product) {
  return product == 7 || product == 8 || product == 13 || product == 17 || product == 18;
}

// Sending keys and channels flushes the media chain, so the new picture is not held up by the old one.
constexpr uint8_t kFlushOnKey = 1;
constexpr SE::SE_Result kRequestSent = 0x70000;

NUIStreamingView* StreamingView(const PL::Ref<PL::View>& v) { return dynamic_cast<NUIStreamingView*>(v.Get()); }

template <class T>
const T* DataAs(void* data) {
  return static_cast<const T*>(data);
}

std::string Text(const CSE_UAL_Desc8& d) { return std::string(d.Data() ? d.Data() : "", d.Length()); }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether one of the command's remote functions is name (without regard to case).
bool HasFunction(ISE_RemoteCommand* command, const std::string& name) {
  SE_Ref<SE_RCIL::ISE_TB_RemoteFunctions> functions =
      SE_Ref<SE_RCIL::ISE_TB_RemoteFunctions>::Adopt(command->GetRemoteFunctions());
  if (!functions) return false;
  for (uint16_t i = 0; i < functions->GetFunctionCount(); ++i) {
    CSE_UAL_Desc8 f;
    if (functions->GetFunctionNameByIndex(i, f) && SameIgnoringCase(Text(f), name)) return true;
  }
  return false;
}

// The property as text: 8-bit and 16-bit texts (the latter taken byte-wise, which keeps digits) and numbers.
bool ReadText(ISE_SMPropSet* set, int32_t id, std::string& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  if (const CSE_UAL_Desc16* t = v) {
    out.clear();
    for (uint32_t i = 0; i < t->Length(); ++i) out.push_back(static_cast<char>(t->Data()[i]));
    return true;
  }
  if (const CSE_UAL_Desc8* t = v) {
    out = Text(*t);
    return true;
  }
  return false;
}

int64_t NowMilliseconds() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

}  // namespace

// ---- The device operations the commands use

void NUIViewManager::switchToChangeQualityView() {
  mStage->mSubState = EStreamingSubStateChangeQuality;
  const bool hls = checkIsHQSupported();
  const bool autoMode = hls && mMariProfileFirstMode != 0;
  const bool fwUpdate = !hls && ModelNeedsFirmwareForHQ(mProductID);
  removeSuperViewAndRelease(mChangeVideoQualityView);
  mChangeVideoQualityView = PL::Make<NUIChangeVideoQualityView>(mVideoQualityType, hls, autoMode, fwUpdate, this);
  if (!mChangeVideoQualityView) return;
  // The switch waits for the next turn, after the handler that asked for the view has returned.
  std::weak_ptr<NUIViewManager*> alive = mSwitchLiveness.owner;
  SE_Platform::RunLoop::Main().Perform([alive] {
    std::shared_ptr<NUIViewManager*> owner = alive.lock();
    NUIViewManager* vm = owner ? *owner : nullptr;
    if (vm && vm->mChangeVideoQualityView)
      vm->switchToView(vm->mChangeVideoQualityView.Get(), &vm->mGestureView, EViewTransitionFadeIn, false);
  });
}

// ---- The commands

void NUIViewManager::handleStreamingCommand(int32_t command, void* data) {
  NUIStreamingView* streaming = StreamingView(mStreamingView);
  auto touch = [streaming](bool on) {
    if (streaming) streaming->setMAllTouchDisabled(!on);
  };
  auto countKey = [this](const std::string& name) {
    if (mSDK_RuvuvIvizud) remoteControlPressed(name, 1);
  };
  // The listen-only view goes and the favourites strip with it, once the player is back to audio and video.
  auto leaveListenOnly = [&] {
    mStage->mSubState = EStreamingSubStateVideoOnly;
    touch(true);
    removeStreamingSubView(&mListenOnlyView, EViewTransitionStreamingSlideFromRight, false);
    mDimAVModeButtonInOptionsView = true;
    removeSuperViewAndRelease(mFavoriteView);
    showAcitivityIndicator(true);
    setBooleanState(EBooleanStateAudioOnly, false);
  };
  auto guideView = [this](int32_t mode, bool withList) {
    PL::Ref<NUIEPGData> guide = mDataArchiver ? mDataArchiver->mEPGData : PL::Ref<NUIEPGData>();
    return PL::Make<NUIEPGView>(mGuide.get(), mode, guide.Get(), withList ? mUserFavoriteList.Get() : nullptr);
  };

  switch (command) {
    // ---- Overlays
    case EGestureViewCloseCmd:
      if (mDataArchiver && mDataArchiver->mMiscData && !mDataArchiver->mMiscData->mGestureViewShown) {
        mDataArchiver->mMiscData->mGestureViewShown = true;
        mDataArchiver->commitAllDataToFile();
        mStage->mSubState = EStreamingSubStateVideoOnly;
        switchToView(nullptr, &mGestureView, EViewTransitionFadeIn, false);
      } else if (m_bFromChangeQualityView) {
        m_bFromChangeQualityView = false;
        switchToChangeQualityView();
      } else {
        mStage->mSubState = EStreamingSubStateOptionsBar;
        createOptionsView();
        switchToView(mOptionsView.Get(), &mGestureView, EViewTransitionFadeIn, false);
      }
      break;
    case EWhatsConnectedViewSelectInputCmd:
      if (!data) break;
      mStage->mSubState = EStreamingSubStateVideoOnly;
      switchInputWithIndex(*DataAs<uint8_t>(data));
      switchToView(nullptr, &mWhatsConnectedView, EViewTransitionFlipFromLeft, false);
      break;
    case EWhatsConnectedViewBackCmd:
      mStage->mSubState = EStreamingSubStateOptionsBar;
      createOptionsView();
      switchToView(mOptionsView.Get(), &mWhatsConnectedView, EViewTransitionFadeIn, false);
      break;
    case EWhatsConnectedViewTouchOutsideCmd:
      mShowFSV = true;
      mStage->mSubState = EStreamingSubStateVideoOnly;
      switchToView(nullptr, &mWhatsConnectedView, EViewTransitionFadeIn, false);
      break;
    case EStreamingBarFavoritesCmd:
      recordFirstAction("Favorite");
      mStage->mSubState = EStreamingSubStateFavorites;
      touch(false);
      createFavoriteView();
      switchtoStreamingSubView(mFavoriteView.Get(), EViewTransitionStreamingSlideFromLeft);
      break;
    case EStreamingBarRemoteCmd:
      recordFirstAction("Remote");
      createRemoteBarViewWithTab(3);
      mStage->mSubState = EStreamingSubStateRemoteBar;
      touch(false);
      switchtoStreamingSubView(mRemoteBarView.Get(), EViewTransitionStreamingSlideFromLeft);
      break;
    case EStreamingGuideCmd: {
      countUsage(kCountGuideOpened);
      if (streaming) streaming->showBufferingLevelText(false);
      showAcitivityIndicator(false);
      removeSuperViewAndRelease(mEPGView);
      const bool lineUp = mDataArchiver && mDataArchiver->mEPGData && !mDataArchiver->mEPGData->mLineUpId.empty();
      if (lineUp) {
        uint32_t favorites = 0;
        const bool withList = mUserFavoriteList && SE::SE_Succeeded(mUserFavoriteList->GetCount(favorites)) &&
                              favorites > 0;
        PL::Ref<NUIEPGView> guide = guideView(0, withList);
        if (withList) guide->startFavQueryWithFavList(mUserFavoriteList.Get());
        mEPGView = guide;
        mStage->mSubState = EStreamingSubStateGuide;
        switchtoStreamingSubView(mEPGView.Get(), EViewTransitionStreamingSlideFromLeft);
        countUsage(kCountGuideShown);
        if (isEPGSupported()) showFirstTimeEPGLaunchTipMessage();
      } else {
        mEPGView = guideView(1, false);
        mStage->mSubState = EStreamingSubStateGuide;
        switchtoStreamingSubView(mEPGView.Get(), EViewTransitionStreamingFade);
        countUsage(kCountGuideShown);
      }
      break;
    }
    case EStreamingBarSlot1Cmd:
      handleDynamicStreamingBarButtonCmd(0);
      break;
    case EStreamingBarSlot2Cmd:
      handleDynamicStreamingBarButtonCmd(1);
      break;
    case EStreamingBarOptionsCmd:
      recordFirstAction("Options");
      mStage->mSubState = EStreamingSubStateOptionsBar;
      touch(false);
      createOptionsView();
      switchtoStreamingSubView(mOptionsView.Get(), EViewTransitionStreamingSlideFromLeft);
      break;
    case EStreamingBarVideoQualityCmd:
      switchToChangeQualityView();
      break;
    case EOptionsBarBitrateRefreshCmd: {
      if (!mSDK_RuvuvIvizud) break;
      CSE_SMValue mode;
      int32_t bitrate = 0;
      if (SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetProperty(kPlayerHttpMode, mode)) &&
          static_cast<uint32_t>(mode) == 1) {
        bitrate = mHTTPStreamBitrate;
      } else {
        CSE_SMValue rate;
        if (SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetProperty(kPlayerBitRate, rate)))
          bitrate = static_cast<int32_t>(static_cast<uint32_t>(rate));
      }
      if (auto* bar = dynamic_cast<NUIOptionsBar*>(mOptionsView.Get())) bar->updateStreamingBitrate(bitrate);
      break;
    }
    case EStreamingViewNaturalSizeCmd:
      break;
    case EOptionsBarBackCmd:
      mStage->mSubState = EStreamingSubStateVideoOnly;
      removeStreamingSubView(&mOptionsView, EViewTransitionStreamingSlideFromRight, false);
      break;
    case EOptionsBarTouchOutsideCmd:
      mStage->mSubState = EStreamingSubStateVideoOnly;
      mShowFSV = true;
      touch(false);
      removeStreamingSubView(&mOptionsView, EViewTransitionStreamingSlideFromRight, false);
      break;
    case EOptionsBarAudioVideoModeCmd:
      if (getBoolFlagValue(EBooleanStateAudioOnly)) {
        if (changePlayerMode(0)) setBooleanState(EBooleanStateAudioOnly, false);
      } else {
        if (changePlayerMode(1)) setBooleanState(EBooleanStateAudioOnly, true);
      }
      mStage->mSubState = EStreamingSubStateListenOnly;
      switchToView(nullptr, &mOptionsView, EViewTransitionFadeIn, false);
      break;
    case EOptionsBarWhatsConnectedCmd:
      mStage->mSubState = EStreamingSubStateInputs;
      createWhatsConnectedInputArrayAndView();
      switchToView(mWhatsConnectedView.Get(), &mOptionsView, EViewTransitionFadeIn, false);
      break;
    case EOptionsBarHelpCmd:
      setMainState(EMainStateHelp, EStreamingSubStateNone, ETransitionStateNone);
      createHelpView();
      stopStreamingAndDeleteStreamingViews(false, false);
      switchToView(mHelpView.Get(), &mStreamingView, EViewTransitionFlipFromLeft, false);
      break;
    case EOptionsBarLetterboxCmd:
    case EOptionsBarStandardCmd:
    case EOptionsBarZoomCmd:
    case EOptionsBarAutoCmd: {
      static constexpr int32_t kModes[] = {1, 0, 2, 3};
      mStage->mSubState = EStreamingSubStateVideoOnly;
      changeDisplayMode(kModes[command - EOptionsBarLetterboxCmd]);
      break;
    }
    case EOptionsBarGestureHelpCmd:
      m_bFromChangeQualityView = false;
      mStage->mSubState = EStreamingSubStateGestureHelp;
      removeSuperViewAndRelease(mGestureView);
      mGestureView = PL::Make<NUIGestureView>(this);
      switchToView(mGestureView.Get(), &mOptionsView, EViewTransitionFadeIn, false);
      break;
    case EOptionsBarFormatCmd: {
      if (!mSDK_RemoteControl) break;
      SE_Ref<ISE_RemoteCommand> format =
          SE_Ref<ISE_RemoteCommand>::Adopt(mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8("F_FORMAT")));
      if (!format) break;
      countKey(Text(format->GetName()));
      sendIrCommand(format->GetCode());
      break;
    }
    case EOptionsBarDisconnectCmd:
      logDisconnectMethod(3);
      endTimedWrenEvent("Streaming Session Timed Event");
      stopStreamingSwitchToNonStreamingView(0);
      break;
    case EFavoriteViewBackCmd:
      if (mStage->mSubState != EStreamingSubStateListenOnly) {
        mStage->mSubState = EStreamingSubStateVideoOnly;
        touch(true);
        removeStreamingSubView(&mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
      } else if (changePlayerMode(0)) {
        leaveListenOnly();
      }
      break;
    case EFavoriteViewTouchOutsideCmd:
      mShowFSV = true;
      mStage->mSubState = EStreamingSubStateVideoOnly;
      removeStreamingSubView(&mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
      break;
    case EFavoriteViewSelectCmd: {
      if (!data) break;
      const int32_t position = *DataAs<int32_t>(data);
      mSelectedFavIndex = position;
      uint32_t count = 0;
      if (!mUserFavoriteList || SE::SE_Failed(mUserFavoriteList->GetCount(count))) break;
      // A position the list does not have comes from a stale view: the choice is ignored.
      if (position < 0 || static_cast<uint32_t>(position) >= count) break;
      ISE_SMPropSet* raw = nullptr;
      if (SE::SE_Failed(mUserFavoriteList->GetAt(static_cast<uint32_t>(position), &raw)) || !raw) break;
      SE_Ref<ISE_SMPropSet> channel = SE_Ref<ISE_SMPropSet>::Adopt(raw);
      std::string callSign;
      if (ReadText(channel.Get(), kChannelCallSign, callSign) && isUsageCountingAllowed() && mSDK_RuvuvIvizud) {
        setFavoriteName(callSign, 1);
        setCallSignName(callSign, 1);
      }
      std::string number;
      if (ReadText(channel.Get(), kChannelNumber, number)) switchToChannelNumber(number);
      break;
    }
    case EFavoriteViewEditCmd: {
      mStage->mSubState = EStreamingSubStateGuideFavoritesEditing;
      mStage->mTransitionState = ETransitionStateNone;
      if (streaming) streaming->showBufferingLevelText(false);
      removeSuperViewAndRelease(mEPGView);
      PL::Ref<NUIEPGView> guide = guideView(2, true);
      mEPGView = guide;
      removeStreamingSubView(&mFavoriteView, EViewTransitionStreamingSlideFromRight, false);
      _teSEOfflineModeOpStatus status{};
      uint8_t flag = 0;
      const bool refreshing =
          mSDK_RuvuvIvizud &&
          SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetOfflineModeOpStatus(static_cast<_teSEOfflineModeOpType>(4),
                                                                       status, flag)) &&
          static_cast<int32_t>(status) == 1;
      if (!refreshing) guide->updateRefreshedUserFavList(mUserFavoriteList.Get());
      break;
    }
    case EEPGViewFavoritesDoneCmd:
      mStage->mSubState = EStreamingSubStateFavorites;
      mStage->mTransitionState = ETransitionStateNone;
      createFavoriteView();
      removeStreamingSubView(&mEPGView, EViewTransitionStreamingSlideFromRight, false);
      break;
    case EListenOnlyViewBackCmd:
      if (changePlayerMode(0)) leaveListenOnly();
      break;
    case ERemoteBarCloseCmd:
    case EDVRBarTouchOutsideCmd:
      mStage->mSubState = EStreamingSubStateVideoOnly;
      touch(true);
      mShowFSV = true;
      removeStreamingSubView(&mRemoteBarView, EViewTransitionStreamingFade, false);
      break;
    case ERemoteBarAllTabCloseCmd:
    case ERemoteBarTouchOutsideCmd:
      mStage->mSubState = EStreamingSubStateVideoOnly;
      touch(false);
      mShowFSV = true;
      removeStreamingSubView(&mRemoteBarView, EViewTransitionStreamingSlideFromRight, false);
      break;
    case ERemoteBarKeypadTabCancelCmd:
      mStage->mSubState = EStreamingSubStateVideoOnly;
      touch(true);
      switchToView(nullptr, &mRemoteBarView, EViewTransitionFadeIn, false);
      break;
    case ERemoteBarBackCmd:
      mStage->mSubState = EStreamingSubStateVideoOnly;
      touch(true);
      removeStreamingSubView(&mRemoteBarView, EViewTransitionStreamingSlideFromRight, false);
      break;
    case EChangeVideoQualityViewBackCmd:
    case EChangeVideoQualityViewTouchOutsideCmd:
      mShowFSV = true;
      mStage->mSubState = EStreamingSubStateVideoOnly;
      switchToView(nullptr, &mChangeVideoQualityView, EViewTransitionFadeIn, false);
      break;
    case EChangeVideoQualityViewHelpCmd:
      m_bFromChangeQualityView = true;
      mStage->mSubState = EStreamingSubStateGestureHelp;
      removeSuperViewAndRelease(mGestureView);
      mGestureView = PL::Make<NUIGestureView>(this);
      switchToView(mGestureView.Get(), &mChangeVideoQualityView, EViewTransitionFadeIn, false);
      break;

    // ---- Gestures on the video
    case EStreamingViewSwipeRightCmd:
    case EStreamingViewSwipeLeftCmd: {
      const int32_t sub = mStage->mSubState;
      if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGestureHelp) break;
      if (!mDataArchiver || !mDataArchiver->mSettingsViewData || !mDataArchiver->mSettingsViewData->mIsFavGestureSupported)
        break;
      const bool right = command == EStreamingViewSwipeRightCmd;
      recordFirstAction(right ? "Right Swipe" : "Left Swipe");
      if (!getBoolFlagValue(EBooleanStateDeviceListLoaded)) {
        showErrorMessageWhileLeftRightSwipe(1);
        break;
      }
      if (!getBoolFlagValue(EBooleanStateFavoritesSupportedByInput)) {
        showErrorMessageWhileLeftRightSwipe(2);
        break;
      }
      if (!getBoolFlagValue(EBooleanStateFavoritesAvailable)) break;
      uint32_t count = 0;
      if (!mUserFavoriteList || SE::SE_Failed(mUserFavoriteList->GetCount(count))) break;
      if (count == 0) {
        showErrorMessageWhileLeftRightSwipe(0);
        break;
      }
      const int32_t last = static_cast<int32_t>(count - 1);
      if (right) {
        if (mSelectedFavIndex == -1)
          mSelectedFavIndex = last;
        else if (--mSelectedFavIndex < 0)
          mSelectedFavIndex = last;
      } else {
        if (mSelectedFavIndex == -1) {
          mSelectedFavIndex = 0;
        } else {
          ++mSelectedFavIndex;
          if (SE::SE_Failed(mUserFavoriteList->GetCount(count))) break;
          if (mSelectedFavIndex >= static_cast<int32_t>(count)) mSelectedFavIndex = 0;
        }
      }
      showChannelLogosView();
      changeChannelWhileLeftRightSwipe();
      break;
    }
    case EStreamingViewSwipeUpCmd:
    case EStreamingViewSwipeDownCmd: {
      const int32_t sub = mStage->mSubState;
      if (sub == EStreamingSubStateGuide || sub == EStreamingSubStateGestureHelp) break;
      const bool up = command == EStreamingViewSwipeUpCmd;
      if (isCurrentDeviceUsesIrBlast()) {
        SE_Ref<ISE_RemoteCommand> key;
        if (mSDK_RemoteControl)
          key = SE_Ref<ISE_RemoteCommand>::Adopt(
              mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8(up ? "F_CHUP" : "F_CHDOWN")));
        if (!key) {
          showErrorMessageWhileLeftRightSwipe(up ? 3 : 4);
          break;
        }
      }
      recordFirstAction(up ? "Channel Up" : "Channel Down");
      if (mDataArchiver && mDataArchiver->mSettingsViewData && mDataArchiver->mSettingsViewData->mEnableUpDownGesture) {
        countUsage(kCountChannelUpDown);
        showChannelUpDownView(up ? 0 : 1);
        changeChannel(up ? 0 : 1);
      }
      break;
    }
    case EStreamingViewTapCmd:
      if (mStage->mSubState == EStreamingSubStateGuideFavoritesEditing ||
          mStage->mSubState == EStreamingSubStateGestureHelp)
        break;
      recordFirstAction("Tap On video");
      break;
    case EStreamingViewDoubleTapCmd:
      if (mStage->mSubState == EStreamingSubStateGuideFavoritesEditing ||
          mStage->mSubState == EStreamingSubStateGestureHelp)
        break;
      recordFirstAction("Tap On video");
      countUsage(kCountDoubleTap);
      if (mRemoteBarData && mRemoteBarData->mShowDvrTab) {
        createRemoteBarViewWithTab(0);
        setMainState(EMainStateStreaming, EStreamingSubStateRemoteBar, mStage->mTransitionState);
        switchToView(mRemoteBarView.Get(), nullptr, EViewTransitionFadeIn, true);
      } else {
        auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("NoDVRControlText"), nullptr,
                                                  UILocalizedString("OKText"), std::nullopt);
        alert->show();
      }
      break;

    // ---- Remote-control keys
    case EDVRBarButtonCmd: {
      if (!data || !mRemoteBarData) break;
      const int32_t index = *DataAs<int32_t>(data);
      if (index < 0 || static_cast<size_t>(index) >= mRemoteBarData->mDVRTabArray.size()) break;
      const PL::Ref<NUIDVRBarBtnItem>& item = mRemoteBarData->mDVRTabArray[static_cast<size_t>(index)];
      ISE_RemoteCommand* key = item ? item->mRemoteCmd() : nullptr;
      if (!key) break;
      const std::string name = Text(key->GetName());
      logWrenEventWithFIDAndMsg("Tapped: DVR Button :" + name);
      countKey(name);
      sendIrCommand(key->GetCode());
      break;
    }
    case EOSDViewRecordCmd:
    case EOSDViewLiveTVCmd:
    case EOSDViewExitCmd:
    case EOSDViewMenuCmd:
    case EOSDViewJumpCmd:
    case EOSDViewSelectCmd:
      handleDPadTabCmd(command, 1);
      break;
    case EOSDViewCursorUpCmd:
    case EOSDViewCursorDownCmd:
    case EOSDViewCursorLeftCmd:
    case EOSDViewCursorRightCmd:
    case EOSDViewPageUpCmd:
    case EOSDViewPageDownCmd:
      if (!data) break;
      handleDPadTabCmd(command, *DataAs<int32_t>(data));
      break;
    case ERemoteBarKeypadTabEnterCmd: {
      if (!data) break;
      const std::string& number = *DataAs<std::string>(data);
      logWrenEventWithFIDAndMsg("Tapped: Keypad Enter Command (ERemoteBarKeypadTabEnterCmd)");
      mStage->mSubState = EStreamingSubStateVideoOnly;
      touch(true);
      if (isUsageCountingAllowed()) {
        countUsage(kCountKeypadChannel);
        setChannelNumber(number);
      }
      switchToChannelNumber(number);
      mShowFSV = true;
      switchToView(nullptr, &mRemoteBarView, EViewTransitionFadeIn, false);
      break;
    }
    case ERemoteBarIrButtonCmd: {
      if (!data) break;
      const int32_t index = *DataAs<int32_t>(data);
      if (index < 0 || static_cast<size_t>(index) >= mRemoteUIArray.size()) break;
      auto* item = dynamic_cast<NUIIrRemoteItem*>(mRemoteUIArray[static_cast<size_t>(index)].Get());
      ISE_RemoteCommand* key = item ? item->mRemoteCommand() : nullptr;
      if (!key) break;
      countKey(Text(key->GetName()));
      sendIrCommand(key->GetCode());
      if (isUsageCountingAllowed() && HasFunction(key, "F_PROGUIDE")) countUsage(kCountProgramGuideKey);
      if (showOSDView(key)) {
        touch(false);
        if (auto* bar = dynamic_cast<NUIRemoteBarView*>(mRemoteBarView.Get())) bar->switchToTab(1);
      }
      break;
    }
    case ERemoteBarTunerButtonCmd: {
      if (!data) break;
      switch (*DataAs<int32_t>(data)) {
        case 1:
          changeChannel(0);
          countKey("Channel Up");
          break;
        case 2:
          changeChannel(1);
          countKey("Channel Down");
          break;
        case 3:
          changeChannel(2);
          countKey("Last Channel");
          break;
        case 4:
          mStage->mSubState = EStreamingSubStateRemoteBar;
          touch(false);
          if (auto* bar = dynamic_cast<NUIRemoteBarView*>(mRemoteBarView.Get())) bar->switchToTab(2);
          break;
        default:
          break;
      }
      break;
    }

    // ---- Device access and stream control
    case EKickUserViewKickCmd:
      removeSuperViewAndRelease(mKickUserView);
      kickUser(true, std::nullopt);
      if (mReporterCount) mReporterCount->m_TimeWhenTheUserStartsStreaming = static_cast<uint64_t>(NowMilliseconds());
      break;
    case EKickUserViewKickWithPasswordCmd:
      if (!data) break;
      kickUser(true, *DataAs<std::string>(data));
      removeSuperViewAndRelease(mKickUserView);
      break;
    case EKickUserViewCancelCmd:
      removeSuperViewAndRelease(mKickUserView);
      kickUser(false, std::nullopt);
      eSEAnalyticsUserState = 2;
      logTimeTillPlay(1);
      break;
    case EAskPasswordViewAdminCmd:
    case EAskPasswordViewGuestCmd: {
      if (!data) break;
      const std::string& password = *DataAs<std::string>(data);
      const bool admin = command == EAskPasswordViewAdminCmd;
      if (mStage->mMainState == EMainStateGuideConfigLoad &&
          mStage->mTransitionState == ETransitionStateGuideConfigLoad) {
        handleIncorrectPassword(password, admin, true);
      } else if (mStage->mMainState == EMainStateDevicePassword) {
        const bool accepted = handlePwdForTACNoPwd(password, admin);
        removeSuperViewAndRelease(mAskPwdViewForTACParseError);
        if (accepted) {
          setMainState(EMainStateConnecting);
        } else {
          setMainState(EMainStateHome);
          createNonStreamingView();
          switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
        }
      } else {
        handleIncorrectPassword(password, admin, false);
      }
      break;
    }
    case EAskPasswordViewCancelCmd:
      if (mStage->mMainState == EMainStateGuideConfigLoad &&
          mStage->mTransitionState == ETransitionStateGuideConfigLoad) {
        setMainState(EMainStateHome, EStreamingSubStateNone, mStage->mTransitionState);
        removeSuperViewAndRelease(mAskPasswordView);
        mStage->mTransitionState = ETransitionStateNone;
        createNonStreamingView();
        switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
      } else if (mStage->mMainState == EMainStateDevicePassword) {
        removeSuperViewAndRelease(mAskPwdViewForTACParseError);
        setMainState(EMainStateHome);
        createNonStreamingView();
        switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
      } else {
        removeSuperViewAndRelease(mAskPasswordView);
        mStage->mTransitionState = ETransitionStateNone;
        m_bSendAnalytics = false;
        stopStreamingSwitchToNonStreamingView(4);
      }
      break;
    case EConnectionLostCmd:
      handleConnectionLost();
      break;
    case EChangeVideoQualityViewSelectCmd: {
      if (!data) break;
      const int32_t choice = *DataAs<int32_t>(data);
      recordFirstAction("Video Quality");
      if (static_cast<uint32_t>(mVideoQualityType) > 1 || checkIsHQSupported()) {
        switchToView(nullptr, &mChangeVideoQualityView, EViewTransitionFadeIn, false);
        if (choice == 2) {
          mVideoQualityType = 2;
          logWrenEventWithFIDAndMsg("VideoQualityChange: SQ");
        } else if (choice == 1) {
          mVideoQualityType = 1;
          logWrenEventWithFIDAndMsg("VideoQualityChange: HQ");
        } else if (choice == 0) {
          mVideoQualityType = 0;
          logWrenEventWithFIDAndMsg("VideoQualityChange: AUTO");
        }
        mStage->mSubState = EStreamingSubStateQualitySwitch;
        if (streaming) {
          streaming->SetVideoRenderingState(0);
          streaming->showBufferingLevelText(false);
        }
        logDisconnectMethod(3);
        eSEAnalyticsUserState = 4;
        stopStreaming(false, false);
        touch(false);
        showAcitivityIndicator(true);
        if (NUIStreamingView* v = StreamingView(mStreamingView)) v->showVideoQualitySwitchingText(mVideoQualityType);
      } else {
        showCustomAlert(std::nullopt, std::string("HQNotSupportedText"));
        if (streaming) streaming->setVideoQuality(2);
      }
      break;
    }
    default:
      break;
  }
}
