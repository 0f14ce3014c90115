// The photo viewer and its play-to control over a real controller and the folder photo library (photos
// and videos made by the ffmpeg program), with what the controller asks of the device layer recorded
// (UserBoxRecorder), on the main loop's manual clock. The sessions with the media-capable device fake are
// in ViVavidSessionTest.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Common/UIText.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/LocalMoviePlayerController.h"
#include "ViVavid/PhotoDisplayViewController.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "ui/UiFixture.h"

namespace NUI_Test {
namespace {

using namespace std::chrono_literals;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;

using ViewerCommands = UI_Test::ViewSwitchingStandIn;

class PhotoDisplayViewTest : public PL_Test::UiTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    PL::Application::Shared().Launch();
  }
  void TearDown() override {
    if (m_nav) {
      while (m_nav->ViewControllers().size() > 1) m_nav->Pop(false);
      Loop().RunPending();
    }
    m_viewer.Reset();
    m_nav.Reset();
    m_root.Reset();
    Loop().RunPending();
    if (m_controller) m_controller->mMediaAssetsModel()->cancelReading();
    m_controller.Reset();
    PL::AssetsLibrary::SetDefaultRoot({});
    PL_Test::UiTest::TearDown();
  }

  // n photos (or videos) in the saved-photos album, the controller with its library read.
  void Library(int n, bool videos = false) {
    for (int i = 0; i < n; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, videos ? "v%03d.mp4" : "p%03d.jpg", i);
      m_folder.Put("saved", "Camera Roll", name, videos ? Media::Get().video65 : Media::Get().jpg);
    }
    m_controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, nullptr);
    m_controller->setMUserBoxInteractionDelegate(&m_box);
    m_controller->mIsCopyToEnabled = true;
    MediaAssetsModel* model = m_controller->mMediaAssetsModel();
    model->fetchMediaAssetsForAssetType(2);
    ASSERT_TRUE(Loop().RunUntil([&] { return !model->IsReading() && !model->mIsInitialAssetFetch(); }, 60s));
    Loop().RunPending();
    const auto groups = model->mAssetGroups();
    ASSERT_FALSE(groups.empty());
    m_controller->setMSelectedAssetGroup(groups.front());
    m_controller->setMAlbumAssetType(videos ? 1 : 0);
    ASSERT_EQ(m_controller->ShownAssets().value_or(MediaAssetList()).size(), static_cast<size_t>(n));
  }

  // A viewer in state (0 play-to, 1 browsing) opened at index, pushed on a navigation stack above an album
  // grid, appeared, its workers' posts run.
  PhotoDisplayViewController* Open(int32_t state, int32_t index) {
    m_root = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
    m_nav = PL::Make<PL::NavigationController>(m_root);
    m_nav->GetView();  // on screen: pushed screens load and appear
    m_viewer = PL::Make<PhotoDisplayViewController>();
    m_viewer->setMC2P2Controller(m_controller);
    m_viewer->mCurrentState = state;
    m_viewer->mSelectedImgIndex = index;
    m_nav->Push(m_viewer, false);
    Settle();
    return m_viewer.Get();
  }
  // Runs the main loop until the viewer's workers are done and their posts ran.
  void Settle() {
    ASSERT_TRUE(Loop().RunUntil([&] { return !m_viewer || !m_viewer->WorkersBusy(); }, 60s));
    Loop().RunPending();
  }
  // Moves the manual clock, then lets the workers the timers started finish.
  void Wait(std::chrono::microseconds d) {
    Advance(d);
    Settle();
  }
  void CloseViewer() {
    if (m_nav)
      while (m_nav->ViewControllers().size() > 1) m_nav->Pop(false);
    Loop().RunPending();
    m_viewer.Reset();
    m_nav.Reset();
    Loop().RunPending();
  }
  MediaAssetList Items() { return m_controller->ShownAssets().value_or(MediaAssetList()); }
  std::vector<std::string> Updates() {
    std::vector<std::string> out;
    for (const std::string& c : m_box.calls)
      if (c.rfind("update ", 0) == 0) out.push_back(c);
    return out;
  }

  LibraryFolder m_folder;
  ViewerCommands m_commands;
  UserBoxRecorder m_box;
  PL::Ref<CopyToPlayToController> m_controller;
  PL::Ref<AlbumContentsViewController> m_root;
  PL::Ref<PL::NavigationController> m_nav;
  PL::Ref<PhotoDisplayViewController> m_viewer;
};

