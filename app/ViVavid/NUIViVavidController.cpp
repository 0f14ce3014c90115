// The Vi Vavid controller: its life and the Vi Vavid view commands (122-126), one table row each (see
// NUIViVavidController.h). The commands of frame sharing and logging (127-132) share the number range and
// are the sharing controller's (Streaming/NUISharingController.cpp).
//
// Each handler tests the states it depends on first and otherwise does nothing.
#include "ViVavid/NUIViVavidController.h"

#include <optional>
#include <string>

#include "Archive/NUIDataArchiver.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/SDKC2P2EventHandler.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/ViewController.h"

namespace {

using ViVavidCommandTable = NUICommandTable<NUIViVavidController>;
constexpr ViVavidCommandTable::Row kViVavidCommands[] = {
    ViVavidCommandTable::Command<void, &NUIViVavidController::handleCommitDataCmd>(ECommitDataCmd),
    ViVavidCommandTable::Command<PL::ViewController, &NUIViVavidController::handleViVavidUserActionCmd>(
        EViVavidUserActionCmd),
    ViVavidCommandTable::Command<void, &NUIViVavidController::handleRefreshLANDirectoryCmd>(ERefreshLANDirectoryCmd),
    ViVavidCommandTable::Command<void, &NUIViVavidController::handleStopLANDiscoveryCmd>(EStopLANDiscoveryCmd),
    ViVavidCommandTable::Command<void, &NUIViVavidController::handleStartAutoCopyToCmd>(EStartAutoCopyToCmd),
};
static_assert(ViVavidCommandTable::HasUniqueCommands(kViVavidCommands));
static_assert(UIHasOneRowPerCommandIn(kViVavidCommands, EUICommandGroup::ViVavidSharing, ECommitDataCmd,
                                      EStartAutoCopyToCmd),
              "a row for each of 122-126, and no other");

}  // namespace

NUIViVavidController::NUIViVavidController(NUIViVavidNavigator& navigator) : mNavigator(navigator) {}

NUIViVavidController::~NUIViVavidController() {
  // Sessions may still report to the handler: it is detached and kept, and later reports are dropped.
  CUISDKC2P2EventHandler::Retire(std::move(mC2P2EventHandler));
}

// ---- Commands

bool NUIViVavidController::IsViVavidCommand(int32_t command) {
  return ViVavidCommandTable::Handles(kViVavidCommands, command);
}

bool NUIViVavidController::handleViVavidCommand(int32_t command, NUICommandData data) {
  return ViVavidCommandTable::Dispatch(kViVavidCommands, *this, command, data);
}

void NUIViVavidController::handleCommitDataCmd() {
  if (NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get()) archiver->commitAllDataToFile();
}

void NUIViVavidController::handleViVavidUserActionCmd(PL::ViewController* sender) {
  mViVavidC2P2DiscoveryData = sender;
  auto* c = dynamic_cast<CopyToPlayToController*>(mC2P2Controller.Get());
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  if (mNavigator.mainState() == EMainStateViVavid || !c || !archiver || !archiver->mPrevAutoCopyToData) {
    if (awaitLanDiscovery(sender)) return;
    handleViVavidDiscoveryWithNewList();
    return;
  }
  const int64_t last = archiver->mPrevAutoCopyToData->mLastAutoCopyToState;
  if (c->mCurrentMediaSessionType() == 2 && (last == 0 || last == 1) && c->mModelCreationComplete() &&
      !mNavigator.directoryActions()->isDiscoveringLanBoxes())
    mNavigator.directoryActions()->refreshLANDirectory();
}

bool NUIViVavidController::awaitLanDiscovery(PL::ViewController* sender) {
  // The devices on the local network answer a discovery within its listening time: a user who asks right
  // after opening the photos (or before any discovery has answered) would otherwise be told that no device
  // exists while one is being found. The screen's progress view stays until the discovery ends.
  auto* c = dynamic_cast<CopyToPlayToController*>(mC2P2Controller.Get());
  if (!sender || !c || mNavigator.mainState() != EMainStateViVavid) return false;
  const int32_t type = c->mCurrentMediaSessionType();
  if (type != EMediaSessionPlayTo && type != EMediaSessionCopyTo) return false;
  NUIDirectoryActions* directory = mNavigator.directoryActions();
  if (!directory->lanOnlyHazels().empty()) return false;
  if (!directory->isDiscoveringLanBoxes()) {
    directory->setLANDiscoveryWanted(true);
    directory->refreshLANDirectory();
    if (!directory->isDiscoveringLanBoxes()) return false;
  }
  mAwaitingLanDiscovery = PL::Ref<PL::ViewController>(sender);
  return true;
}

void NUIViVavidController::handleRefreshLANDirectoryCmd() {
  const int32_t main = mNavigator.mainState();
  if (main == EMainStateViVavid || main == EMainStateLoggingIn ||
      (main == EMainStateHome && mNavigator.subState() == 0)) {
    NUIDirectoryActions* directory = mNavigator.directoryActions();
    directory->setLANDiscoveryWanted(true);
    if (!directory->isDiscoveringLanBoxes()) directory->refreshLANDirectory();
  }
}

void NUIViVavidController::handleStopLANDiscoveryCmd() {
  mNavigator.directoryActions()->setLANDiscoveryWanted(false);
}

void NUIViVavidController::handleStartAutoCopyToCmd() {
  mStartAutoCopyTo = true;
  mViVavidC2P2DiscoveryData = nullptr;
}

// ---- The device-list screen's automatic copy-to

void NUIViVavidController::startAutoCopyToForBox(NUITavraBoxItem* box) {
  if (!box) return;
  std::optional<std::string> address;
  int32_t port = 0;
  for (const PL::Ref<PL::Object>& o : mNavigator.lanAndTacHazels()) {
    auto* row = dynamic_cast<NUITavraBoxItem*>(o.Get());
    if (row && NUITavraBoxItem::SameFinderId(row->mBoxFinderId, box->mBoxFinderId)) {
      address = row->mBoxLANAdd;
      port = row->mBoxC2P2Port;
      break;
    }
  }
  if (PL::Ref<CopyToPlayToController> c = PL::RefCast<CopyToPlayToController>(mC2P2Controller))
    c->uploadAllMediaAssetsForBoxAddress(address, port);
}
