// NUIGuideController: the programme guide feature behind the guide screen.
//
// It owns the engine's guide query manager and the guide listener handed to it, the visible query and the
// background (prefetch) query, the newest response with its completion status, and the parameters of the
// last query the guide screen asked for (view command 108). It handles the guide's view commands (106-116)
// from one command table, runs the guide queries, hands the engine's guide results to the guide screen on
// the main thread, sends the favourites edited on the guide screen to the account service, hands the
// account service's answers with the master list and with an edited list to the guide screen, keeps the
// connected device's and input's guide data in the archive, and sends the remote keys that reach a chosen
// programme (at once while streaming; through the player's start options for a connection from the guide).
// The user's favourite list's answer and what it does on the screens are the favourites controller's
// (Guide/NUIFavoritesController.h); the master list's answer and the edited list's stay here, as they go to
// the guide screen.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIGuideNavigator (not retained). What the guide shares with other features
// stays with the navigator and is reached through that interface: the screens' slots (the guide screen's
// among them) and whether the guide is on show, the interface state, the view switches, the settings
// archive, the player, the connected device, its remote control and the requests sent through it, the account
// session, the account's directory rows and channel lists, the usage counters and alerts. The controller
// decides which screen follows a chosen programme or the guide's close (the connect screen, the home screen,
// the video alone) and asks the navigator for the switch.
//
// Threads. Everything runs on the main thread except the guide listener (Guide/CUIEPGListener.cpp), which
// runs on the engine's thread and touches mEPGResponse, mEPGResponseTime, mEPGStatus, mUIEPGQuery and
// mDefaultEPGQuery only under mMonitor; the main thread takes the same lock wherever it changes those fields,
// and calls out (to the engine, the navigator, the screen) with no lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Base.h"
#include "EPG/EPG.h"
#include "Guide/NUIEPGViewDelegate.h"
#include "Player/RuvuvIvizud.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIStreamingActions;
class NUIScreenMaking;
class CUIEPGListener;
class NUIConnectView;
class NUIDataArchiver;
class NUIEPGCellItem;
class NUIEPGView;
class NUIReporterCount;
class NUIViewSwitching;

namespace SE_RCIL {
class ISE_TB_RemoteControl;
}  // namespace SE_RCIL

// The account's channel lists of the connected device as the navigator holds them, and the result of the
// last list request (0 success), taken together under the navigator's lock.
struct NUIGuideChannelLists {
  SE_Ref<SE::ISE_TACChannelList> favourites;
  SE_Ref<SE::ISE_TACChannelList> master;
  int32_t error = 0;
};

class NUIUsageRecording;
class NUIDirectoryActions;
class NUIAccountActions;
class NUIFavoritesActions;