std::string TitleOf(int a, int b) { return std::to_string(a) + " of " + std::to_string(b); }

// Where the viewer opens: title, skip buttons and play button; starts outside the list show nothing.
TEST_F(PhotoDisplayViewTest, OpeningPlacesTitleAndSkipButtons) {
  Library(4);
  if (HasFatalFailure()) return;
  struct Case {
    int32_t state, start;
    std::string title;
    bool back, forward;
  } cases[] = {
      {1, 3, TitleOf(4, 4), true, false}, {0, 3, TitleOf(4, 4), true, false}, {1, 0, TitleOf(1, 4), false, true},
      {0, 0, TitleOf(1, 4), false, true}, {1, 1, TitleOf(2, 4), true, true},  {1, 4, "", true, false},
      {1, -1, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " at " + std::to_string(c.start));
    for (auto& item : Items()) item->mIsAssetSelected = true;
    PhotoDisplayViewController* v = Open(c.state, c.start);
    if (!c.title.empty()) {
      EXPECT_EQ(v->Title(), c.title);
    }
    EXPECT_EQ(v->mSkipbackBtn->IsEnabled(), c.back);
    EXPECT_EQ(v->mSkipFwdBtn->IsEnabled(), c.forward);
    EXPECT_EQ(v->mSkipBackLabel->IsEnabled(), c.back);
    EXPECT_EQ(v->mSkipForwardLabel->IsEnabled(), c.forward);
    EXPECT_EQ(v->mPlayBtn->IsHidden(), c.state == 1);
    EXPECT_EQ(v->mPlayToBtn->IsHidden(), c.state == 0);
    const bool inside = c.start >= 0 && c.start < 4;
    EXPECT_EQ(static_cast<bool>(v->mImageView2), inside);
    if (inside) {
      EXPECT_EQ(v->mImageView2->Tag(), c.start);
      EXPECT_EQ(v->mScrollView->ContentOffset().x, c.start * v->PagePitch());
      EXPECT_TRUE(v->mImageView2->GetImage());
      EXPECT_EQ(static_cast<bool>(v->mImageView1), c.start > 0);
      EXPECT_EQ(static_cast<bool>(v->mImageView3), c.start < 3);
    }
    CloseViewer();
  }
}

// A single photo: no slide show to play (button and caption disabled), both skips disabled.
TEST_F(PhotoDisplayViewTest, SinglePhotoInPlayToHasNoSlideShow) {
  Library(1);
  if (HasFatalFailure()) return;
  Items()[0]->mIsAssetSelected = true;
  PhotoDisplayViewController* v = Open(0, 0);
  EXPECT_FALSE(v->mPlayBtn->IsEnabled());
  EXPECT_FALSE(v->mPlayLabel->IsEnabled());
  EXPECT_FALSE(v->mSkipbackBtn->IsEnabled());
  EXPECT_FALSE(v->mSkipFwdBtn->IsEnabled());
  EXPECT_EQ(v->Title(), TitleOf(1, 1));
  EXPECT_FALSE(v->mRotateImageBtn->IsHidden());
  // Skips at both ends send nothing and do not move.
  v->mPlayToRemote.skipBckBtnClicked();
  v->mPlayToRemote.skipFwdBtnClicked();
  EXPECT_TRUE(Updates().empty());
  EXPECT_FALSE(v->mIsScrollViewAnimating);
}


