// NUIStreamingView: the full-screen view shown while streaming.
//
// It holds the video surface (NUIOpenglView, bottom-most, for the native stream), the streaming bar and the
// no-signal box, and owns four parts with their own state: the texts over the picture (NUIStreamingLabels:
// buffering, low memory, quality switching, statistics), the bar's showing and hiding (NUIStreamingBarPresenter:
// 0.3 s fades, hidden 5 s after the last use, a bar button's command after its fade), the touches on the
// picture (NUIStreamingGestures: view commands 47-52 for the view manager, mProtocolObject, not retained) and
// the HTTP-live-streaming player (NUIStreamingHttpPlayer). The methods the view manager calls stay here and
// hand over to the parts; other callers reach a part through its field.
//
// Video (NUIStreamingViewCommon.cpp): the protocol is chosen once per stream; the native protocol makes
// the surface, which the engine's callbacks reach through EngineDraw (main thread, from the presentation
// timer) and EngineAspect (an engine thread: it posts the set-up and the signal state to the main loop and
// sets the content aspect). The display rectangle of each mode and zoom comes from getDisplayRect.
//
// Threads: main thread only, except setMContent_Is_4_3, which may be called on an engine thread: it only
// stores the flag (atomically) and posts the re-layout to the main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/VideoData.h"
#include "Streaming/NUINoVideoSignalView.h"
#include "Streaming/NUIStreamInfo.h"
#include "Streaming/NUIStreamingBarPresenter.h"
#include "Streaming/NUIStreamingGestures.h"
#include "Streaming/NUIStreamingHttpPlayer.h"
#include "Streaming/NUIStreamingLabels.h"
#include "Streaming/NUITavraUrlProtocol.h"
#include "Streaming/NUIOpenglView.h"
#include "Streaming/NUIStreamingBarView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/Control.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

// EStreamingProtocol: 1 native stream drawn by the surface, 2 HTTP live streaming.
enum EStreamingProtocol : int32_t { EStreamingProtocolNative = 1, EStreamingProtocolHttp = 2 };
// EVideoDisplayMode: 0 4:3 box, 1 16:9 box, 2 zoom toggle (never stored), 3 automatic.
enum EVideoDisplayMode : int32_t {
  EVideoDisplayModeStandard = 0,
  EVideoDisplayModeLetterbox = 1,
  EVideoDisplayModeZoom = 2,
  EVideoDisplayModeAuto = 3,
};

class NUIStreamingView : public PL::View {
 public:
  static constexpr const char* kFadeAnimationKey = "FadeInForStreamingAnimation";

  // initWithProtocolObject:AndTACLoggedInState:
  NUIStreamingView(NUIViewSwitching* protocolObject, bool tacLoggedIn);
  ~NUIStreamingView() override;
  std::string ClassName() const override { return "NUIStreamingView"; }

  // ---- Touches (mGestures) and the bar (mBarPresenter)
  void TouchesBegan(const PL::Touch& t) override { mGestures->TouchesBegan(t); }
  void TouchesMoved(const PL::Touch& t) override { mGestures->TouchesMoved(t); }
  void TouchesEnded(const PL::Touch& t) override { mGestures->TouchesEnded(t); }
  void hideBarViewAndSliderControlWithAnimation(bool hide) {
    mBarPresenter->hideBarViewAndSliderControlWithAnimation(hide);
  }
  void stopTimer() { mBarPresenter->stopTimer(); }
  // Sends a view command to the protocol object.
  void Send(int32_t command);

  // ---- Forwarders to the bar
  void setTACLoggedIn(bool loggedIn);
  void setFavoriteButtonDimmed(bool dimmed) { mBarView->setFavoriteButtonDimmed(dimmed); }
  void setDefaultBtnsDisabled(bool disabled) { mBarView->setDefaultBtnsDisabled(disabled); }
  void setVideoQualityBtnDisabled(bool disabled) { mBarView->setVideoQualityBtnDisabled(disabled); }
  void setVideoQuality(int32_t quality) { mBarView->setVideoQuality(quality); }
  void disableRemoteBtn(bool disabled) { mBarView->disableRemoteBtn(disabled); }
  // The streaming bar's two remote slots (each a remote item or null) and whether the remote is the tuner's;
  // kept here and shown by the bar.
  void setSlot1AndSlot2AndIsTuner(PL::Object* slot1, PL::Object* slot2, bool isTuner) {
    mSlot1 = PL::Ref<PL::Object>(slot1);
    mSlot2 = PL::Ref<PL::Object>(slot2);
    mSlotsAreTuner = isTuner;
    mBarView->setSlot1AndSlot2AndIsTuner(slot1, slot2, isTuner);
  }
  void disableButtonAndSwipeGesture(bool disable);
  void setMAllTouchDisabled(bool disabled) {
    mAllTouchDisabled = disabled;
    mCalls.push_back(std::string("setMAllTouchDisabled:") + (disabled ? "YES" : "NO"));
  }
  void setMDontShowControlBarAtStart(bool dontShow) { mDontShowControlBarAtStart = dontShow; }
  void addViewAsSubView(PL::View* view);
  // A notice over the picture (the buffering level, a channel's box): just above the streaming bar, so that
  // what is laid over the picture, later or already (the remote bar, the strips), covers it rather than it
  // their tabs and buttons. It goes under the notices added before it.
  void addNoticeView(PL::View* view);
  // Hides each notice while a panel laid over the picture (a shown subview above the streaming bar that is not
  // a notice, a label or a picture) lies over it, and shows it again once none does: the panels are see-through,
  // and a notice's text would show through their keys. Called when a notice or a panel comes or goes.
  void refreshNotices();