// What the guide controller asks of the navigator that owns it. Main thread only.
class NUIGuideNavigator : public virtual NUIInterfaceStateNavigator,
                          public virtual NUISessionNavigator,
                          public virtual NUIFeatureAccess {
 public:
  virtual ~NUIGuideNavigator() = default;

  // The navigator's dispatcher: the guide screen's commands of other groups (72, 132) go there.
  virtual void handleCommand(int32_t command, NUICommandData data) = 0;
  // The guide screen in the navigator's guide slot (null when there is none).
  virtual NUIEPGView* guideView() = 0;
  // The guide is on screen (main state 15, or 18 with sub-state 8) and exists.
  virtual bool isGuideOnScreen() const = 0;
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the settings archive (its guide data names the headend and the stored input), the player and the
  // account session (null before the engine has made them), and for the programme choice and the stored guide
  // data the connected device and its remote control (null without one).
  virtual NUIEngineHandles& handles() = 0;
  // (The account's channel lists and the last list request's result are the favourites controller's.)
  // The guide's first-launch tip, once per archived guide data.
  virtual void showFirstTimeEPGLaunchTipMessage() = 0;

  // ---- What the programme choice and the stored guide data use of what other features share
  // The stream's control (Streaming/NUIStreamingController.h): whether the connected device's current input
  // takes its keys as IR, and the connected device's remote: tunes to the channel number, sends one code,
  // sends count codes in one go.
  // (NUIFeatureAccess's streamingActions().)
  // (Whether the D-pad comes up once the stream the guide row started, or tuned, runs is the session's.)
  // The screens' slots (ViewManager/NUIScreens.h), the guide screen's among them, and taking an overlay off
  // the video (see NUIViewSwitching's removeStreamingSubView).
  virtual NUIScreens& screens() = 0;
  virtual void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) = 0;

  // ---- What leaving the guide screen and the connection from a chosen programme use
  // The screen factories: the home screen's (its slot and the connect screen's are among screens()) and the
  // layout entry of a view class (null without one); the target the screens send their commands to, and the
  // connect screen's label.
  // (NUIFeatureAccess's screenMaking().)
  virtual NUIViewSwitching& commandTarget() = 0;
  virtual void setLabelForConnectingView() = 0;
  // The full-screen view switch (see NUIViewSwitching) and the activity indicator over the root view.
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The connect screen handed to a switch that leaves it (the guide opened after the launch's connection).
  virtual NUIViewFieldAddress connectViewLeaving() = 0;
  virtual void showAcitivityIndicator(bool show) = 0;
  // (The connect type the connection that follows is made with is the session's; whether it sends keys of its
  // own is the directory controller's markCustomIr.)

  // ---- What it asks of the other features
  // The analytics recorder (call signs, guide shows, remote functions' presses; the usage counters while usage
  // counting is allowed, the settings' privacy switch; the event logged with the device's finder id).
  // (NUIFeatureAccess's usageRecording().)
  // The directory (the account's device rows, the last connected device's row).
  // (NUIFeatureAccess's directoryActions().)
  // The favourites (the request for the master list of the stored input, and the user's list a guide
  // launch downloads first).
  // (NUIFeatureAccess's favoritesActions().)
  // The account (the connect screen of the guide-only configuration load).
  // (NUIFeatureAccess's accountActions().)
};

// What the streaming, settings, account and directory features ask of the guide controller (reached through
// their navigators' guideActions()). Main thread only.
class NUIGuideActions {
 public:
  virtual void pauseGuideQueries() = 0;
  virtual void storeBoxSpecificEPGData() = 0;
  virtual void storeInputSpecificEPGDataToFile() = 0;
  virtual bool showGuideInNonStreamingView() = 0;
  // Whether the connected device's current input has guide data.
  virtual bool isEPGSupported() const = 0;
  // Whether the launch came from a guide reminder (mLaunchedFromNotif), and its end once the stream starts.
  virtual bool launchedFromReminder() const = 0;
  virtual void clearLaunchedFromReminder() = 0;
  // ---- The guide's launches (GuideLaunches.cpp)
  // From the directory: main state guide with the transition state kept, a new guide screen (the full
  // guide), switched to from the directory, the launch counted, then the favourites download: the
  // first-launch tip when it went, else the download alert and back home.
  virtual void launchGuideFromDirectory() = 0;
  // From the home screen: with a line-up the favourites download first (its failure: the alert, nothing
  // else); then a new guide screen (the full guide with a line-up, else the blank one), main state guide, the
  // launch counted and the first-launch tip.
  virtual void launchGuideFromHome() = 0;
  // The guide-only configuration load: its main state and transition state, a new connect screen with its
  // text switched to from the directory, and the load of the last connected device (its error handled).
  virtual void startGuideConfigLoad() = 0;
  // The launch's guide after its connection (main state guide): the full guide with the favourites download
  // (its failure: the alert and back home), or the blank guide; each switched to from the connect screen and
  // counted.
  virtual void launchEPGScreen() = 0;
  virtual void launchBlankEPGScreen() = 0;

 protected:
  ~NUIGuideActions() = default;
};