// The video play button in play-to state: resume (4) where the device stopped, or restart (2) at the time
// line; a video never started and the time line at 0 resumes.
TEST_F(PhotoDisplayViewTest, VideoResumeOrRestart) {
  Library(2, true);
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    int32_t state;
    float progress, timeLine;
    int32_t sent;
    int32_t time;
  } cases[] = {{"paused, time line just after", 3, 10.4f, 11.0f, 4, 10},
               {"paused, time line moved on", 3, 10.4f, 14.0f, 2, 14},
               {"never started", 0, 0.0f, 0.0f, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& item : Items()) item->mIsAssetSelected = true;
    PhotoDisplayViewController* v = Open(0, 0);
    MediaAssetMetaData* item = Items()[0].Get();
    EXPECT_GT(v->mTimeLineSlider->MaximumValue(), 60.0f);
    item->mMediaAssetPlayBackState = c.state;
    item->mVideoPlayBackProgress = c.progress;
    v->mTimeLineSlider->SetValue(c.timeLine);
    m_box.Clear();
    v->mPlayToRemote.slideshowBtnClicked();
    EXPECT_EQ(item->mMediaAssetPlayBackState, c.sent);
    ASSERT_EQ(Updates().size(), 1u);
    EXPECT_EQ(Updates()[0], "update " + std::to_string(item->mMediaAssetIndex) + " " + std::to_string(c.sent) + " " +
                                std::to_string(c.time) + " 1");
    EXPECT_EQ(v->mPlayLabel->Text(), UILocalizedString("ViVavidViewPauseButtonText"));
    // Pressed again while playing: paused (3).
    if (c.sent == 2) {
      v->mPlayToRemote.slideshowBtnClicked();
      EXPECT_EQ(item->mMediaAssetPlayBackState, 3);
      EXPECT_EQ(v->mPlayLabel->Text(), UILocalizedString("ViVavidViewPlayButtonText"));
    }
    CloseViewer();
    for (auto& i : Items()) i->mMediaAssetPlayBackState = 0;
  }
}

// A single video reaching its end on the device without auto-advance returns the viewer to browsing; the
// first progress reports after a user change are skipped, and one while the user holds the time line too.
TEST_F(PhotoDisplayViewTest, DeviceProgressAndSingleVideoEnd) {
  Library(1, true);
  if (HasFatalFailure()) return;
  Items()[0]->mIsAssetSelected = true;
  PhotoDisplayViewController* v = Open(0, 0);
  MediaAssetMetaData* item = Items()[0].Get();
  const int32_t r = item->mMediaAssetRelativeIndex;
  m_controller->mIsAutoAdvanceRequired = false;
  item->mMediaAssetPlayBackState = 2;
  item->mVideoPlayBackProgress = 20;
  v->mPlayToRemote.mEventSkipCounter = 2;
  v->playToStateUpdatedForAssetAtIndex(r);
  v->playToStateUpdatedForAssetAtIndex(r);
  EXPECT_EQ(v->mTimeLineSlider->Value(), 0.0f);
  EXPECT_EQ(v->mPlayToRemote.mEventSkipCounter, 0);
  v->playToStateUpdatedForAssetAtIndex(r);
  EXPECT_EQ(v->mTimeLineSlider->Value(), 20.0f);
  EXPECT_FALSE(v->mTimeLineSlider->IsHidden());
  EXPECT_EQ(v->mPlaybackTimeLabel->Text(), "0:20 / " + item->mVideoPlayBackDurationDisplay);
  v->mPlayToRemote.timeLineTouchDownEvent();
  item->mVideoPlayBackProgress = 30;
  v->playToStateUpdatedForAssetAtIndex(r);
  EXPECT_EQ(v->mTimeLineSlider->Value(), 20.0f);
  v->mTimeLineSlider->SetValue(25);
  m_box.Clear();
  v->mPlayToRemote.timeLineTouchUpEvent();
  EXPECT_EQ(Updates(), std::vector<std::string>{"update " + std::to_string(item->mMediaAssetIndex) + " 2 25 1"});
  EXPECT_EQ(v->mPlayToRemote.mEventSkipCounter, 2);
  v->mPlayToRemote.mEventSkipCounter = 0;
  item->mVideoPlayBackProgress = v->mTimeLineSlider->MaximumValue();
  v->playToStateUpdatedForAssetAtIndex(r);
  EXPECT_EQ(v->mCurrentState, 1);
  EXPECT_EQ(v->mTimeLineSlider->Value(), 0.0f);
  EXPECT_EQ(item->mVideoPlayBackProgress, 0.0f);
  ASSERT_TRUE(v->mLocalVideo.mBigPlayBtn2);
  EXPECT_FALSE(v->mLocalVideo.mBigPlayBtn2->IsHidden());
  EXPECT_FALSE(v->mPlayToBtn->IsHidden());
  EXPECT_TRUE(v->mPlayBtn->IsHidden());
}

