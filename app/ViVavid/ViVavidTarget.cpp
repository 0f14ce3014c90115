// Where a copy-to, play-to or auto copy-to request goes once the media-capable devices are known (the Vi
// Vavid controller; the device lists are the navigator's).
//
// The session type of the copy-to/play-to controller picks the device list (play-to: devices on the local
// network; copy-to: account devices also on the local network; auto copy-to: account devices). No device
// ends the request (with the none-found alert when a screen asked); one device gets the request at once
// (an unconfigured one ends it); several go to the device chooser when a screen asked, except that auto
// copy-to without a screen goes to the device it used last.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUITavraBoxItem.h"
#include "Common/UIText.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViVavid/NUIViVavidController.h"
#include "Archive/NUIDataArchiver.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/NUITPMState.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"

namespace {

constexpr int32_t kPlayTo = 1;
constexpr int32_t kAutoCopyTo = 2;
constexpr int32_t kCopyTo = 3;

bool SameFinderId(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<NUITavraBoxItem*> Rows(const std::vector<PL::Ref<PL::Object>>& list) {
  std::vector<NUITavraBoxItem*> rows;
  for (const auto& o : list)
    if (auto* r = dynamic_cast<NUITavraBoxItem*>(o.Get())) rows.push_back(r);
  return rows;
}

void ReenableInteraction(PL::ViewController* screen) {
  if (!screen) return;
  if (PL::NavigationController* nav = screen->GetNavigationController()) nav->GetView()->SetUserInteractionEnabled(true);
  screen->GetView()->SetUserInteractionEnabled(true);
}

}  // namespace

void NUIViVavidController::handleViVavidDiscoveryWithNewList() {
  auto* c = dynamic_cast<CopyToPlayToController*>(mC2P2Controller.Get());
  auto* sender = static_cast<PL::ViewController*>(mViVavidC2P2DiscoveryData);
  mNavigator.removeProgressView();
  ReenableInteraction(sender);
  if (!c) return;

  const int32_t type = c->mCurrentMediaSessionType();
  std::vector<PL::Ref<PL::Object>> list;
  const char* title = nullptr;
  const char* noneFound = nullptr;
  switch (type) {
    case kPlayTo:
      list = mNavigator.directoryActions()->lanOnlyHazels();
      title = "DirectoryViewPlayToText";
      noneFound = "DirectoryViewPlayToNoHazelsText";
      break;
    case kCopyTo:
      list = mNavigator.lanAndTacHazels();
      title = "DirectoryViewCopyToText";
      noneFound = "DirectoryViewCopyToNoHazelsText";
      break;
    case kAutoCopyTo:
      list = mNavigator.directoryActions()->tacOnlyHazels();
      title = "DirectoryViewAutoCopyToText";
      noneFound = "DirectoryViewAutoCopyToNoHazelsText";
      break;
    default:
      break;
  }
  const std::vector<NUITavraBoxItem*> rows = Rows(list);

  // The discovery event, like every usage event, only while usage analytics are allowed.
  if (mNavigator.usageRecording()->isUsageCountingAllowed()) {
    char event[96];
    std::snprintf(event, sizeof event, "Discovery: TavraBox spruce count:%d for session:%d",
                  static_cast<int>(rows.size()), static_cast<int>(type));
    PL::AnalyticsClient::LogEvent(event);
  }

  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  const int64_t lastState =
      archiver && archiver->mPrevAutoCopyToData ? archiver->mPrevAutoCopyToData->mLastAutoCopyToState : -1;
  auto autoCopyOff = [&] {
    c->setMAutoCopyState(sender ? 2 : 0);
    c->commitLastAutoCopyToState();
  };
  auto updateProgress = [&] {
    if (c->mCopyToProgressDelegate) c->mCopyToProgressDelegate->updateAutoCopyState(c->mAutoCopyState());
  };
  // Auto copy-to without a screen, to the device used last: its row of the merged list with a local
  // address gets the upload; without one auto copy-to goes off.
  auto uploadToPreviousDevice = [&] {
    const std::vector<PL::Ref<PL::Object>> merged = mNavigator.lanAndTacHazels();
    const std::string last = archiver && archiver->mPrevAutoCopyToData
                                 ? archiver->mPrevAutoCopyToData->mLastConnectedBoxId
                                 : std::string();
    for (NUITavraBoxItem* r : Rows(merged)) {
      if (SameFinderId(r->mBoxFinderId, last) && !r->mBoxLANAdd.empty()) {
        c->uploadAllMediaAssetsForBoxAddress(r->mBoxLANAdd, r->mBoxC2P2Port);
        return;
      }
    }
    c->setMAutoCopyState(0);
    c->commitLastAutoCopyToState();
    updateProgress();
  };
  auto* album = dynamic_cast<AlbumContentsViewController*>(sender);
  auto* photo = dynamic_cast<PhotoDisplayViewController*>(sender);

  if (rows.empty()) {
    if (type == kAutoCopyTo) {
      autoCopyOff();
      updateProgress();
    } else {
      c->setMCurrentMediaSessionType(0);
    }
    if (title && noneFound && sender) {
      auto alert = PL::Make<PL::AlertView>(UILocalizedString(title), UILocalizedString(noneFound), nullptr,
                                           std::string("OK"), std::vector<std::string>{});
      alert->Show();
    }
    return;
  }

  if (rows.size() == 1) {
    NUITavraBoxItem* d = rows.front();
    c->setMLastConnectedBoxId(d->mBoxFinderId);
    if (d->mIsBoxUnconfigured) {
      if (type == kAutoCopyTo)
        autoCopyOff();
      else
        c->mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidDirectoryBoxUnconfiguredErrorTitle"),
                                          UILocalizedString("ViVavidDirectoryBoxUnconfiguredErrorText"));
      c->setMCurrentMediaSessionType(0);
      return;
    }
    if (album) album->handleHazelPresentState();
    if (photo) photo->handleHazelPresentState();
    const std::optional<std::string> address = d->mBoxLANAdd;
    const int32_t port = d->mBoxC2P2Port;
    if (type == kPlayTo) {
      if (c->mAlbumAssetType() == 0) c->sendSelectedPhotosForSlideShowForBoxAddress(address, port);
      if (c->mAlbumAssetType() == 1) c->sendSelectedVideosForPlaybackForBoxAddress(address, port);
    } else if (type == kCopyTo) {
      if (c->mAlbumAssetType() == 0) c->uploadSelectedPhotosForBoxAddress(address, port);
      if (c->mAlbumAssetType() == 1) c->uploadSelectedVideosForBoxAddress(address, port);
    } else if (type == kAutoCopyTo) {
      if (sender || (lastState != 0 && lastState != 1)) {
        c->setMLastConnectedBoxId(d->mBoxFinderId);
        c->commitLastConnBoxId();
        const std::vector<PL::Ref<PL::Object>> merged = mNavigator.lanAndTacHazels();
        std::optional<std::string> target;
        int32_t targetPort = 0;
        for (NUITavraBoxItem* r : Rows(merged)) {
          if (SameFinderId(r->mBoxFinderId, d->mBoxFinderId)) {
            target = r->mBoxLANAdd;
            targetPort = r->mBoxC2P2Port;
            break;
          }
        }
        c->uploadAllMediaAssetsForBoxAddress(target, targetPort);
      } else {
        uploadToPreviousDevice();
      }
    }
    if (album && sender) {
      if (type == kPlayTo) {
        auto next = PL::Make<PhotoDisplayViewController>();
        next->mCurrentState = 0;
        next->setMC2P2Controller(c);
        next->mSelectedImgIndex = 0;
        if (PL::NavigationController* nav = album->GetNavigationController()) nav->Push(next, true);
        return;
      }
      if (type == kAutoCopyTo || type == kCopyTo) album->ViewDidAppear(true);
    } else if (photo) {
      if (type == kCopyTo) {
        if (PL::NavigationController* nav = photo->GetNavigationController()) nav->Pop(true);
      } else if (type == kPlayTo) {
        photo->mCurrentState = 0;
        const int32_t index = photo->mSelectedImgIndex;
        if (index >= 0 && static_cast<size_t>(index) < photo->mAssetsArray.size() && photo->mAssetsArray[index])
          photo->mAssetsArray[index]->mIsAssetSelected = true;
        photo->ViewWillAppear(true);
        photo->ViewDidAppear(true);
      }
    }
    return;
  }

