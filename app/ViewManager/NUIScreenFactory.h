// NUIScreenFactory: the screens the view manager shows, made anew on demand, moved out of the view manager: the
// home, settings, add-device, directory and listen-only screens, the Vi Vavid media model with its controller
// and its first screen, the start-up screen choice, the return home after a stream and the layout look-up by
// view class. Main thread only.
//
// A factory first releases the screen its slot holds (off its superview, reference dropped, slot cleared) and
// then makes the new one, which is left in the slot. The slots stay the view manager's (reached through the
// navigator's screens()), so the order in which the screens go is unchanged.
//
// Ownership. The view manager (the navigator) makes one factory for its life and owns it; the factory keeps the
// navigator only as a NUIScreenFactoryNavigator (not retained). The factory owns the forwarder it hands the
// media model as its update delegate; the view manager declares the factory before the Vi Vavid controller
// (which holds the model), so the forwarder outlives the model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ViewManager/NUICommandData.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class MediaAssetsModelUpdateDelegate;
class NUIDirectoryController;
class NUIFavoritesActions;
class NUIGuideController;
class NUIViVavidController;
class NUIViewManagerController;
class NUIViewSwitching;

namespace PL {
class AssetsGroup;
}  // namespace PL

// The screen factories the other features call (through their navigators) and the view manager itself.
class NUIScreenMaking {
 public:
  virtual ~NUIScreenMaking() = default;

  virtual void createNonStreamingView() = 0;
  virtual void createSettingsView() = 0;
  virtual void createAddTavraBoxView() = 0;
  // Mode 0 LAN-only media-capable devices, 1 the account's devices, 2 merged, 3 account-only media-capable
  // devices; any other mode makes nothing.
  virtual void createDirectoryViewWithMode(int32_t mode) = 0;
  virtual void createListenOnlyView() = 0;
  virtual void createMediaAssetsAndC2P2Controllers() = 0;
  virtual void prepareViVavidOnce() = 0;
  virtual void createViVavidViewController() = 0;
  virtual void stopStreamingSwitchToNonStreamingView(int32_t transition) = 0;
  virtual void decideViewToLaunch() = 0;
  virtual const PL::Value* getSizeDict(const std::string& className) const = 0;

 protected:
  NUIScreenMaking() = default;
};

// What the screen factory asks of the navigator that owns it. Main thread only.
class NUIScreenFactoryNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIScreenFactoryNavigator() = default;

  // ---- Shared state: the engine references (the data archiver among them) and the screens' slots
  virtual NUIEngineHandles& handles() = 0;
  virtual NUIScreens& screens() = 0;
  // The object the screens send their view commands to.
  virtual NUIViewSwitching* viewSwitching() = 0;
  // The root view controller (null before it is made); Vi Vavid's screens are presented over it.
  virtual NUIViewManagerController* rootViewController() = 0;
  // (The layout list "Size" is the session's mSizeDict.)

  // ---- The other features
  // (NUIFeatureAccess's directoryController().)
  // (NUIFeatureAccess's guideController().)
  // (NUIFeatureAccess's viVavidController().)
  // The favourites (the favourites strip the listen-only screen shows).
  // (NUIFeatureAccess's favoritesActions().)
  virtual void handleCommand(int32_t command, NUICommandData data) = 0;
  // Makes the merged list of media-capable devices anew and returns it.
  virtual std::vector<PL::Ref<PL::Object>> lanAndTacHazels() = 0;
  // (The listen-only screen's type and the start-up step are the session's.)

  // ---- The interface state and the view switch
  virtual void stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) = 0;
  virtual void setMainState(int32_t main, int32_t sub, int32_t transition) = 0;
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // Hands the connect screen to a view switch (its slot's address; the switch releases and clears it).
  virtual PL::Ref<PL::View>* connectViewToRemove() = 0;
};

class NUIScreenFactory final : public NUIScreenMaking {
 public:
  explicit NUIScreenFactory(NUIScreenFactoryNavigator& navigator);
  ~NUIScreenFactory() override;
  NUIScreenFactory(const NUIScreenFactory&) = delete;
  NUIScreenFactory& operator=(const NUIScreenFactory&) = delete;

  void createNonStreamingView() override;
  void createSettingsView() override;
  void createAddTavraBoxView() override;
  void createDirectoryViewWithMode(int32_t mode) override;
  // Mode 0 shows the favourites strip (its edit button hidden) inside the listen-only screen.
  void createListenOnlyView() override;
  void createMediaAssetsAndC2P2Controllers() override;
  // The first time devices that take photos and videos are known (the archive has not asked for the photo
  // library yet): the media model and its controller are made, the copy-to/play-to client started, and the
  // library's use recorded in the archive.
  void prepareViVavidOnce() override;
  void createViVavidViewController() override;
  // Stops the stream and returns to the home screen with the transition given.
  void stopStreamingSwitchToNonStreamingView(int32_t transition) override;
  void decideViewToLaunch() override;
  // The layout entry of a view class (null for classes without one).
  const PL::Value* getSizeDict(const std::string& className) const override;

  // While the archive's guide-first-time flag is set: a guide launch preference becomes the last device's, the
  // guide's support flags and the first-time flag are cleared and the archive written.
  void changePersistentDataForFirstTime();
  // Whether Vi Vavid is offered (any media-capable device known); always asks for a LAN directory refresh.
  bool showViVavidButton();

  // The media model's update delegate.
  void mediaAssetGroupsUpdated() {}
  void mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup*) {}
  void mediaAssetUpdatedAtIndex(int32_t, PL::AssetsGroup*) {}
  void updateUIToStartRefreshingAssetsLibrary();
  void updateUIToStopRefreshingAssetsLibrary() {}

 private:
  NUIScreenFactoryNavigator& mNavigator;
  // Passes the media model's update calls to the factory (made with the Vi Vavid controller).
  std::unique_ptr<MediaAssetsModelUpdateDelegate> mMediaUpdateForwarder;
};