// Device reports a photo viewer ignores or follows: unknown places, a stopped item, reports while the
// application is not active; a move by the device in a slide show is not sent back; a pause by the device
// turns the button to play.
TEST_F(PhotoDisplayViewTest, DeviceReportsForPhotos) {
  Library(4);
  if (HasFatalFailure()) return;
  for (auto& item : Items()) item->mIsAssetSelected = true;
  PhotoDisplayViewController* v = Open(0, 0);
  m_controller->mIsAutoAdvanceRequired = true;
  MediaAssetList items = Items();
  m_box.Clear();

  items[2]->mMediaAssetPlayBackState = 2;
  v->playToStateUpdatedForAssetAtIndex(99);  // no such place: every item is reset, nothing moves
  EXPECT_EQ(items[2]->mMediaAssetPlayBackState, 0);
  items[2]->mMediaAssetPlayBackState = 1;
  v->playToStateUpdatedForAssetAtIndex(items[2]->mMediaAssetRelativeIndex);  // stopped: not followed
  PL::Application::Shared().SimulateEnterBackground();
  EXPECT_FALSE(v->mHandleImageSwitchingUpdates);
  items[2]->mMediaAssetPlayBackState = 2;
  v->playToStateUpdatedForAssetAtIndex(items[2]->mMediaAssetRelativeIndex);  // inactive: ignored
  Wait(1s);
  EXPECT_EQ(v->PageOnScreen(), 0);
  EXPECT_EQ(v->mSelectedImgIndex, 0);
  PL::Application::Shared().SimulateEnterForeground();
  EXPECT_TRUE(v->mHandleImageSwitchingUpdates);

  // The device moved on by itself: the viewer follows and reports nothing back.
  v->playToStateUpdatedForAssetAtIndex(items[2]->mMediaAssetRelativeIndex);
  EXPECT_EQ(v->Title(), TitleOf(3, 4));
  EXPECT_TRUE(v->mIsScrollViewAnimating);
  Wait(400ms);
  Wait(1s);
  EXPECT_EQ(v->PageOnScreen(), 2);
  EXPECT_FALSE(v->mIsScrollViewAnimating);
  EXPECT_TRUE(Updates().empty());
  EXPECT_TRUE(v->mPlayToRemote.mShouldSendEventOnScrollStop);

  // Paused by the device: state 0 and the play picture.
  v->mPlayToRemote.mSlideshowPlaying = true;
  items[2]->mMediaAssetPlayBackState = 3;
  v->playToStateUpdatedForAssetAtIndex(items[2]->mMediaAssetRelativeIndex);
  EXPECT_EQ(items[2]->mMediaAssetPlayBackState, 0);
  EXPECT_FALSE(v->mPlayToRemote.mSlideshowPlaying);
  EXPECT_EQ(v->mPlayLabel->Text(), UILocalizedString("ViVavidViewPlayButtonText"));
  EXPECT_TRUE(Updates().empty());
}

