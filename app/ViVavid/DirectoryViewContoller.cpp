/*
 * Lets the user pick the device for a pending request and then moves the navigation stack to the
 * screen where the result belongs. ViewDidLoad builds the list from mHazelsArray and
 * mDirectoryViewMode, so both must be set before the view loads. A tap comes back as
 * handleDirectoryCommand, which records the device, starts the transfer that fits the session and
 * asset type, and leaves through displayAssetsOnHazelSelected or, for an unconfigured device,
 * handleBackButton. These steps share the session type held by the controller, so the order in
 * which it is read and cleared matters.
 */
#include "ViVavid/DirectoryViewContoller.h"
#include "ViVavid/ViVavidScreens.h"

#include <cmath>

#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Application.h"

void DirectoryViewContoller::ViewDidLoad() {
  SetTitle(UILocalizedString("DirectoryViewTitle"));
  // With no devices mDirectoryView stays null and the screen has just its title and back button.
  if (!mHazelsArray.empty()) {
    mDirectoryView = PL::Make<NUIDirectoryView>(mHazelsArray, static_cast<NUIDirectoryChooserProtocol*>(this),
                                                PL::Ref<NUIEPGData>(), mDirectoryViewMode);
    GetView()->AddSubview(mDirectoryView);
  }
  const std::string title = UILocalizedString("FavoriteViewBackButton");
  const PL::Font font = PL::Font::BoldSystem(14);
  // The text gets 30 points of room: a title 41.6 wide gives 41 + 30 = 71, an empty one gives 30.
  const double width = title.empty() ? 30 : std::floor(PL::MeasureText(title, font).width) + 30;
  mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 6, width, 26));
  mBackButton->SetTitle(title);
  mBackButton->TitleLabel()->SetFont(font);
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back.png"));
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back_SELECT.png"), PL::ControlState::kHighlighted);
  mBackButton->AddTarget(this, [this](PL::Control&) { handleBackButton(); }, PL::ControlEvent::kTouchUpInside);
  GetNavigationItem().leftView = mBackButton;
}

void DirectoryViewContoller::ViewWillAppear(bool animated) {
  ViVavidScreen::ViewWillAppear(animated);
  PL::Application::Shared().SetStatusBarHidden(false, false);
}

// Runs on every way out, also when the viewer is pushed on top of the chooser, so the main state
// is set here and not in the separate exits.
void DirectoryViewContoller::ViewWillDisappear(bool animated) {
  PL::ViewController::ViewWillDisappear(animated);
  if (CopyToPlayToController* c = mC2P2Controller())
    if (NUIViewSwitching* p = c->mProtocolObject()) p->setMainState(EMainStateViVavid);
}

void DirectoryViewContoller::handleDirectoryCommand(int32_t command, NUICommandData data) {
  CopyToPlayToController* c = mC2P2Controller();
  const int32_t* chosen = data.As<const int32_t>();
  if (command != kDeviceChosen || !c || !chosen) return;
  const int32_t index = *chosen;
  // The test for a negative index comes first, since the cast would turn it into a huge number.
  // With 3 devices 0 to 2 pass and 3 is dropped.
  if (index < 0 || static_cast<size_t>(index) >= mHazelsArray.size()) return;
  // Rows are held as plain objects; a null or differently typed one ends the command before
  // anything is recorded.
  auto* box = dynamic_cast<NUITavraBoxItem*>(mHazelsArray[index].Get());
  if (!box) return;
  c->setMLastConnectedBoxId(box->mBoxFinderId);
  c->commitLastConnBoxId();
  // Copied once, so the branches below agree on the type even if a call they make changes the
  // controller's.
  const int32_t type = c->mCurrentMediaSessionType();
  const std::optional<std::string> address = box->mBoxLANAdd;
  const int32_t port = box->mBoxC2P2Port;
  if (type == EMediaSessionPlayTo || type == EMediaSessionCopyTo) {
    if (box->mIsBoxUnconfigured) {
      c->mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidDirectoryBoxUnconfiguredErrorTitle"),
                                        UILocalizedString("ViVavidDirectoryBoxUnconfiguredErrorText"));
    } else if (c->mAlbumAssetType() == 0) {
      if (type == EMediaSessionPlayTo) c->sendSelectedPhotosForSlideShowForBoxAddress(address, port);
      else c->uploadSelectedPhotosForBoxAddress(address, port);
    } else if (c->mAlbumAssetType() == 1) {
      if (type == EMediaSessionPlayTo) c->sendSelectedVideosForPlaybackForBoxAddress(address, port);
      else c->uploadSelectedVideosForBoxAddress(address, port);
    }
  } else if (type == EMediaSessionAutoCopyTo && !box->mIsBoxUnconfigured) {
    if (NUIViewSwitching* p = c->mProtocolObject()) p->startAutoCopyToForBox(box);
  }
  // Clearing the type first makes handleBackButton skip its auto copy-to branch, so on this path
  // it just pops the chooser.
  if (box->mIsBoxUnconfigured) {
    c->setMCurrentMediaSessionType(EMediaSessionNone);
    handleBackButton();
  } else {
    displayAssetsOnHazelSelected();
  }
}

