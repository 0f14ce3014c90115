// NUIViVavidController: the photos-and-videos feature (copy-to, play-to and auto copy-to) behind the Vi Vavid
// screens; the only place where the user interface talks to the engine's copy-to/play-to client.
//
// It owns the copy-to/play-to controller of the screens (mC2P2Controller) and what the engine side of the
// feature needs: the client from the player, the file reader registered with the local HTTP server, the one
// media session with a media-capable device, its event handler, the queues of the client's reports and the
// chosen items of the last playlist. It opens, drives and closes the session, uploads the playlist of chosen
// items in windows of at most 100 (ViVavidSession.cpp), picks the device a request goes to
// (ViVavidTarget.cpp), and runs the Vi Vavid view commands 122-126 from its own command table
// (NUIViVavidController.cpp). It is the copy-to/play-to controller's UserBoxInteractionDelegate.
//
// Closing chain: a stop's completion clears the device's list, the clear's completion closes the session,
// and the close's completion either opens the session type that was waiting (mNewMediaSessionType) or, after
// a session other than auto copy-to, resumes auto copy-to through a fresh local discovery (commands 126,
// 124) when auto copy-to is on and waiting.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIViVavidNavigator (not retained). What the feature shares with others
// stays with the navigator and is reached through that interface: the player, the interface state, the
// settings archive, the device lists of the directory and the local discovery, the progress view.
//
// Threads and locks. Everything runs on the main thread except the event handler (SDKC2P2EventHandler.cpp),
// which the client calls on its HTTP threads: it appends to the three report queues under the navigator's
// event monitor (eventMonitor(), the lock of every engine-event queue) and posts their drains. That monitor
// (recursive) is held for the whole handling of one request completion; the copy-to/play-to controller's
// lock guards its playlist and window and is taken after the event monitor, never before it. Nothing here
// waits for the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Base.h"
#include "C2P2/C2P2Client.h"
#include "C2P2/C2P2FileReader.h"
#include "C2P2/C2P2MediaSession.h"
#include "Player/RuvuvIvizud.h"
#include "ViVavid/UserBoxInteractionDelegate.h"
#include "ViewManager/NUICommandData.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"

class CUISDKC2P2EventHandler;
class NUIDataArchiver;

namespace PL {
class ViewController;
}

class NUIDirectoryActions;
class NUIUsageRecording;

// What the Vi Vavid controller asks of the navigator that owns it. Main thread only, except eventMonitor().
class NUIViVavidNavigator : public virtual NUIInterfaceStateNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIViVavidNavigator() = default;

  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the player (null before the engine has made it; the copy-to/play-to client comes from it) and the
  // settings archive (auto copy-to's last state and device).
  virtual NUIEngineHandles& handles() = 0;
  // The lock of the engine-event queues: the report queues are filled under it on engine threads.
  virtual PL::Monitor& eventMonitor() = 0;
  // The object whose life is the controller's: retained while a drain of the client's reports runs.
  virtual PL::Object& lifetimeOwner() = 0;
  // The device lists of the directory, media-capable devices on the local network and the account's, merged
  // (made anew from the current lists on each call).
  virtual std::vector<PL::Ref<PL::Object>> lanAndTacHazels() = 0;
  // Takes the progress view of a running discovery off the screen.
  virtual void removeProgressView() = 0;

  // ---- What it asks of the other features
  // The directory (its media-capable devices on the local network and the account's; the local discovery:
  // whether one runs, whether one is wanted, and a new one).
  // (NUIFeatureAccess's directoryActions().)
  // The analytics recorder (whether usage analytics are allowed: the settings' privacy switch).
  // (NUIFeatureAccess's usageRecording().)
};

// What the streaming features ask of the Vi Vavid controller (reached through their navigators'
// viVavidController()). Main thread only.
class NUIViVavidActions {
 public:
  virtual void changeAutoCopyToState() = 0;
  // The feature's part of a finished local discovery (inViVavid: main state Vi Vavid). Outside Vi Vavid an
  // automatic copy-to that waits for devices (media session kind 2, its model made, the last state 0 or 1)
  // starts its discovery anew with fresh local rows; in Vi Vavid the local rows are made anew and a pending
  // automatic copy-to goes on when it waits so.
  virtual void lanDirectoryForViVavid(bool inViVavid) = 0;

