// NUISharingController: capturing a frame of the live video and sharing it, and the logging command, moved
// out of the view manager. It runs those commands from its own command table (NUISharingController.cpp):
// 127-132, the sharing view's refresh, cancel, share and log-out, the capture, and the usage event; Vi
// Vavid's commands of the same group (122-126) are the Vi Vavid controller's (the view manager's dispatcher
// offers a command of the group to that controller first, then to this one).
//
// The capture. The native stream's surface hands its next drawn frame to this controller (screenshotTaken);
// while the platform player plays an HTTP live stream no frame can be read back, so the bundle's H.264
// segment is decoded at once into the picture instead (decodeComleted). The picture is kept, and the sharing
// view opens over the video once the user is authorised, or, after a refresh, only replaces the open view's
// thumbnail.
//
// Sharing needs a social-network session (UISocialSession), which the application never makes:
// authenticateShareUser then answers NO, the sharing view never opens and nothing is sent anywhere. With a
// session given (tests), the controller asks it only whether it is valid, to authorise the user, to log out,
// and for the user's name or a photo upload, whose answers come back to requestDidLoad.
//
// What stays with the navigator, and why. The interface state, the view switch, the streaming and gesture
// screens, the archive and the usage-counting switch are shared with every other streaming feature; whether
// the video comes back bare after the sharing view leaves (the session's mShowFSV) is read by the view switch
// and set by the bars and overlays controllers as well. The sharing view's commands go to the navigator's
// dispatcher (commandTarget), which hands them back here.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUISharingNavigator (not retained). The controller owns the sharing view,
// the captured picture, the decoder and the session; the view manager sits the controller where the sharing
// view's slot was among its screens, so the screens go in the same order as before. The controller is the
// surface's screenshot delegate, the decoder's delegate and the session's request delegate (each keeps it
// unretained). A switch away from the sharing view releases it and clears mShareComposeView through its
// field address.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Streaming/NUIOpenglView.h"
#include "Streaming/UITavraH264ToImage.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Image.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIDataArchiver;
class NUIStreamingView;

// What the sharing controller asks of the navigator that owns it. Main thread only.
class NUISharingNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUISharingNavigator() = default;

  // ---- The interface state, the screens and the view switch
  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Sets the sub-state of the interface state.
  virtual void setSubState(int32_t state) = 0;
  // (Whether the video comes back bare after the next overlay leaves is the session's mShowFSV.)
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the gesture screen's (the sharing view comes in in its
  // place).
  virtual NUIScreens& screens() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // Takes the overlay in the field off the video (codes 10-14); unless retain is set it is released and the
  // field cleared when the animation ends.
  virtual void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) = 0;

  // ---- Analytics
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the archive (null without one): the guide data's finder id goes with a usage event.
  virtual NUIEngineHandles& handles() = 0;
  // The analytics recorder (whether usage counting is allowed: the settings' privacy switch).
  // (NUIFeatureAccess's usageRecording().)
};

// What the streaming errors ask of the sharing controller (reached through their navigators' sharingActions()).
// Main thread only.
class NUISharingActions {
 public:
  // The sharing view's slot (empty while there is none).
  virtual PL::Ref<PL::View>& shareComposeView() = 0;

 protected:
  ~NUISharingActions() = default;
};

class NUISharingController final : public NUISharingActions,
                                   public screenshotDelegate,
                                   public UITavraH264ToImageProtocol {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUISharingController(NUISharingNavigator& navigator);
  NUISharingController(const NUISharingController&) = delete;
  NUISharingController& operator=(const NUISharingController&) = delete;

  // Whether command is one of the controller's (127-132).
  static bool IsSharingCommand(int32_t command);
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleSharingCommand(int32_t command, NUICommandData data);
  // The sharing view's slot (mShareComposeView).
  PL::Ref<PL::View>& shareComposeView() override { return mShareComposeView; }

  // ---- The table's handlers
  // Command 127: the next captured frame only replaces the open sharing view's thumbnail.
  void handleShareComposeViewRefreshCmd();
  // Commands 128-130: the sharing view's cancel, share (data: the message text) and log-out.
  void handleShareComposeViewCloseCmd(int32_t command, const std::string* message);
  // Command 131: a frame of the video is captured (see the header's comment).
  void captureImageAndSwitchToShareView();
  // Command 132: a usage event with the current device's finder id, only while usage counting is allowed.
  void handleLogEventCmd(const std::string* event);

  // ---- The capture and the sharing view
  // The surface's next drawn frame.
  void screenshotTaken(const PL::Ref<PL::Image>& image) override;
  // The decoder's picture (null for none).
  void decodeComleted(PL::Image* image) override;
  // YES with a valid session; an invalid one is asked to authorise the user (NO then), and NO without one.
  bool authenticateShareUser();
  // After a refresh, the new picture in the open view; else the sharing view over the video, the user's
  // name asked for first when it is not known.
  void switchToShareView();
  void getShareUserDetails();
  // The social-network session's answer to a request (currentAPICall tells which).
  void requestDidLoad(const PL::Value& result);
  // Drops the captured picture and the decoder (the view manager's termination).
  void releaseCapture();

  // ===== State
  NUISharingNavigator& mNavigator;
  // The social-network session: none is ever made, so sharing stays dormant.
  PL::Ref<PL::Object> mShareSession;
  // The sharing view (null while it is not made).
  PL::Ref<PL::View> mShareComposeView;
  // The user's name from the session (empty before its answer).
  std::string mShareUserName;
  // The captured picture (null without one).
  PL::Ref<PL::Image> shareThumbImage;
  // The decoder of the HTTP live stream's segment while it decodes.
  PL::Ref<PL::Object> h264ToImage;
  // The request last sent to the session (14 the user's name, 21 the photo upload; 0 none yet).
  int32_t currentAPICall = 0;
  // Whether the next captured frame only refreshes the open sharing view.
  bool mRefreshShareCommand = false;
};