// Skips: a second skip (or a rotation) while the first page change still runs does nothing; the new page
// is reported 0.3 s after it settled.
TEST_F(PhotoDisplayViewTest, SkipsDuringAProgrammaticScroll) {
  Library(4);
  if (HasFatalFailure()) return;
  for (auto& item : Items()) item->mIsAssetSelected = true;
  PhotoDisplayViewController* v = Open(0, 0);
  MediaAssetList items = Items();
  m_box.Clear();
  v->mPlayToRemote.skipFwdBtnClicked();
  v->mPlayToRemote.skipFwdBtnClicked();
  v->rotateBtnClicked();
  EXPECT_EQ(Updates(), std::vector<std::string>{"update " + std::to_string(items[0]->mMediaAssetIndex) + " 3 0 4"});
  Wait(350ms);
  EXPECT_EQ(v->PageOnScreen(), 1);
  EXPECT_TRUE(v->mPlayToRemote.mIsDelayedUpdatePending);
  EXPECT_EQ(Updates().size(), 1u);
  Wait(300ms);
  EXPECT_FALSE(v->mPlayToRemote.mIsDelayedUpdatePending);
  EXPECT_EQ(Updates().size(), 2u);
  EXPECT_EQ(Updates().back(), "update " + std::to_string(items[1]->mMediaAssetIndex) + " 0 0 4");
  for (const std::string& c : m_box.calls) EXPECT_EQ(c.rfind("rotate", 0), std::string::npos) << c;
  // Back on the first page skip back stops there.
  v->mPlayToRemote.skipBckBtnClicked();
  Wait(350ms);
  Wait(350ms);
  EXPECT_EQ(v->PageOnScreen(), 0);
  EXPECT_FALSE(v->mSkipbackBtn->IsEnabled());
  const size_t before = Updates().size();
  v->mPlayToRemote.skipBckBtnClicked();
  Wait(1s);
  EXPECT_EQ(Updates().size(), before);
  // Leaving cancels a pending delayed report.
  v->mPlayToRemote.skipFwdBtnClicked();
  Wait(350ms);
  EXPECT_TRUE(v->mPlayToRemote.mIsDelayedUpdatePending);
  const size_t pending = Updates().size();
  v->handleBack();
  Wait(1s);
  EXPECT_EQ(Updates().size(), pending);
}

// The take-over question counts only while the viewer still follows the session.
TEST_F(PhotoDisplayViewTest, ConflictAnswers) {
  Library(2);
  if (HasFatalFailure()) return;
  for (auto& item : Items()) item->mIsAssetSelected = true;
  PhotoDisplayViewController* v = Open(0, 0);
  ASSERT_EQ(m_controller->mPlayToProgressDelegate, v);
  v->handlePlayToConflict();
  ASSERT_TRUE(v->mPlayToRemote.mConflictAlert);
  EXPECT_EQ(v->mPlayToRemote.mConflictAlert->Title(), UILocalizedString("ViVavidConflictAlertTitle"));
  EXPECT_EQ(v->mPlayToRemote.mConflictAlert->ButtonTitles(),
            (std::vector<std::string>{UILocalizedString("ViVavidConflictAlertYesText"),
                                      UILocalizedString("ViVavidConflictAlertNoText")}));
  m_controller->mPlayToProgressDelegate = nullptr;
  m_box.Clear();
  v->mPlayToRemote.mConflictAlert->PressButton(0);
  EXPECT_TRUE(m_box.actions.empty());
  EXPECT_FALSE(v->mPlayToRemote.mConflictAlert);
  m_controller->mPlayToProgressDelegate = v;
  v->handlePlayToConflict();
  v->mPlayToRemote.mConflictAlert->PressButton(0);
  EXPECT_EQ(m_box.actions, std::vector<std::string>{"8 1 :0"});
  EXPECT_TRUE(v->mSpinners.mProgressView);
}

