// NUIDirectoryController: the device directory, moved out of the view manager: the rows of the account's
// devices and of the local network's media-capable devices (built anew from the engine's lists, never edited
// in place; the account rows padded with placeholder rows, no picture and id -2, up to five), the search for
// the last device watched, connecting to an account device by row (by finder id when the entry has one, else
// by address and port; as administrator or guest; the password asked for when the entry has none),
// reconnecting with a typed password, adding a device to the account, the launch after the first directory
// of a login (the last device, the guide, the guide-only configuration load or the home screen, by the
// launch preference), the guide-only configuration load of a device (the load-only connection, its typed
// password, its failure and its refused password), forgetting the previous account's device and guide
// record when another user logs in, and the directory screen's commands (6-11: watch, the guide of a row,
// select, return, refresh, add a device), run from the controller's own command table
// (NUIDirectoryController.cpp), with the request for the account directory anew that the refresh sends; and
// the directory's answers with the directory screen's table (DirectoryFlow.cpp). The local network's rows, the
// lists of media-capable devices made from them and local discovery with its timer chain and the home
// screen's Vi Vavid button are a part of its own the controller owns (mLan, Directory/NUILanDevices.h), and
// so are the answers of the two device-password dialogs (mPasswords, Directory/NUIDevicePasswords.h). The
// controller also keeps a guide row's mark that the next connection sends keys of its own, and forgets every
// list and row at the account's logout.
//
// What stays with the navigator, and why. The engine's two directory lists are written by the event
// handler and the event drains (and released with the account); the controller reads them through
// handles() (mTACDirectoryList, mLANBoxDirectoryList). The connection's device record (mBoxProps) is the streaming
// start's, its error handling's and the password prompts' too. The screens the launch and the commands
// switch to are the launch part's (launchNonStreamingScreen, mLaunch), the guide controller's
// (launchEPGScreen, launchBlankEPGScreen, launchGuideFromDirectory, startGuideConfigLoad) and the account
// controller's (the connect screen of switchToConnecting); the navigator's are the screens' slots
// (directory, add-a-device, home, connect), the account controller's logout and its error screen (Vi Vavid's
// part of a finished discovery is the Vi Vavid controller's, reached through viVavidActions()), the
// connection itself (connectToSpecifiedbox, the connect-only start), the two password dialogs' slots (the
// streaming errors and the password answers use them too), the start-up step, the account service's last
// result and the interface state. The account's media-capable rows are this controller's (DeviceLists.cpp),
// the local network's lists its part's; the merged rows the directory screen's table shows in mode 2 are
// asked of the navigator (lanAndTacHazels), which makes them here anew for Vi Vavid and the screen factory
// as well.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIDirectoryNavigator (not retained). The controller owns the rows.
//
// Passwords. Typed and stored passwords go only into the device record of the connection or the account's
// entry and are never logged.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Directory/NUIDevicePasswords.h"
#include "Directory/NUIDirectoryLaunch.h"
#include "Directory/NUILanDevices.h"
#include "Engine/BoxListEnum.h"
#include "Player/RuvuvIvizud.h"
#include "SM/BoxProps.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUICommandData.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"
#include "platform/ui/View.h"

class NUIScreenMaking;
class NUIConnectView;
class NUIDataArchiver;

class NUIUsageRecording;
class NUIAccountActions;
class NUIGuideActions;
class NUIViVavidActions;
class NUIStreamingStartActions;

