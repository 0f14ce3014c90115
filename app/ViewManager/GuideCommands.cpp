// The view commands of the guide, Vi Vavid, frame sharing and logging.
//
// Each handler tests the states it depends on first and otherwise does nothing. Usage is counted only
// while the settings' privacy switch is on.
#include <cstdio>
#include <ctime>
#include <string>

#include "Common/UIText.h"
#include "Common/UITime.h"
#include "EPG/EPG.h"
#include "Guide/NUIEPGView.h"
#include "Player/RuvuvIvizud.h"
#include "Streaming/NUIStreamingView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/UISocialSession.h"
#include "platform/ui/Analytics.h"

namespace {

// Turns a view command number into work through one switch, reading the untyped data as the type
// that command expects. Guide commands go to the view manager's own methods or the query manager,
// and some failures are reported back to the guide view. Discovery commands mostly set flags that
// later steps read, or start a LAN refresh. Sharing commands work with switchToShareView and
// requestDidLoad through mRefreshShareCommand and currentAPICall, which are set before the
// screenshot or request they describe.
constexpr int32_t kCounterEpgRefresh = 12;

// "EE MM/dd, hh:mm a" of a time in seconds since 1970, in local time.
std::string GuideUpdateTimeText(time_t seconds) {
  std::tm t{};
  localtime_r(&seconds, &t);
  char text[64];
  // On a 12-hour clock: 18:05 on Monday 3 June gives "Mon 06/03, 06:05 PM" in the C locale.
  std::strftime(text, sizeof text, "%a %m/%d, %I:%M %p", &t);
  return text;
}

}  // namespace