 protected:
  ~NUIViVavidActions() = default;
};

class NUITavraBoxItem;

class NUIViVavidController final : public NUIViVavidActions, public UserBoxInteractionDelegate {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIViVavidController(NUIViVavidNavigator& navigator);
  // Detaches the event handler (sessions still reporting keep it) and lets the session and client go.
  ~NUIViVavidController() override;
  NUIViVavidController(const NUIViVavidController&) = delete;
  NUIViVavidController& operator=(const NUIViVavidController&) = delete;

  // ---- Commands (NUIViVavidController.cpp); the table's handlers
  // Runs the command's row; false (nothing done) for a command that is not Vi Vavid's (122-126).
  bool handleViVavidCommand(int32_t command, NUICommandData data);
  // Whether command is one of Vi Vavid's (122-126).
  static bool IsViVavidCommand(int32_t command);
  void handleCommitDataCmd();
  void handleViVavidUserActionCmd(PL::ViewController* sender);
  void handleRefreshLANDirectoryCmd();
  void handleStopLANDiscoveryCmd();
  void handleStartAutoCopyToCmd();
  // Where a copy-to, play-to or auto copy-to request goes once the devices are known (ViVavidTarget.cpp).
  void handleViVavidDiscoveryWithNewList();
  // For a screen's play-to or copy-to in Vi Vavid while the local network's list is empty: a discovery that
  // runs (or one started now) is waited for, and true is returned; false when the request is answered now.
  bool awaitLanDiscovery(PL::ViewController* sender);
  void lanDirectoryForViVavid(bool inViVavid) override;

  // ---- Session control (ViVavidSession.cpp)
  // A new client from the player and a new event handler; false without player or client, else the result
  // of registering the file reader.
  bool initC2P2Client();
  // The reader (bound to the copy-to/play-to controller) as media object "vivavid" on
  // mC2P2MediaServerPort; this controller becomes the copy-to/play-to controller's
  // UserBoxInteractionDelegate.
  bool registerFileHandler();
  bool unRegisterFileHandler();
  // address: "address:port"; sessionType: the engine's session type (1, 2, 3). Replaces the session.
  SE::SE_Result createSession(const std::string& address, uint32_t sessionType);
  SE::SE_Result openSessionWithTakeOver(bool takeOver);
  SE::SE_Result getServerCaps(const std::string& address, uint32_t sessionType);
  SE::SE_Result addPlaylistToTavrabox();
  SE::SE_Result uploadAssetsInBoxPlaylist();
  void handleAssetsPlaylistUpload(int32_t fileId);
  void updateAssetsSelectionStateForAddedPlaylist(const std::vector<std::string>& acceptedFileIds);
  bool downsizeMediaAssetIfRequired();
  // Requests on the current session (0x80190000 without one).
  SE::SE_Result start(int32_t fileId, int32_t playbackTime, bool autoMode);
  SE::SE_Result rotate(int32_t fileId, int32_t exifOrientation);
  SE::SE_Result remove(const std::vector<std::string>& fileIds);
  SE::SE_Result stop();
  SE::SE_Result pause();
  SE::SE_Result resume();
  SE::SE_Result clearPlaylist();
  SE::SE_Result getState();
  SE::SE_Result closeSession();
  // The platform image orientation (0-7) as its EXIF number; 1 for anything else.
  static int32_t getOrientationFrom(int32_t orientation);
  // The engine type of the current session (0 without one).
  uint32_t currentEngineSessionType() const;
  // Which session a report of the client (a completion, an event or an error) belongs to: the current one
  // while open, the current one once the application has closed it, or another (a session replaced
  // meanwhile, or none).
  enum class EReportSession { Current, CurrentClosed, Other };
  EReportSession reportSession(const SE_C2P2::ISE_C2P2MediaSession* session) const;
  // The three drains of the client's reports (main thread; the event handler posts them).
  void handleRequestComplete();
  void handleC2P2Event();
  void handleC2P2Error();
  // Auto copy-to gives way to streaming (a running one is stopped and waits), or resumes when waiting.
  void changeAutoCopyToState() override;
  // The device-list screen's automatic copy-to for a row: the merged rows made anew, the address and media
  // port of the one with the row's finder id (none when no row has it), and every media asset uploaded there.
  void startAutoCopyToForBox(NUITavraBoxItem* box);