class NUIGuideController final : public NUIGuideActions, public NUIEPGViewDelegate {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIGuideController(NUIGuideNavigator& navigator);
  // Posted work of the listener finds the controller gone; the listener is deleted with it.
  ~NUIGuideController() override;
  NUIGuideController(const NUIGuideController&) = delete;
  NUIGuideController& operator=(const NUIGuideController&) = delete;

  // ---- The guide screen's delegate
  // The guide's commands (106-116) run here; every other command goes to the navigator's dispatcher.
  void handleCommand(int32_t command, NUICommandData data) override;
  int64_t getCurrentTavraBoxId() override;

  // ---- Reminders (the application delegate's entry points, through the navigator's guideController())
  // A guide reminder chose a channel and device: kept in the archive, and the launch marked as coming from a
  // reminder (mLaunchedFromNotif).
  void setHomeChannelNumTo(const std::string& channel, int64_t boxId);
  void checkStateAndSwitchToChannelNum(const std::string& channel);
  // Whether the connected device's current input has guide data (input property 4019).
  bool isEPGSupported() const override;
  bool launchedFromReminder() const override { return mLaunchedFromNotif; }
  void clearLaunchedFromReminder() override { mLaunchedFromNotif = false; }

  // ---- Commands (GuideCommands in NUIGuideController.cpp); the table's handlers
  // Runs the command's row; false (nothing done) for a command that is not the guide's.
  bool handleGuideCommand(int32_t command, NUICommandData data);
  // Whether command is one of the guide's (106-116).
  static bool IsGuideCommand(int32_t command);
  void handleEPGViewCloseCmd();
  void handleEPGViewUpdateFavoritesCmd(const std::vector<PL::Ref<PL::Object>>* change);
  void handleEPGViewQueryCmd(PL::Object* params);
  void cancelEPGQuery();
  void handleEPGViewLastUpdateTimeCmd();
  void handleEPGViewDownloadMasterListCmd();
  // Commands 112 (refresh, counted) and 113 (purge): the cached slots before the time go.
  void handleEPGViewRefreshCmd(int32_t command, const _SSE_Time* time);
  void handleEPGCellClicked(NUIEPGCellItem* item);
  void handleEPGViewRefreshFavoritesCmd();
  void handleLaunchEPGCmd();

  // ---- The guide's launches (see NUIGuideActions; GuideLaunches.cpp)
  void launchGuideFromDirectory() override;
  void launchGuideFromHome() override;
  void startGuideConfigLoad() override;
  void launchEPGScreen() override;
  void launchBlankEPGScreen() override;

  // ---- Queries
  // The headend and the channel lists handed to the guide query manager before each visible query.
  void setEPGTacDetails();
  void doEPGQuery();
  // The background query that fills the guide cache for the favourite channels for seven days.
  void startDefaultEPGQuery();
  // Drops the cached guide slots starting four hours or more before the current slot (command 113).
  void purgeOldGuideSlots();
  // Main-thread ends of the guide listener: the guide on screen gets the newest response / completion.
  void handleOnDataAvailable();
  void handleOnDataComplete();
  // The player is ready: takes its guide query manager and hands it the one guide listener (made once).
  void attachQueryManager(SE::ISE_RuvuvIvizud* player);
  // The guide's queries wait while a stream plays and go on after it (nothing without a query manager).
  void pauseGuideQueries() override;
  void resumeGuideQueries();
  // The view manager's teardown, in its order: the last response goes first; the two queries and then
  // the query manager go with the engine objects, before the engine; the listener goes once the engine
  // that calls it is gone. The fields the listener writes are taken out under the lock and let go outside.
  void releaseGuideResponse();
  void releaseGuideQueries();
  void releaseGuideListener();
  // The guide query fields the user interface asks for: title 60 and description 100 characters.
  static const std::vector<SE::_SE_EPGFieldLimit>& GuideFieldLimits();