// What the directory controller asks of the navigator that owns it. Main thread only.
class NUIDirectoryNavigator : public virtual NUIInterfaceStateNavigator,
                              public virtual NUISessionNavigator,
                              public virtual NUIFeatureAccess {
 public:
  virtual ~NUIDirectoryNavigator() = default;

  // ---- The interface state and the view switch
  // The receiver of the screens' and dialogs' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the connect, home, add-a-device and directory screens' and
  // those of the device-password dialogs of a refused password and of a directory entry without one.
  virtual NUIScreens& screens() = 0;
  // The connect screen handed over to a switch away from it (it leaves the slot; the switch releases it).
  virtual NUIViewFieldAddress connectViewLeaving() = 0;
  // The connect screen's label for the connect type.
  virtual void setLabelForConnectingView() = 0;
  // The screens made anew in their slots (the home screen, the add-a-device form, the directory screen in a
  // mode, 1: the account's devices), the return home after a stream with the transition given, and the
  // photos-and-videos feature made once media-capable devices are known.
  // (NUIFeatureAccess's screenMaking().)
  // The root view dialogs go onto (null before it loads).
  virtual PL::View* overlaysRootView() = 0;
  // (The launch's home and directory screens are the launch part's, Directory/NUIDirectoryLaunch.h; the
  // launch's guide, the guide opened from the directory and the guide-only configuration load are the guide
  // controller's; connecting to the stored device is the account controller's switchToConnecting.)

  // ---- The account, the archive and the engine
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the settings archive, the player (null before the engine starts), the account session (null while logged
  // out), the account's and the local network's directories (null without one; engine threads replace them under
  // eventMonitor()) and the device record of the connection (the streaming start and its error handling read it).
  virtual NUIEngineHandles& handles() = 0;
  // The lock of the engine-event queues, under which engine threads replace the two directory lists.
  virtual PL::Monitor& eventMonitor() = 0;

  // ---- Connecting
  // (How the connection being made was started, mConnectType, 2: the last device at launch, and whether it
  // only loads the device's configuration, bLoadOnlyMode, are the session's.)
  // Lets go of the connected device.
  virtual void releaseConnectedDevice() = 0;
  // (The engine's host-resolution switch before a connect-only start, as before a stream's, is
  // lifeCycleActions()'s.)

  // ---- The directory's answers and the local discovery
  // The merged rows (the local network's rows of the account's media-capable devices), made anew.
  virtual std::vector<PL::Ref<PL::Object>> lanAndTacHazels() = 0;
  // (The account service's last result and the start-up step the first screen goes on with are the
  // session's: mTacError, mViewToLaunchAtStartUp.)
  // The photos-and-videos feature (its part of a finished local discovery).
  // (NUIFeatureAccess's viVavidActions().)

  // ---- What it asks of the other features
  // The analytics recorder (whether the client is on Wi-Fi now).
  // (NUIFeatureAccess's usageRecording().)
  // The account controller (its logout, and its login screen with the alert of a failed first directory).
  // (NUIFeatureAccess's accountActions().)
  // The guide controller (the launch's guide with its favourites download or the blank guide, the guide
  // opened from the directory, and the guide-only configuration load of the stored device).
  // (NUIFeatureAccess's guideActions().)
  // The streaming start (the ordinary connection to a device record; the one made once a previous stop has
  // completed).
  // (NUIFeatureAccess's streamingStartActions().)
};

// What the other features ask of the directory controller (reached through their navigators'
// directoryController()). Main thread only.
class NUIDirectoryActions {
 public:
  virtual int32_t getLastConnectedBoxIndex() = 0;
  virtual bool addTavraBox(PL::Object* form) = 0;
  virtual void handleLoadConfigError() = 0;
  // Starts the load-only connection that reads the configuration of the row's device (false when it could
  // not start).
  virtual bool startloadConfig(int32_t index) = 0;
  // The local network's device rows made anew from its directory list.
  virtual void populateLANDirectoryViewArray() = 0;
  virtual void handleInvalidCredentialsForLoadConfig() = 0;
  virtual void resetDataOnEmailIdChange() = 0;
  virtual void refreshLANDirectory() = 0;
  // The account's device rows; the local network's and the account's media-capable ones (copies).
  virtual const std::vector<PL::Ref<PL::Object>>& accountDeviceItems() const = 0;
  virtual std::vector<PL::Ref<PL::Object>> lanOnlyHazels() = 0;
  virtual std::vector<PL::Ref<PL::Object>> tacOnlyHazels() = 0;
  // Whether a local discovery runs; whether the next directory refresh is to discover local devices.
  virtual bool isDiscoveringLanBoxes() const = 0;
  virtual void setLANDiscoveryWanted(bool wanted) = 0;
  // The connection that follows sends keys of its own (a guide row's), and whether one asked for it (the
  // flag is cleared as it is read).
  virtual void markCustomIr() = 0;
  virtual bool takeCustomIr() = 0;
  // Drops the engine's two directory lists (under the event lock) and every device row made from them (the
  // account's logout).
  virtual void forgetDeviceLists() = 0;
  // The answers of the two device-password dialogs (the directory's part NUIDevicePasswords).
  virtual NUIDevicePasswordActions* devicePasswords() = 0;

 protected:
  ~NUIDirectoryActions() = default;
};

class NUIDirectoryController final : public NUIDirectoryActions {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIDirectoryController(NUIDirectoryNavigator& navigator);
  NUIDirectoryController(const NUIDirectoryController&) = delete;
  NUIDirectoryController& operator=(const NUIDirectoryController&) = delete;

  // The directory kind of the account's device list, and the player's answer to a directory request that
  // was sent (the login's first request for the list asks for the same kind and reads the same answer).
  static constexpr uint32_t kAccountDirectory = 4;
  static constexpr SE::SE_Result kDirectoryRequestSent = 0x70000;

  // ---- The directory screen's commands
  // Whether command is one of the controller's (6-11).
  static constexpr bool IsDirectoryControllerCommand(int32_t command) {
    return command >= EDirectoryViewWatchCmd && command <= EDirectoryViewAddBoxCmd;
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleDirectoryCommand(int32_t command, NUICommandData data);
  // The table's handlers (data: the chosen row of the account's rows). A row is stored as the last device
  // first (see StoreChosenRow).
  void handleDirectoryViewWatchCmd(const int32_t* row);
  void handleDirectoryViewLaunchGuideCmd(const int32_t* row);
  void handleDirectoryViewSelectBoxCmd(const int32_t* row);
  void handleDirectoryViewReturnCmd();
  void handleDirectoryViewRefreshCmd();
  void handleDirectoryViewAddBoxCmd();
  // Stores the chosen row as the last streamed device (the archive written at once); no row, or one at or
  // beyond the number of account rows, or a row that is no device, keeps the stored device.
  void StoreChosenRow(const int32_t* row);
  // Asks for the account's device list anew (the player's cached copy purged first); false when the request
  // could not go.
  bool refreshDirectory();

  // ---- Rows
  // The account rows anew from the account directory, padded to five; the media-capable ones among them
  // also in mTACOnlyHazelsArray. Once the guide has been used, a stored last device that is gone from the
  // directory forgets the guide record, and a stream or connection in progress stops with an alert.
  void populateDitrectoryViewArray();
  void createDirectoryItem(uint32_t index);
  void addDummyDirectoryItems();
  // (The local network's rows and lists are the local-network part's, mLan.)

  // ---- Lists of media-capable devices, made anew (DeviceLists.cpp)
  // The media-capable rows among the account's rows (mTACOnlyHazelsArray).
  void createTACOnlyHazelsArray();

  // ---- The last device
  // The row of the last connected device in the account rows, or -1. An account with exactly one device
  // makes that device the last one (the archive written), unless the start came from a reminder.
  int32_t getLastConnectedBoxIndex() override;
  // The rows and the local discovery's flags, as the other features read and set them.
  const std::vector<PL::Ref<PL::Object>>& accountDeviceItems() const override { return mTACTavraBoxItemsArray; }
  std::vector<PL::Ref<PL::Object>> lanOnlyHazels() override { return mLan.mLANOnlyHazelsArray; }
  std::vector<PL::Ref<PL::Object>> tacOnlyHazels() override { return mTACOnlyHazelsArray; }
  bool isDiscoveringLanBoxes() const override { return mLan.mDiscoveringLanBoxes; }
  void setLANDiscoveryWanted(bool wanted) override { mLan.mDoLANDiscovery = wanted; }
  // A guide row's connection sends keys of its own (mCustomIR, which takeCustomIr() reads and clears).
  void markCustomIr() override { mCustomIR = true; }
  bool takeCustomIr() override;
  // Under the event lock the engine's two directory lists go; then every device row (the account's and the
  // local network's).
  void forgetDeviceLists() override;
  NUIDevicePasswordActions* devicePasswords() override { return &mPasswords; }

  // ---- Connecting by row
  // 0 valid, 1 no account list, 3 not a row of the account list.
  int32_t checkForValidIndex(uint32_t index);
  // The address of the connection's record from the entry: by finder id (0), else address and port (0, or 1
  // without).
  int32_t setBoxFinderId(SE::ISE_TB_BoxProps* entry);
  int32_t setBoxIPandPort(SE::ISE_TB_BoxProps* entry);
  // The user of the connection's record ("admin" or "guest"); the player told the device comes from the
  // account.
  void setBoxPassword(bool isAdmin);
  // 0 the connection started, 1 the entry or its data is missing, 2 no usable password, 3 not a valid row.
  int32_t getBoxDetailsAndStartStreamingForIndex(uint32_t index);
  // Connects to the account row: the password dialog for an entry without a password, else an alert and
  // home for a row that cannot be used.
  void handleStartStreamingForBoxIndex(int32_t index);
  // 0 reconnection started with the typed password, 1 the entry lacks details, 3 bad row.
  int32_t reconnectTacBoxForIndex(int32_t index, const std::string& password, bool isAdmin);

  // ---- Adding a device
  // Asks the account service to add the device of the filled-in form; false when the request could not go.
  bool addTavraBox(PL::Object* form) override;
  // The account service's answer: on success the account directory is asked for anew, else (or when that
  // request does not go) the add-a-device form is told it failed. Only on the add-a-device screen.
  void addTavraboxCompletedWithError(int32_t code);

  // ---- The launch after the first directory (main state 3 on the connect screen)
  // By the launch preference, the last device, a start from a reminder and the archived guide record: the
  // last device's stream (5), the guide (15), a blank guide, the guide-only configuration load (16) or the
  // home screen (6).
  void handlePopulatingOfTavraBoxes();
  void handleNoTavrabox();
  void launchViewAfterTACLogin();
  void autoConnectToGuide();
  void connectToLastTavraBox();
  void connectToLastTavraBoxAndSendGuideIrCmd();
  // The guide-only configuration load of the last device from the connect screen of the launch: main state
  // and transition state of the load, the connect screen (when there is one) relabelled, then the load (its
  // failure handled).
  void launchLoadConfigScreen();

  // ---- The guide-only configuration load
  // Prepares the connection as for streaming and starts it connect-only with the directory entry; the
  // connection's record holds the entry (the refused-password handling reads it).
  bool startLoadOnlyConnection(SE::ISE_TB_BoxProps* entry);
  // The load-only connection to the account row (by finder id when the entry has one); false without a
  // player or a row.
  bool startloadConfig(int32_t index) override;
  // The typed password and user go into the account's entry, which the load-only connection then starts
  // with again.
  void reloadConfifForBoxIndex(int32_t index, const std::string& password, bool isAdmin);
  // The load failed: logged, the generic alert, back home from the connect screen.
  void handleLoadConfigError() override;
  // The load-only connection was refused the device password: an entry with an automatic password ends the
  // load (an unconfigured device goes home with its alert); otherwise the password dialog.
  void handleInvalidCredentialsForLoadConfig() override;

  // ---- A new account
  // Forgets the last device, the first-guide flag and the guide record of the previous account.
  void resetDataOnEmailIdChange() override;

  // ---- The account directory's answers
  // The account directory arrived (or its request failed: the session's mTacError): the first directory
  // of a login, a refresh on the directory screen, or the end of adding a device. Other main states ignore
  // it.
  void tacDiretoryDownloadComplete();
  // The first directory of a login (main state 3 only): the launch, the no-device road, or logged out with
  // the error screen.
  void handleDeviceListComplete();
  // A refresh's answer: the rows made anew (not after a failure, which keeps the rows shown), the table
  // shown again, and the alert of the result.
  void handleDeviceListRefreshComplete();
  // The directory screen's table shown again from the rows of its mode (only on the directory screen).
  void refreshTable();
  // The rows of a directory screen's mode: 0 the local network's media-capable devices, 1 the account's
  // devices, 2 both merged (made anew), 3 the account's media-capable devices; none for any other mode.
  std::optional<std::vector<PL::Ref<PL::Object>>> rowsForMode(int32_t mode);
  // The add-a-device form, switched to from the directory with the no-device alert.
  void switchToAddTavraBoxView();
  // An offline refresh brought a new account directory (its reference adopted; null ignored): the rows
  // made anew and shown on the directory screen (modes 1 and 3 only with rows), or the end of adding a
  // device.
  void offlineModeBoxListRefresh(SE::ISE_TB_BoxListEnum* list);

  // ---- Local discovery (the local-network part's, Directory/NUILanDevices.h)
  // Starts a discovery on Wi-Fi (the other features ask for it through NUIDirectoryActions).
  void refreshLANDirectory() override { mLan.refreshLANDirectory(); }
  void populateLANDirectoryViewArray() override { mLan.populateLANDirectoryViewArray(); }

  // ---- Steps the operations share
  // The entry's finder id as text (none without one, or one not of 16 bytes).
  std::optional<std::string> FinderIdOf(SE::ISE_TB_BoxProps* entry);
  // A new 16-byte data object with the finder id's bytes; null for a text that is not 32 hexadecimal digits.
  SE_Ref<ISE_SMData> FinderIdData(const std::string& text);

  // ===== State
  NUIDirectoryNavigator& mNavigator;
  // The account's rows in directory order (padded with placeholders), the media-capable ones among them,
  // and the media-capable devices of the local network.
  std::vector<PL::Ref<PL::Object>> mTACTavraBoxItemsArray;
  std::vector<PL::Ref<PL::Object>> mTACOnlyHazelsArray;
  // Whether a guide row asked for the next connection (it then sends keys of its own); the streaming
  // screens' teardown clears it.
  bool mCustomIR = false;
  // The local network's side: its rows, the lists of media-capable devices made from them (the merged rows
  // of mode 2 and Vi Vavid among them) and the local discovery with its timer (stopped when it goes).
  NUILanDevices mLan{mNavigator, *this};
  // The typed device passwords: the two password dialogs' answers and the credentials written into the
  // account's entry.
  NUIDevicePasswords mPasswords{mNavigator, *this};
  // The launch's home and directory screens and the adopted account directory.
  NUIDirectoryLaunch mLaunch{mNavigator};
};