  // ---- Labels (mLabels)
  void showBufferingLevelText(bool show) { mLabels->showBufferingLevelText(show); }

  // ---- Video (NUIStreamingViewCommon.cpp)
  void setStreamingProtocol(int32_t protocol);
  void IndicateStopping();
  void initOpengl(const char* colorFormat);
  void DrawOpenGLFrame(uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1, const uint8_t* buf2);
  void ClearScreen();
  void SetVideoPresent() { SetVideoSignalState(true, -1); }
  void SetVideoAbsent() { SetVideoSignalState(false, -1); }
  void SetVideoSignalState(bool present, int32_t event);
  void showHideNoVideoSignal();
  void SetNoVideoSignalText(int32_t event);
  void SetVideoRenderingState(bool enabled);
  void AnimationStopped();
  void StartVideoRenderTimer() { mClearScreenAtStart = true; }
  void stopVideoRenderTimer();
  void timerCallBack() {}
  PL::Rect getDisplayRect(PL::Rect rect) const;
  void setMOptionsDisplayMode(int32_t mode);
  int32_t mOptionsDisplayMode() const { return mOptionsDisplayModeValue; }
  // May be called on any thread (see the header comment).
  void setMContent_Is_4_3(bool is43);
  bool mContent_Is_4_3() const { return mContent43.load(); }
  bool showAudioOnlyBtnInOptionsBar() const { return false; }
  bool showAutoModeBtnInOptionsBar() const { return true; }
  void setScreenshotDelegate(screenshotDelegate* delegate);
  // The display mode changed: the next frame re-lays the surface (the HTTP protocol's player is re-laid by
  // its own code).
  void displayModeChanged();

  // ---- HTTP live streaming (mHttpPlayer)
  bool FlushForHttpStreaming(int32_t reason) { return mHttpPlayer->FlushForHttpStreaming(reason); }
  void restartPlayer() { mHttpPlayer->restartPlayer(); }
  void seekPlayer() { mHttpPlayer->seekPlayer(); }
  // Whether the channel plays sound only (shows its picture while the video signal is present).
  void setAudioOnlyChannel(bool audioOnly);

  // The engine's callbacks with the streaming view as user pointer: the draw callback's frame (main
  // thread), and the aspect callback (an engine thread; on the main thread it does nothing).
  static void EngineDraw(void* view, uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buf1,
                         const uint8_t* buf2);
  static void EngineAspect(void* view, float width, float height, float aspectWidth, float aspectHeight,
                           _SE_Rect display, uint8_t videoPresent, uint32_t colourFormat);

  // ---- Fields of the view
  NUIViewSwitching* mProtocolObject;  // not retained
  bool mIsTACLoggedIn;
  PL::Value mViewDict;
  PL::Ref<NUIStreamingBarView> mBarView;
  bool mBtnAndSwipeDisabled = false;
  bool mAllTouchDisabled = false;
  bool mDontShowControlBarAtStart = false;
  bool mFirstTimeAddedToWindow = false;
  bool mAudioOnlyChannel = false;
  int32_t mHttpBitrate = -1;

  // ---- Video fields
  int32_t mStreamingProtocol = 0;
  bool mSetProtocolCalled = false;
  PL::Ref<NUIOpenglView> mOpenglView;
  bool mVideoSignalPresent = true;
  bool mVideoRenderingEnabled = false;
  bool mClearScreenAtStart = false;
  int32_t mDisplayRectType = 0;
  int32_t mOptionsDisplayModeValue = EVideoDisplayModeAuto;
  bool mZoomDisplay = false;
  std::atomic<bool> mContent43{false};
  PL::Ref<NUINoVideoSignalView> mNoVideoSignalView;
  PL::Ref<PL::ImageView> mAudioOnlyChannelImageView;
  PL::Ref<PL::Timer> mTimer;  // never started
  PL::Ref<NUIStreamInfo> mStreamInfo = PL::Make<NUIStreamInfo>();
  // The calls the view manager made of the touch switch, the signal and rendering state, and the quality text,
  // in call order (as "name:argument"); the view itself never reads it.
  std::vector<std::string> mCalls;
  // The notices added (addNoticeView) that are still on this view.
  std::vector<PL::Ref<PL::View>> mNoticeViews;
  PL::Ref<PL::Object> mSlot1;
  PL::Ref<PL::Object> mSlot2;
  bool mSlotsAreTuner = false;

  // ---- The parts (made by the constructor, never null while the view lives)
  std::unique_ptr<NUIStreamingLabels> mLabels;
  std::unique_ptr<NUIStreamingBarPresenter> mBarPresenter;
  std::unique_ptr<NUIStreamingGestures> mGestures;
  std::unique_ptr<NUIStreamingHttpPlayer> mHttpPlayer;

 protected:
  void DidMoveToWindow() override;
};