// Session results: success with auto-advance shows pause without reporting; failures pick their texts by
// the result code and leave on OK.
TEST_F(PhotoDisplayViewTest, SessionCreationResults) {
  Library(3);
  if (HasFatalFailure()) return;
  for (auto& item : Items()) item->mIsAssetSelected = true;
  PhotoDisplayViewController* v = Open(0, 0);
  m_box.Clear();
  v->handlePlayToSessionCreationEvent(0, true, true);
  EXPECT_TRUE(v->mPlayToRemote.mSlideshowPlaying);
  EXPECT_EQ(v->mPlayLabel->Text(), UILocalizedString("ViVavidViewPauseButtonText"));
  EXPECT_TRUE(Updates().empty());
  struct Case {
    int32_t status;
    const char* title;
    const char* message;
  } cases[] = {{static_cast<int32_t>(0x80180003u), "DirectoryViewPlayToText", "ViVavidUnableToConnectText"},
               {static_cast<int32_t>(0x80180004u), "ViVavidViewSessionFailedAlertTitleText",
                "ViVavidViewPlayToSessionFailedAlertText"},
               {-1, "ViVavidViewSessionFailedAlertTitleText", "ViVavidViewPlayToSessionFailedAlertText"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    m_controller->setMCurrentMediaSessionType(1);
    v->handlePlayToSessionCreationEvent(c.status, false, false);
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
    ASSERT_TRUE(v->mPlayToRemote.mAdhocAlertView);
    EXPECT_EQ(v->mPlayToRemote.mAdhocAlertView->Title(), UILocalizedString(c.title));
    EXPECT_EQ(v->mPlayToRemote.mAdhocAlertView->Message(), UILocalizedString(c.message));
  }
  v->mPlayToRemote.mAdhocAlertView->PressButton(0);
  Wait(1s);
  EXPECT_EQ(m_nav->TopViewController(), m_root.Get());
}

// Play-to from the viewer over a cellular connection is refused with the controller's alert.
TEST_F(PhotoDisplayViewTest, PlayToOverCellularIsRefused) {
  Library(2);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = Open(1, 1);
  m_commands.commands.clear();  // the archive writes of the controller's creation
  m_commands.wifi = false;
  v->playToBtnClicked();
  ASSERT_TRUE(m_controller->mErrorAlert.mC2P2ErrorAlert);
  EXPECT_EQ(m_controller->mErrorAlert.mC2P2ErrorAlert->Title(), UILocalizedString("ViVavidC2P2GenericErrorTitle"));
  EXPECT_EQ(m_controller->mErrorAlert.mC2P2ErrorAlert->Message(),
            UILocalizedString("ViVavidTavraProjector3gErrorText"));
  EXPECT_TRUE(m_commands.commands.empty());
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
  m_commands.wifi = true;
  v->playToBtnClicked();
  EXPECT_EQ(m_commands.commands, std::vector<int32_t>{EViVavidUserActionCmd});
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 1);
  EXPECT_EQ(m_controller->mSelectedMediaAssetId, Items()[1]->mMediaAssetIndex);
}