  // ---- The view manager's start and teardown
  // Empties the three report queues; the caller holds the navigator's event monitor (it empties its own
  // queues in the same hold).
  void clearReportQueuesLocked();
  // A new engine is being made: the client, the media session and the file reader of the old one go.
  void releaseEngineObjects();
  // The user interface is being torn down (the stream and the screens go): the file handler is taken off
  // the local server, the event handler retired (sessions still reporting keep it), the queued reports
  // dropped, and the screens' controller, the chosen items, the client and the media session let go.
  void tearDownSessions();
  // The view manager is going: no copy-to/play-to report reaches it from here on (sessions still reporting
  // keep the retired event handler), and the media model, which may outlive its controller for a moment,
  // no longer calls it. The file reader goes later, with the engine objects.
  void detachFromNavigator();
  void releaseFileReader();

  // ---- UserBoxInteractionDelegate
  void triggerUserActionOfType(int32_t action, const std::optional<std::string>& address, int32_t port,
                               int32_t sessionType) override;
  void removeMediaAssetFromPlayList(int32_t fileId, int32_t sessionType) override;
  void rotateMediaAssetWithAssetId(int32_t fileId, int32_t orientation) override;
  void updateMediaAssetWithAssetId(int32_t fileId, int32_t state, std::optional<double> time,
                                   int32_t sessionType) override;
  void handleMediaAssetsPlaylistWindowExpansion(int32_t fileId) override;
  void getCurrentPlayerState() override;

  // ===== State
  NUIViVavidNavigator& mNavigator;
  // The copy-to/play-to controller of the screens (made with the media model).
  PL::Ref<PL::Object> mC2P2Controller;
  // Engine objects (one reference each).
  SE_Ref<SE_C2P2::ISE_C2P2Client> mC2P2Client;
  SE_Ref<SE_C2P2::ISE_C2P2MediaSession> mMediaSession;
  // mMediaSession has been closed (closeSession): it stays until a new session replaces it, so that its
  // close's completion is still handled, but errors, events and other completions it reports late (a last
  // events request that fails once the device has closed it, or a reply that came just before the close)
  // belong to no session the screens follow.
  bool mIsMediaSessionClosed = false;
  PL::Ref<CUISDKC2P2EventHandler> mC2P2EventHandler;  // made with the copy-to/play-to client
  SE_Ref<SE_C2P2::ISE_C2P2FileReader> mC2P2FileReader;
  // The client's reports: filled on engine threads under the navigator's event monitor, drained on the
  // main thread.
  std::vector<PL::Ref<PL::Object>> mC2P2RequestCompleteQueue;
  std::vector<PL::Ref<PL::Object>> mC2P2EventQueue;
  std::vector<PL::Ref<PL::Object>> mC2P2ErrorQueue;
  // The chosen items of the last playlist: their place in the shown list -> their file id.
  PL::Value mSelectedAssetsList;
  // The screen that asked for the running discovery (command 123); null when none did.
  void* mViVavidC2P2DiscoveryData = nullptr;
  // Auto copy-to was asked for (command 126) and starts with the next account directory.
  bool mStartAutoCopyTo = false;
  // The screen whose play-to or copy-to found the local network's list empty while a discovery ran (or
  // started one): held until that discovery ends, when the request is answered; null when none waits.
  PL::Ref<PL::ViewController> mAwaitingLanDiscovery;
  bool mIsChangeInPlaylist = false;
  bool mIsFirstStartEvent = false;
  // The session type that opens once the current session is closed (0: none).
  int32_t mNewMediaSessionType = 0;
  // The local server's port for the media object (tests move it off the fixed port).
  uint16_t mC2P2MediaServerPort = 5000;
};