// The caller must pass data of the type the command's case casts to, since a void pointer carries
// no type to check.
void NUIViewManager::handleGuideCommand(int32_t command, void* data) {
  auto* guide = dynamic_cast<NUIEPGView*>(mEPGView.Get());
  auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  switch (command) {
    // ---- Guide
    case EEPGViewCloseCmd:
      handleEPGViewCloseCmd();
      break;
    case EEPGViewUpdateFavoritesCmd:
      // Missing data ends the command silently; only an update that returns false is reported to
      // the guide.
      if (data && !updateFavoriteList(data) && guide) guide->favoriteUpdated(false);
      break;
    case EEPGViewQueryCmd:
      // The raw pointer and the reference name the same object; both are set before doEPGQuery,
      // which takes no argument.
      mEPGQueryParam = static_cast<PL::Object*>(data);
      mEPGQueryParamHeld = PL::Ref<PL::Object>(mEPGQueryParam);
      doEPGQuery();
      break;
    case EEPGViewCancelQueryCmd:
      cancelEPGQuery();
      break;
    case EEPGViewLastUpdateTimeCmd: {
      if (!mEpgQueryManager) break;
      _SSE_Time cached{};
      const int32_t r = mEpgQueryManager->SE_GetLastCachedTime(cached);
      std::string text = UILocalizedString("EPGDateTimeViewUpdateText");
      text += r != 0 ? UILocalizedString("EPGDateTimeViewUpdateTextError")
                     : GuideUpdateTimeText(static_cast<time_t>(UIGetLocalTime(cached)));
      if (guide) guide->setTimeViewRefreshTimeText(text);
      break;
    }
    case EEPGViewDownloadMasterListCmd:
      if (!downloadFavList(false) && guide) guide->masterListDownloaded(nullptr, false);
      break;
    case EEPGViewRefreshCmd:
    case EEPGPurgeCmd: {
      if (!data) break;
      // Copied first, so the purge works on a value of its own rather than on the caller's object.
      const _SSE_Time copy = *static_cast<const _SSE_Time*>(data);
      if (mEpgQueryManager) mEpgQueryManager->SE_Purge(copy);
      if (command == EEPGViewRefreshCmd && mReporterCount && isUsageCountingAllowed())
        mReporterCount->setIntProp(kCounterEpgRefresh, 1);
      break;
    }
    case EEPGViewCellClickedCmd:
      handleEPGCellClicked(data);
      break;
    case EEPGViewRefreshFavoritesCmd: {
      _teSEOfflineModeOpStatus status = SE_OFFLINE_STATUS_DONE;
      uint8_t flag = 0;
      const bool inProgress =
          mSDK_RuvuvIvizud &&
          SE::SE_Succeeded(mSDK_RuvuvIvizud->SE_GetOfflineModeOpStatus(SE_OFFLINE_OP_FAVOURITES, status, flag)) &&
          status == SE_OFFLINE_STATUS_IN_PROGRESS;
      // A missing SDK or a failed status call counts as not in progress, so the guide still gets
      // the list; only a confirmed running operation holds it back.
      if (!inProgress && guide) guide->updateRefreshedUserFavList(mUserFavoriteList.Get());
      break;
    }
    case ELaunchEPGCmd:
      showFirstTimeEPGLaunchTipMessage();
      break;

    // ---- Vi Vavid
    case ECommitDataCmd:
      if (mDataArchiver) mDataArchiver->commitAllDataToFile();
      break;
    case EViVavidUserActionCmd: {
      mViVavidC2P2DiscoveryData = data;
      auto* c = dynamic_cast<CopyToPlayToController*>(mC2P2Controller.Get());
      if (mStage->mMainState == EMainStateViVavid || !c || !mDataArchiver || !mDataArchiver->mPrevAutoCopyToData) {
        handleViVavidDiscoveryWithNewList();
        break;
      }
      const int64_t last = mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState;
      // With session type 2, a finished model and no discovery running, a last state of 0 or 1
      // starts a refresh, while 2 does nothing.
      if (c->mCurrentMediaSessionType() == 2 && (last == 0 || last == 1) && c->mModelCreationComplete() &&
          !mDiscoveringLanBoxes)
        refreshLANDirectory();
      break;
    }
    case ERefreshLANDirectoryCmd: {
      const int32_t main = mStage->mMainState;
      if (main == EMainStateViVavid || main == EMainStateLoggingIn ||
          (main == EMainStateHome && mStage->mSubState == 0)) {
        // Set even while a discovery is running, when no second refresh is started.
        mDoLANDiscovery = true;
        if (!mDiscoveringLanBoxes) refreshLANDirectory();
      }
      break;
    }
    case EStopLANDiscoveryCmd:
      mDoLANDiscovery = false;
      break;
    case EStartAutoCopyToCmd:
      mStartAutoCopyTo = true;
      mViVavidC2P2DiscoveryData = nullptr;
      break;

    // ---- Frame sharing and logging
    case EShareComposeViewRefreshCmd:
      // Makes switchToShareView update the thumbnail of the open view instead of building a new
      // one.
      mRefreshShareCommand = true;
      if (streaming) streaming->setScreenshotDelegate(this);
      break;
    case EShareComposeViewCancelCmd:
    case EShareComposeViewShareCmd:
    case EShareComposeViewLogoutCmd: {
      auto* session = dynamic_cast<UISocialSession*>(mShareSession.Get());
      if (command == EShareComposeViewShareCmd && session) {
        const std::string message = data ? *static_cast<const std::string*>(data) : std::string();
        // Differs from the user details call's number, 14, so requestDidLoad does not take a name
        // in this answer as the user's name.
        currentAPICall = 21;
        session->requestWithPath("me/photos", {{"message", message}}, shareThumbImage.Get(), "POST", this);
      }
      if (command == EShareComposeViewLogoutCmd && session) session->logout();
      mStage->mSubState = EStreamingSubStateVideoOnly;
      if (streaming) streaming->setMAllTouchDisabled(false);
      mShowFSV = true;
      removeStreamingSubView(&mShareComposeView, 14, false);
      // Logging out keeps the image; cancelling or sharing drops it, after the upload request
      // above has been given it.
      if (command != EShareComposeViewLogoutCmd) shareThumbImage.Reset();
      break;
    }
    case ECaptureAndShareCmd:
      captureImageAndSwitchToShareView();
      break;
    case ELogEventCmd:
      // A usage event with the current device's finder id, only while usage analytics are allowed.
      if (data && isUsageCountingAllowed()) {
        const std::string fid = mDataArchiver && mDataArchiver->mEPGData ? mDataArchiver->mEPGData->mFinderId : "";
        PL::AnalyticsClient::LogEvent(*static_cast<const std::string*>(data), {{"FID", fid}});
      }
      break;
    default:
      break;
  }
}