// The local movie player: ended (0) takes its view off the page, an error (1) shows the "Error" alert and
// removes the player's view, the user leaving (2) removes the player's view without an alert.
TEST_F(PhotoDisplayViewTest, LocalMoviePlayerFinishReasons) {
  const std::string garbage = m_folder.Root() + "/not-media.mp4";
  Photo_Test::WriteBytes(garbage, std::vector<uint8_t>(64, 'x'));
  struct Case {
    const char* name;
    std::string file;
    int32_t reason;
  } cases[] = {{"ended", Media::Get().video5, 0}, {"error", garbage, 1}, {"user exited", Media::Get().video5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AlertView::ClearVisible();
    auto page = PL::Make<PL::View>(PL::Rect(0, 0, 480, 320));
    auto player = PL::Make<LocalMoviePlayerController>();
    page->AddSubview(player->GetView());
    player->playMovieFile("file://" + c.file, nullptr);
    ASSERT_TRUE(player->moviePlayerController);
    PL::View* movie = player->moviePlayerController->view();
    EXPECT_EQ(movie->Superview(), player->GetView());
    Turn();
    if (c.reason == 2) player->moviePlayerController->simulateUserExited();
    if (c.reason == 0) {
      EXPECT_EQ(player->moviePlayerController->playbackState(), PL::MoviePlaybackStatePlaying);
      Advance(4s);
      EXPECT_EQ(player->GetView()->Superview(), page.Get());
      Advance(2s);
    }
    Turn();
    Turn();
    EXPECT_EQ(player->GetView()->Superview() == page.Get(), c.reason != 0);
    EXPECT_EQ(movie->Superview() == player->GetView(), c.reason == 0);
    const auto alerts = PL::AlertView::Visible();
    EXPECT_EQ(alerts.size(), c.reason == 1 ? 1u : 0u);
    if (!alerts.empty()) {
      EXPECT_EQ(alerts[0]->Title(), "Error");
      EXPECT_EQ(alerts[0]->ButtonTitles(), std::vector<std::string>{"OK"});
    }
  }
}

// A tap on a video page plays it on the phone; paging away stops and removes the player.
TEST_F(PhotoDisplayViewTest, LocalVideoStopsWhenThePageChanges) {
  Library(2, true);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = Open(1, 0);
  v->handleTap();
  ASSERT_TRUE(v->mLocalVideo.mLocalMoviePlayerController);
  PL::Ref<PL::View> playerView(v->mLocalVideo.mLocalMoviePlayerController->GetView());
  EXPECT_EQ(playerView->Superview(), static_cast<PL::View*>(v->mImageView2.Get()));
  EXPECT_TRUE(playerView->IsHidden());
  Turn();
  Wait(500ms);
  EXPECT_FALSE(playerView->IsHidden());
  EXPECT_EQ(v->mPlayLabel->Text(), UILocalizedString("ViVavidViewPauseButtonText"));
  v->handleTap();  // pause
  Turn();
  EXPECT_EQ(v->mLocalVideo.mLocalMoviePlayerController->moviePlayerController->playbackState(),
            PL::MoviePlaybackStatePaused);
  v->mScrollView->SetContentOffset(PL::Point(v->PagePitch(), 0), false);
  v->ScrollViewDidEndDecelerating(*v->mScrollView);
  Settle();
  EXPECT_FALSE(v->mLocalVideo.mLocalMoviePlayerController);
  EXPECT_EQ(playerView->Superview(), nullptr);
  EXPECT_EQ(v->mSelectedImgIndex, 1);
}

// Rotating an upright photo four times tells the controller 3, 1, 2, 0 and ends upright.
TEST_F(PhotoDisplayViewTest, RotationSequence) {
  Library(2);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = Open(1, 0);
  m_box.Clear();
  for (int i = 0; i < 4; ++i) v->rotateBtnClicked();
  const std::string id = std::to_string(Items()[0]->mMediaAssetIndex);
  EXPECT_EQ(m_box.calls, (std::vector<std::string>{"rotate " + id + " 3", "rotate " + id + " 1", "rotate " + id + " 2",
                                                   "rotate " + id + " 0"}));
  EXPECT_EQ(v->mImageView2->mOrientation, 0);
}

// The viewer's back button is its bar item: in the bar while the viewer is on top, gone with the viewer (the
// grid's own back button shows again); the pages fill the screen under the bar; a tap on it goes back.
TEST_F(PhotoDisplayViewTest, BackButtonIsTheViewersBarItemAndThePagesFillTheScreen) {
  Library(3);
  if (HasFatalFailure()) return;
  PhotoDisplayViewController* v = Open(1, 0);
  PL::View* bar = m_nav->NavigationBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(v->mBackButton);
  EXPECT_EQ(v->GetNavigationItem().leftView.Get(), v->mBackButton.Get());
  EXPECT_EQ(v->mBackButton->Superview(), bar);
  EXPECT_EQ(m_nav->NavigationTitleLabel()->Text(), TitleOf(1, 3));
  EXPECT_TRUE(v->WantsFullScreenLayout());
  m_nav->GetView()->LayoutIfNeeded();
  EXPECT_EQ(v->GetView()->Frame(), m_nav->GetView()->Bounds());
  PL::Button* viewerBack = v->mBackButton.Get();
  viewerBack->SendActions(PL::ControlEvent::kTouchUpInside);
  Loop().RunPending();
  EXPECT_EQ(m_nav->TopViewController(), m_root.Get());
  EXPECT_EQ(viewerBack->Superview(), nullptr);
  if (m_root->mBackButton) EXPECT_EQ(m_root->mBackButton->Superview(), bar);
  CloseViewer();
}

// Back while the viewer is still being pushed leaves once it appeared; back while the application is in
// the background leaves on the next activation.
TEST_F(PhotoDisplayViewTest, BackWhilePushingOrInactive) {
  Library(2);
  if (HasFatalFailure()) return;
  m_root = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
  m_nav = PL::Make<PL::NavigationController>(m_root);
  m_nav->GetView();
  m_viewer = PL::Make<PhotoDisplayViewController>();
  m_viewer->setMC2P2Controller(m_controller);
  m_viewer->mCurrentState = 1;
  m_nav->Push(m_viewer, true);
  m_viewer->handleBack();
  EXPECT_TRUE(m_viewer->mGoBack);
  EXPECT_EQ(m_nav->TopViewController(), m_viewer.Get());
  Wait(1s);
  Wait(1s);
  EXPECT_EQ(m_nav->TopViewController(), m_root.Get());
  CloseViewer();

  PhotoDisplayViewController* v = Open(1, 0);
  PL::Application::Shared().SimulateEnterBackground();
  v->handleBack();
  Wait(1s);
  EXPECT_EQ(m_nav->TopViewController(), v);
  EXPECT_TRUE(v->mIsViewPopupReqdOnForeground);
  PL::Application::Shared().SimulateEnterForeground();
  Wait(1s);
  EXPECT_EQ(m_nav->TopViewController(), m_root.Get());
}

// The pure rules of the viewer: time texts, resume or restart, the thumbnail window.
TEST(PhotoDisplayRules, TimeTexts) {
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {9, "0:09"}, {65, "1:05"}, {600, "10:00"}, {3599, "59:59"},
               {3600, "1:00:00"}, {3725, "1:02:05"}, {36000 + 610, "10:10:10"}, {-5, "0:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(PhotoPlayToRemote::PlaybackTimeText(c.seconds), c.text);
  }
}

TEST(PhotoDisplayRules, ResumeOrRestart) {
  struct Case {
    float timeLine, progress;
    int32_t state;
  } cases[] = {{11.0f, 10.4f, 4}, {14.0f, 10.4f, 2}, {0.0f, 0.0f, 4}, {0.5f, 2.9f, 4},
               {0.5f, 3.0f, 2},   {5.0f, 3.9f, 2},   {5.0f, 4.0f, 4}, {5.0f, 6.9f, 4}, {5.0f, 7.0f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeLine) + " / " + std::to_string(c.progress));
    EXPECT_EQ(PhotoPlayToRemote::ResumeOrRestartState(c.timeLine, c.progress), c.state);
  }
}

