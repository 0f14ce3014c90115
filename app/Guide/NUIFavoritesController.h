// NUIFavoritesController: the user's favourite channel list and the master list of the stored input.
//
// It asks the account service for either list, sets up the favourites controls of the streaming screens
// when a stream starts, stores the lists the engine refreshed offline and hands them to the favourites strip
// or the guide on show, and decides what the account service's answer with the user's list does: a list the
// guide launch waited on opens the guide (after the configuration load) or goes to the guide on screen, a
// list that arrived while streaming enables the favourites controls and records whether the user has
// favourites, and a failure fails the guide launch its own way or takes the favourites off the streaming
// screens (the strip, a guide over the video, the button, the listen-only overlay). The master list's answer
// and the edited list's are the guide controller's (Guide/NUIGuideController.h), which hands them to the
// guide screen.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIFavoritesNavigator (not retained). The lists themselves stay in the
// navigator's handles(): the streaming bar's favourite swipe, the channel logo, the stop of a stream and the
// offline refreshes read them as well, and the engine's answer is stored there under the navigator's lock
// (eventMonitor()); the controller reads, stores and drops them under that lock and hands them out
// (channelLists(), which the guide asks for too), with the selected favourite's channel record and the
// favourites strip. The screens' slots, the interface state and the view switches stay with the navigator.
//
// Threads. Main thread only; the lists are taken under the navigator's lock, and the controller calls out
// with no lock held (a list let go is released outside the lock).
#pragma once

#include <cstdint>
#include <string>

#include "Guide/NUIGuideController.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/View.h"

class NUIScreenMaking;
class NUIDirectoryActions;
class NUIEPGView;
class NUIOptionsBarController;
class NUIStreamingView;
class NUIViewSwitching;
class NUIStreamingActions;

// What the favourites controller asks of the navigator that owns it. Main thread only.
class NUIFavoritesNavigator : public virtual NUIInterfaceStateNavigator,
                              public virtual NUISessionNavigator,
                              public virtual NUIFeatureAccess {
 public:
  virtual ~NUIFavoritesNavigator() = default;

  // ---- The current input (the interface state is NUIInterfaceStateNavigator's)
  // (Whether the current input changed since the stream started, when the favourite status is not recorded, is
  // the session's mIsInputChanged; whether it has guide data is the guide controller's answer.)

  // ---- What the lists' requests and answers use
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h):
  // the settings archive (its guide data names the input the lists are for) and the account session (null
  // without them), the connected device (null without one).
  virtual NUIEngineHandles& handles() = 0;
  // The lock the account's channel lists in handles() are read and written under (the event handler stores
  // the last list request's result, the session's mTacError, under it on the engine's thread).
  virtual PL::Monitor& eventMonitor() = 0;
  // The analytics recorder (the usage counters while usage counting is allowed, the errors naming the device).
  // (NUIFeatureAccess's usageRecording().)

  // ---- The screens
  // The screens' slots (ViewManager/NUIScreens.h): the guide screen's, the home screen's, the favourites
  // strip's and the listen-only overlay's among them.
  virtual NUIScreens& screens() = 0;
  // The guide controller (the guide screen's delegate), the screen in the guide's slot (null when there is
  // none), and whether the guide is on screen (main state 15, or 18 with sub-state 8).
  // (NUIFeatureAccess's guideController().)
  virtual NUIEPGView* guideView() = 0;
  virtual bool isGuideOnScreen() const = 0;
  // The screen factories (the home screen's among them; the kind of listen-only overlay the next one is made
  // as, 0: favourites are there, is the session's mListenOnlyViewType).
  // (NUIFeatureAccess's screenMaking().)
  // The switches' target the overlays over the video send their commands to.
  virtual NUIViewSwitching& commandTarget() = 0;
  // The streaming screen and the options bar (null without them).
  virtual NUIStreamingView* streamingView() = 0;
  // (NUIFeatureAccess's optionsBarController().)
  // The view switches (see NUIViewSwitching), and the connect screen handed to a switch that leaves it.
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  virtual void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) = 0;
  virtual NUIViewFieldAddress connectViewLeaving() = 0;
  // The guide's first-launch tip, once per archived guide data.
  virtual void showFirstTimeEPGLaunchTipMessage() = 0;

  // ---- What it asks of the other features
  // The directory (the failure of the configuration load that the guide launch waited on, and its way back).
  // (NUIFeatureAccess's directoryActions().)
  // The stream's control (the position chosen in the user's favourite list).
  // (NUIFeatureAccess's streamingActions().)
};

