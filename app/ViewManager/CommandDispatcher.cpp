// The view manager's command dispatcher and the small operations the views may ask of it.
//
// handleCommand() is the single entry of every user action: it drops numbers that name no command and
// hands every other command to the handler of its group (the account group: the directory screen's
// commands are the directory controller's, the login, home and feedback screens the account controller's,
// the settings screens and the terms of use the settings controller's; the streaming group: the remote
// bar's coming and going is the bars controller's, the options bar's coming and going and its mode items
// the options-bar controller's, the connection-lost report and the take-over and device-password answers
// the streaming-errors controller's, the overlays over the video and the gestures on it the
// streaming-overlays controller's, the remote-control keys the remote-keys controller's; the guide, whose
// command table is the guide controller's; Vi Vavid, whose command table is the Vi Vavid controller's, then
// frame sharing and logging, whose command table is the sharing controller's). Each handler tests the
// states it depends on first and otherwise does nothing, completes synchronously, and counts usage only
// while the settings' privacy switch is on.
#include <algorithm>
#include <cctype>
#include <utility>

#include "Directory/NUITavraBoxItem.h"
#include "Common/UILayout.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Image.h"

namespace {

// Every command of the account group is one controller's: the directory controller's, the account
// controller's or the settings controller's, never two and never none.
constexpr bool AccountGroupIsSplitBetweenTheControllers() {
  for (int32_t c = kUIFirstCommand - 1; c <= kUILastCommand + 1; ++c) {
    const int owners = (NUIDirectoryController::IsDirectoryControllerCommand(c) ? 1 : 0) +
                       (NUIAccountController::IsAccountControllerCommand(c) ? 1 : 0) +
                       (NUISettingsController::IsSettingsControllerCommand(c) ? 1 : 0);
    if (owners != (UICommandGroupOf(c) == EUICommandGroup::Account ? 1 : 0)) return false;
  }
  return true;
}
static_assert(AccountGroupIsSplitBetweenTheControllers());

// Every command of the streaming group is one controller's: the bars controller's, the options-bar
// controller's, the streaming-errors controller's, the streaming-overlays controller's or the remote-keys
// controller's, never two and never none.
constexpr bool StreamingGroupIsSplitBetweenTheControllers() {
  for (int32_t c = kUIFirstCommand - 1; c <= kUILastCommand + 1; ++c) {
    const int owners = (NUIStreamingBarsController::IsStreamingBarsCommand(c) ? 1 : 0) +
                       (NUIOptionsBarController::IsOptionsBarCommand(c) ? 1 : 0) +
                       (NUIStreamingErrorsController::IsStreamingErrorsCommand(c) ? 1 : 0) +
                       (NUIStreamingOverlaysController::IsStreamingOverlaysCommand(c) ? 1 : 0) +
                       (NUIRemoteKeysController::IsRemoteKeysCommand(c) ? 1 : 0);
    if (owners != (UICommandGroupOf(c) == EUICommandGroup::Streaming ? 1 : 0)) return false;
  }
  return true;
}
static_assert(StreamingGroupIsSplitBetweenTheControllers());

// The layout entry of the activity indicator.
constexpr const char* kActivityIndicatorClass = "ActivityIndicatorView";
// Alignment of the indicator's rectangle (scaled with the screen width).
constexpr int32_t kActivityIndicatorAlignment = 5;

}  // namespace

void NUIViewManager::handleCommand(int32_t command, NUICommandData data) {
  switch (UICommandGroupOf(command)) {
    case EUICommandGroup::Account:
      if (!mDirectory->handleDirectoryCommand(command, data) && !mAccount->handleAccountCommand(command, data))
        mSettings->handleSettingsCommand(command, data);
      break;
    case EUICommandGroup::Streaming:
      if (!mBars->handleStreamingBarsCommand(command, data) && !mOptions->handleOptionsBarCommand(command, data) &&
          !mStreamingErrors->handleStreamingErrorsCommand(command, data) &&
          !mOverlays->handleStreamingOverlaysCommand(command, data))
        mRemoteKeys->handleRemoteKeysCommand(command, data);
      break;
    case EUICommandGroup::Guide:
      mGuide->handleGuideCommand(command, data);
      break;
    case EUICommandGroup::ViVavidSharing:
      if (!mViVavid->handleViVavidCommand(command, data)) mSharing->handleSharingCommand(command, data);
      break;
    case EUICommandGroup::None:
      break;
  }
}

// ---- The views' protocol

void NUIViewManager::showAcitivityIndicator(bool show) {
  auto* indicator = dynamic_cast<PL::ActivityIndicatorView*>(mActivityIndicatorView.Get());
  if (show && mStage->mSubState != EStreamingSubStateGuide) {
    if (indicator && indicator->IsAnimating()) return;
    PL::View* root = mViewController && mViewController->IsViewLoaded() ? mViewController->GetView() : nullptr;
    if (mActivityIndicatorView) mActivityIndicatorView->RemoveFromSuperview();
    auto made = PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::WhiteLarge);
    const PL::Value entry = UIGetViewDict(kActivityIndicatorClass);
    const PL::Rect rect = UIGetRectFromDictionary(entry.Find("ViewRect"), kActivityIndicatorAlignment);
    made->SetCenter(rect.origin);
    if (root) root->AddSubview(made);
    made->StartAnimating();
    mActivityIndicatorView = made;
    return;
  }
  if (indicator) indicator->StopAnimating();
  if (mActivityIndicatorView) mActivityIndicatorView->RemoveFromSuperview();
  mActivityIndicatorView.Reset();
}

std::vector<PL::Ref<NUITavraBoxItem>> NUIViewManager::getHazelsArray() { return mDirectory->mLan.getHazelsArray(); }