// (window W, start offset S, centre c, count N, page a) -> the window's new centre and direction, the
// placeholders made (in order) and the range kept (placeholders outside it are removed after a move).
TEST(PhotoDisplayRules, ThumbnailWindow) {
  struct Case {
    int32_t window, offset, centre, count, page;
    bool moves;
    int32_t newCentre, direction;
    std::vector<int32_t> uploaded;
    int32_t keepLo, keepHi;
  } cases[] = {
      // Near the lower edge (L = 10): the window moves backward to L - 1, uploads 9 down to 4.
      {5, 2, 15, 40, 11, true, 9, 0, {9, 8, 7, 6, 5, 4}, 4, 14},
      // On the lower edge itself: re-centred on the page.
      {5, 2, 15, 40, 10, true, 10, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 5, 15},
      // Near the upper edge (U = 20): forward to U + 1, uploads 21 up to 26.
      {5, 2, 15, 40, 18, true, 21, 1, {21, 22, 23, 24, 25, 26}, 16, 26},
      // On the upper edge: re-centred.
      {5, 2, 15, 40, 20, true, 20, 2, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}, 15, 25},
      // Well inside: nothing.
      {5, 2, 15, 40, 15, false, 15, 0, {}, 10, 20},
      // The window already holds the list's start: no backward move; at the end no forward move.
      {5, 2, 3, 10, 0, false, 3, 0, {}, 0, 8},
      {5, 2, 8, 10, 4, true, 2, 0, {2, 1, 0}, 0, 7},
      {10, 3, 0, 5, 4, false, 0, 0, {}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("centre " + std::to_string(c.centre) + " page " + std::to_string(c.page));
    int32_t centre = c.centre, direction = 0;
    EXPECT_EQ(PhotoThumbnailStrip::ThumbnailWindowMove(c.centre, c.window, c.offset, c.count, c.page, &centre,
                                                              &direction),
              c.moves);
    if (!c.moves) continue;
    EXPECT_EQ(centre, c.newCentre);
    EXPECT_EQ(direction, c.direction);
    EXPECT_EQ(PhotoThumbnailStrip::ThumbnailUploadOrder(centre, c.window, c.count, direction), c.uploaded);
    EXPECT_EQ(std::max(centre - c.window, 0), c.keepLo);
    EXPECT_EQ(std::min(centre + c.window, c.count - 1), c.keepHi);
  }
}

}  // namespace
}  // namespace NUI_Test