  // Two or more devices.
  if (type == kAutoCopyTo && !sender && (lastState == 0 || lastState == 1)) {
    uploadToPreviousDevice();
    return;
  }
  if (!sender) return;
  if (album) album->handleHazelPresentState();
  if (photo) photo->handleHazelPresentState();
  mNavigator.setMainState(EMainStateDirectory);
  auto chooser = PL::Make<DirectoryViewContoller>();
  chooser->setMC2P2Controller(c);
  chooser->mDirectoryViewMode = 3;
  chooser->mHazelsArray = list;
  if (PL::NavigationController* nav = sender->GetNavigationController()) nav->Push(chooser, true);
}

// The feature's part of a finished local discovery (see NUIViVavidActions).
void NUIViVavidController::lanDirectoryForViVavid(bool inViVavid) {
  auto* controller = dynamic_cast<CopyToPlayToController*>(mC2P2Controller.Get());
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  auto autoCopyWaiting = [&] {
    if (!controller || !archive || !archive->mPrevAutoCopyToData) return false;
    const int64_t last = archive->mPrevAutoCopyToData->mLastAutoCopyToState;
    return controller->mCurrentMediaSessionType() == 2 && (last == 0 || last == 1) &&
           controller->mModelCreationComplete();
  };
  if (!inViVavid) {
    if (autoCopyWaiting()) {
      mViVavidC2P2DiscoveryData = nullptr;
      mNavigator.directoryActions()->populateLANDirectoryViewArray();
      handleViVavidDiscoveryWithNewList();
    }
  } else {
    mNavigator.directoryActions()->populateLANDirectoryViewArray();
    if (mStartAutoCopyTo) {
      if (autoCopyWaiting()) handleViVavidDiscoveryWithNewList();
      mStartAutoCopyTo = false;
    }
  }
  // A screen's request that waited for this discovery is answered with what it found, unless its user has
  // left the screen (no longer on a navigation stack) or Vi Vavid meanwhile.
  if (PL::Ref<PL::ViewController> waiting = std::move(mAwaitingLanDiscovery)) {
    mAwaitingLanDiscovery.Reset();
    if (inViVavid && waiting->GetNavigationController()) {
      mViVavidC2P2DiscoveryData = waiting.Get();
      handleViVavidDiscoveryWithNewList();
    } else if (mViVavidC2P2DiscoveryData == waiting.Get()) {
      mViVavidC2P2DiscoveryData = nullptr;
    }
  }
}