// What the guide and streaming-errors features ask of the favourites controller (reached through their
// navigators' favoritesController()). Main thread only.
class NUIFavoritesActions {
 public:
  virtual bool downloadFavList(bool userFavorites) = 0;
  // The account's channel lists and the last list request's result, taken under the navigator's lock.
  virtual NUIGuideChannelLists channelLists() = 0;
  // The channel record of the selected favourite: null unless favourites are available, the user's list is
  // there, the selected index is not negative and the list has an entry there.
  virtual SE_Ref<ISE_SMPropSet> selectedFavoriteChannel() = 0;
  // The favourites strip made anew in its slot (the old one leaves the screen and is released) with the
  // user's list, its edit button shown.
  virtual void createFavoriteView() = 0;

 protected:
  ~NUIFavoritesActions() = default;
};

class NUIFavoritesController final : public NUIFavoritesActions {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIFavoritesController(NUIFavoritesNavigator& navigator);
  NUIFavoritesController(const NUIFavoritesController&) = delete;
  NUIFavoritesController& operator=(const NUIFavoritesController&) = delete;

  // Asks the account service for the user's favourites (true) or the master list of the stored input; false
  // without an account session or archived guide data, or when the request was refused.
  bool downloadFavList(bool userFavorites) override;

  // ---- The account's channel lists (held in the navigator's handles(), under its lock) and the strip
  NUIGuideChannelLists channelLists() override;
  // Lets go of the user's list (taken out under the lock, released outside it).
  void dropUserFavoriteList();
  // Stores list (a reference added; may be null) as the user's favourites (true) or the master list, under
  // the lock; the one it replaces is let go.
  void storeChannelList(bool userFavorites, SE::ISE_TACChannelList* list);
  SE_Ref<ISE_SMPropSet> selectedFavoriteChannel() override;
  void createFavoriteView() override;

  // ---- The user's favourite list (posted by the event handler once the account service answered)
  // Input property 4020 of the connected device's current input; true without a device or a current input.
  bool isFavoriteSupported();
  // The list arrived or failed (the navigator's channel lists hold it and the result), in main state
  // streaming, connecting, guide configuration load or guide, for an input that offers favourites: a failure
  // goes to handleFavoriteListError(); a list the guide launch waited for opens the guide (from the
  // configuration load) or goes to the guide on screen; otherwise the guide over the video queries with it,
  // the guide-supported flag is set anew and the favourite status recorded.
  void getUserFavouriteListCompletedForList();
  // With a readable list: the favourites controls enabled, and (while usage is counted and the input did
  // not change) whether the user has favourites recorded.
  void setFavoriteStatus();
  // The guide launch that waited on the list fails its own way; otherwise the list goes, the favourites
  // strip and a guide over the video leave, the failure is logged and told, the favourites button is dimmed,
  // the listen-only overlay made, the audio/video item enabled and no favourites recorded.
  void handleFavoriteListError();

  // ---- What the answer does on the screens
  // The guide screen made with the user's list for the guide launch that waited on it (main state guide),
  // switched to from the connect screen, with the first-launch tip; the launch counted.
  void createAndLoadEPGView();
  // The guide launch's download failed: logged and told, then back to the home screen from the guide.
  void handleFavDownloadErrForEPG();
  // The favourites controls of the streaming screens enabled: the flag, the button, the listen-only kind for
  // a device with favourites, the audio/video item.
  void enableFavoriteButton();
  // The listen-only overlay made anew for a device without favourites.
  void createListenView();
  // The favourites strip taken away.
  void removeFavoriteView();

  // ---- The favourites on the streaming screens once a stream started (or its input changed)
  // Sets the favourites-supported flag from input property 4020 of the connected device's current input:
  // supported without a device, not supported without a readable current input.
  void checkFavoriteSupportForCurrentInput();
  // With the account's device list loaded and favourites supported: the streaming screen logged in with its
  // favourites button dimmed until the user's list is there, and the options bar's audio/video item dimmed;
  // otherwise logged out and not dimmed. The listen-only overlay's kind: 2 without the device list, 1 for an
  // input without favourites (else left as it is).
  void createListenOnlyViewAndStartDownloadingFavList();

  // ---- Offline refreshes (the engine's refresh events, which the engine-events controller drains on the main
  // thread and hands on)
  // A refreshed user list (null ignored) is stored; the favourites strip on show refreshes its carousel
  // with it, else the guide gets it (refreshFavList).
  void offlineModeFavListRefresh(SE::ISE_TACChannelList* list);
  // A refreshed master list (null ignored) is stored and handed to the guide on show (the guide, or over
  // the video the guide or its favourites editing).
  void offlineModeMasterListRefresh(SE::ISE_TACChannelList* list);
  // The user's list handed to the guide screen: to the guide (or the guide over the video) as a refresh,
  // to the favourites editing over the video as the list it waits for; nothing without a guide screen.
  void refreshFavList();

  // ===== State
  NUIFavoritesNavigator& mNavigator;
};