void DirectoryViewContoller::displayAssetsOnHazelSelected() {
  CopyToPlayToController* c = mC2P2Controller();
  PL::NavigationController* nav = GetNavigationController();
  if (!c || !nav) return;
  const auto& stack = nav->ViewControllers();
  PL::ViewController* below = nullptr;
  // Looks for the chooser from the root up and takes the screen beneath it: in a stack of grid,
  // viewer, chooser it is found at 2 and below is the viewer at 1. At position 0 there is nothing
  // beneath, and below stays null.
  for (size_t i = 0; i < stack.size(); ++i) {
    if (stack[i].Get() == this || stack[i]->Title() == Title()) {
      below = i > 0 ? stack[i - 1].Get() : nullptr;
      break;
    }
  }
  auto* viewer = dynamic_cast<PhotoDisplayViewController*>(below);
  const int32_t type = c->mCurrentMediaSessionType();
  if (type == EMediaSessionPlayTo) {
    // Play-to started from outside the viewer: a new viewer goes on top of the chooser at the
    // first image. It is given its controller and index before the push.
    if (!viewer) {
      auto next = PL::Make<PhotoDisplayViewController>();
      next->mCurrentState = 0;
      next->setMC2P2Controller(c);
      next->mSelectedImgIndex = 0;
      nav->Push(next, true);
    } else {
      viewer->mCurrentState = 0;
      // The kept index is checked against the current array, and the entry against null, before
      // the shown item is marked as selected.
      const int32_t i = viewer->mSelectedImgIndex;
      if (i >= 0 && static_cast<size_t>(i) < viewer->mAssetsArray.size() && viewer->mAssetsArray[i])
        viewer->mAssetsArray[i]->mIsAssetSelected = true;
      nav->Pop(true);
    }
  } else if (type == EMediaSessionCopyTo || type == EMediaSessionAutoCopyTo) {
    if (viewer) {
      for (const auto& vc : stack)
        if (dynamic_cast<AlbumContentsViewController*>(vc.Get())) {
          // A copy-to started in the viewer goes back past it to the grid. The return ends the
          // walk through the stack and keeps the single pop below from removing one more screen.
          nav->PopTo(vc.Get(), true);
          return;
        }
    }
    nav->Pop(true);
  }
}

void DirectoryViewContoller::handleBackButton() {
  CopyToPlayToController* c = mC2P2Controller();
  // Must be tested before the session type is cleared below. The new state is set and committed
  // first, so the delegate is handed the value that is already in force.
  if (c && c->mCurrentMediaSessionType() == EMediaSessionAutoCopyTo) {
    c->setMAutoCopyState(EAutoCopyOff);
    c->commitLastAutoCopyToState();
    if (c->mCopyToProgressDelegate) c->mCopyToProgressDelegate->updateAutoCopyState(c->mAutoCopyState());
  }
  if (c) c->setMCurrentMediaSessionType(EMediaSessionNone);
  if (PL::NavigationController* nav = GetNavigationController()) nav->Pop(true);
}