  // ---- Favourites and the guide screen
  // Sends the edited favourites (the guide screen's items) to the account service; false when not sent.
  bool updateFavoriteList(const std::vector<PL::Ref<PL::Object>>* items);
  // The account service's answer to an edited list (0 success).
  void updateFavoriteListCompleted(int32_t result);
  // The master list arrived (or failed): handed to the guide screen.
  void getMasterFavouriteListCompletedForList();
  // The guide's list reloads its rows (and so its reminder marks).
  void reloadEPGTable();

  // ---- The device's and the input's guide data
  // The connected device's guide data (its directory row's id, the player's finder id and whether the
  // device's country has a guide) and then the current input's, into the archive.
  void storeBoxSpecificEPGData() override;
  // The current input's guide data (its kind, line-up, whether it has a recorder and a guide) into the
  // archive, which is then written; a guide launch preference falls back to the player without a guide.
  void storeInputSpecificEPGDataToFile() override;
  // Whether the home screen offers the guide: the archived guide data is that of the device last streamed
  // from, and both its country and its input have a guide (false without the archive's records).
  bool showGuideInNonStreamingView() override;

  // ---- Leaving the guide screen and a chosen programme
  // Takes the guide screen away: back to the home screen from the guide (main state 15), or the guide
  // overlay off the video while streaming (main state 18); nothing in any other state.
  void leaveGuideScreen();
  // A programme row was chosen on the guide screen (null: none), logged and the next connection marked as
  // sending keys of its own: while streaming, tunes to it (handleEPGCellCliCkedWhileStreaming); from the
  // guide, sets up the connection's start (sendRightClicksForItem), then main state connecting with a new
  // connect screen switched to from the guide.
  void tuneToGuideProgramme(NUIEPGCellItem* item);
  // While streaming: tunes to the row's channel; to reach a programme that starts later, the remote's guide
  // key and the row's right-cursor presses (sent 48 to a request at most); then the guide leaves the video.
  void handleEPGCellCliCkedWhileStreaming(const NUIEPGCellItem& item);
  // From the guide screen: what the connection started for the row does once the stream runs (player
  // properties 511, the channel, and 512, the remote functions); nothing without a player.
  void sendRightClicksForItem(const NUIEPGCellItem& item);
  // The remote functions (player property 512) a connection started from a guide row sends once the
  // stream runs: the guide and right-cursor presses to reach the programme, or the keep-awake keys.
  static std::string guideStartKeyFunctions(bool bypassScreenSaver, int32_t rightClicks);

  // ===== State
  NUIGuideNavigator& mNavigator;
  // Whether the application was started from a reminder (the directory's launch and the stream's start read
  // it; the start clears it).
  bool mLaunchedFromNotif = false;
  // Guards the fields the listener writes on the engine's thread (see the header comment).
  PL::Monitor mMonitor;
  SE_Ref<SE::ISE_EPGQueryManager> mEpgQueryManager;
  // The guide listener, made once the first query manager arrives; it lives as long as this controller
  // (the manager keeps the listener it was first given and refuses a second).
  std::unique_ptr<CUIEPGListener> mEpgListener;
  SE_Ref<SE::ISE_EPGResponse> mEPGResponse;
  SE_Ref<SE::ISE_EPGQuery> mUIEPGQuery;
  SE_Ref<SE::ISE_EPGQuery> mDefaultEPGQuery;
  int32_t mEPGStatus = 0;
  std::optional<double> mEPGResponseTime;  // seconds since 1970
  PL::Object* mEPGQueryParam = nullptr;    // the guide screen's query parameters (not retained)
  // Keeps the parameters of the last command 108 alive: the prefetch query reads them after the guide
  // screen that made them may have gone.
  PL::Ref<PL::Object> mEPGQueryParamHeld;
  // Tells work the listener posts to the main loop whether this controller still exists.
  std::shared_ptr<NUIGuideController*> mLiveness = std::make_shared<NUIGuideController*>(this);
};
