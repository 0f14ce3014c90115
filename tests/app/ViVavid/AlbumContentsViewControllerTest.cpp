// The album grid over a real folder library read by the real model: geometry by screen size, counters,
// selection titles, touches by mode, the refusals of the action buttons, the auto copy-to alerts and their
// archive, copy progress tiles, the delete button, and indices or rows the grid must ignore.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViVavid/AlbumContentsViewController.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/ControllerScreensFixture.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

namespace {

using namespace std::chrono_literals;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;

using Protocol = UI_Test::ViewSwitchingStandIn;

// Fixture of the grid tests. Show() fills the folder library, has the controller's model read it
// and presents m_grid. The other helpers then touch tiles, count analytics events and read the
// visible alerts.
class AlbumContentsTest : public NUI_Test::ControllerScreensTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, since the resources written below and the members used by Show()
    // belong to it.
    NUI_Test::ControllerScreensTest::SetUp();
    // A fatal failure here makes the framework skip the test body, so no test runs with missing
    // pictures or video.
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    PL::Settings::Update([](PL::Settings& s) { s.systemVersion = "6.0"; });
    // The two selection titles carry a number, so they need real format strings. The other texts
    // get no entry here, and the tests compare them with their bare keys.
    WriteResource("Localizable.strings",
                  "ViVavidViewPhotosSelectionText = %d photos selected\n"
                  "ViVavidViewOnePhotoSelectionText = %d photo selected\n");
    // This must come before Show() has the albums read, so that the model finds the test's own
    // folder.
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    for (const char* p : {"AUTO_Light_ON.png", "AUTO_Light_OFF.png", "AUTO_Light_IDLE.png", "Green_Check.png", "delete.png"})
      WritePicture(p);
    // Analytics calls and visible alerts are reached through static functions and would outlive a
    // test. Clearing them lets each test count from zero.
    PL::AnalyticsClient::Clear();
    PL::AlertView::ClearVisible();
  }
  void TearDown() override {
    // The fixture's reference to the grid goes first, while the controller and screens of the base
    // fixture still exist.
    m_grid.Reset();
    NUI_Test::ControllerScreensTest::TearDown();
  }

  // The saved-photos album with n photos, read by the controller's model; the grid shown for it.
  void Show(int photos, double screenHeight = 480) {
    // The tile layout follows the screen's height, not its width of 320: a height of 480 gives 6
    // tiles a row and 568 gives 7. The size is set before the controller and the grid are made.
    SetScreen(320, screenHeight);
    for (int i = 0; i < photos; ++i) {
      char name[16];
      // Zero padding keeps the order by name equal to the order by number, so p002.jpg sorts
      // before p010.jpg.
      std::snprintf(name, sizeof name, "p%03d.jpg", i);
      m_folder.Put("saved", "Camera Roll", name, Media::Get().jpg);
    }
    // With no photos a video is put in instead, so the album still exists and the check for groups
    // below passes. Its photo list is empty while its video list has one item.
    if (photos == 0) m_folder.Put("saved", "Camera Roll", "v.mp4", Media::Get().video5);
    MakeController();
    m_controller->mIsCopyToEnabled = true;
    m_controller->mIsVideoPlayToEnabled = true;
    ReadAlbums();
    // A fatal assertion in a helper returns from that helper alone, so the failure must be asked
    // for here. The tests do the same after Show().
    if (HasFatalFailure()) return;
    const auto groups = m_controller->mMediaAssetsModel()->mAssetGroups();
    ASSERT_FALSE(groups.empty());
    m_controller->setMSelectedAssetGroup(groups.front());
    // Type 0 lists the photos of the album; the video segment is chosen by a test itself.
    m_controller->setMAlbumAssetType(0);
    m_grid = PL::Make<AlbumContentsViewController>();
    m_grid->setMC2P2Controller(m_controller);
    Present(m_grid);
    m_protocol.commands.clear();  // the archive writes (122) of the set-up
  }
  // With no list of shown assets the result is an empty list, so loops over it do nothing.
  MediaAssetList Items() { return m_controller->ShownAssets().value_or(MediaAssetList()); }
  AlbumContentsTableViewCell* Row(int32_t r) { return m_grid->mGridTable.VisibleCell(r); }
  // Touches the tile of item i (down, or up) through its row.
  void Touch(int32_t i, bool selected, bool up) {
    // Item i sits in row i / n at tile i % n. With 6 tiles a row, item 7 is tile 1 of row 1. The
    // row must be on screen, or the assertion below ends the touch.
    const int32_t n = m_controller->mThumbnailsPerRow;
    AlbumContentsTableViewCell* cell = Row(i / n);
    ASSERT_TRUE(cell) << "row " << i / n << " not shown";
    cell->thumbnailImageView(cell->mPhotoArray[i % n].Get(), selected, up);
  }
  size_t Events(const std::string& name) {
    size_t n = 0;
    // The comparison adds 1 for an exact match of the whole name and 0 otherwise.
    for (const auto& c : PL::AnalyticsClient::Calls()) n += c.name == name;
    return n;
  }
  std::vector<std::string> AlertTitles() {
    std::vector<std::string> out;
    // Title and message are joined by a slash, so a test can compare the whole list at once and an
    // unexpected extra alert fails too.
    for (const auto& a : PL::AlertView::Visible()) out.push_back(a->Title() + "/" + a->Message());
    return out;
  }

  PL::Ref<AlbumContentsViewController> m_grid;
};

// Tiles are 76 wide and start 80 apart, and the leftover width is split between both sides. For
// 568, 7 tiles take 560, half of the remaining 8 is 4, and the 2 before a tile makes firstX 6. For
// 1024, 12 tiles take 960, which gives 32 + 2 = 34.
TEST(AlbumGridGeometryTest, TilesPerRowFirstTileAndRows) {
  const struct {
    int32_t width, perRow;
    double firstX;
  } widths[] = {{480, 6, 2}, {568, 7, 6}, {1024, 12, 34}, {0, 0, 2}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.width);
    const AlbumGridGeometry g = AlbumGridGeometry::ForWidth(w.width);
    EXPECT_EQ(g.perRow, w.perRow);
    EXPECT_EQ(g.firstX, w.firstX);
    // Width 0 gives no tiles per row, and the row formula below would divide by zero.
    if (g.perRow > 0) {
      EXPECT_EQ(g.TileFrame(1), PL::Rect(w.firstX + 80, 2, 76, 76));
      // The counts lie around the row boundaries. With 6 per row, 0, 1, 5, 6, 7 and 20 items need
      // 0, 1, 1, 1, 2 and 4 rows.
      for (int32_t count : {0, 1, w.perRow - 1, w.perRow, w.perRow + 1, 3 * w.perRow + 2}) {
        EXPECT_EQ(g.Rows(count), (count + w.perRow - 1) / w.perRow) << count;
      }
    }
    // This also covers width 0, where the geometry must answer 0 rows for 5 items.
    EXPECT_EQ(g.Rows(5), g.perRow ? (5 + g.perRow - 1) / g.perRow : 0);
  }
}

TEST_F(AlbumContentsTest, ScreenRowsAndTilesFollowTheScreen) {
  const struct {
    double height;
    int32_t perRow;
    double firstX;
  } screens[] = {{480, 6, 2}, {568, 7, 6}};
  for (const auto& s : screens) {
    SCOPED_TRACE(s.height);
    Show(13, s.height);
    if (HasFatalFailure()) return;
    EXPECT_EQ(m_controller->mThumbnailsPerRow, s.perRow);
    // Rows are rounded up: 13 items need 3 rows at 6 per row and 2 rows at 7.
    EXPECT_EQ(m_grid->tableView()->NumberOfRows(0), (13 + s.perRow - 1) / s.perRow);
    // Saved photos open scrolled to the last row; its first tile holds the right item.
    AlbumContentsTableViewCell* last = Row((13 - 1) / s.perRow);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->mPhotoArray[0]->Frame(), PL::Rect(s.firstX, 2, 76, 76));
    // The index counts through the album, not within the row. The last row starts with item 12 at
    // 6 per row and with item 7 at 7 per row.
    EXPECT_EQ(last->mPhotoArray[0]->mAssetIndex, ((13 - 1) / s.perRow) * s.perRow);
    // Tiles past the last item have no picture.
    EXPECT_FALSE(last->mPhotoArray[s.perRow - 1]->GetImage());
    // The number stands in front of the text, which appears as its key.
    EXPECT_EQ(m_grid->mAssetCounterLabel->Text(), "13 ViVavidViewPhotosSegmentText");
    // The count shows under the grid's last row.
    EXPECT_EQ(m_grid->tableView()->TableFooterView(), m_grid->mAssetCounterLabel.Get());
    EXPECT_TRUE(m_grid->mToolbar.mToolBarButton1->IsEnabled());
    EXPECT_EQ(m_grid->Title(), "Camera Roll");
    EXPECT_EQ(m_grid->GetNavigationItem().titleView.Get(), m_grid->mSegmentedControl.Get());
    EXPECT_EQ(m_grid->GetNavigationItem().rightView.Get(), m_grid->mRightAutoButton.Get());
    // The next pass calls Show() again, so the screens are dismissed, pending work gets a turn and
    // the references are dropped. The same file names are put again, and the album still counts
    // 13.
    Host()->DismissModal(false);
    Turn();
    m_nav.Reset();
    m_grid.Reset();
    m_controller.Reset();
  }
}

// A grid that loads marks the album's items the archive says were copied, on its own worker: an item copied
// after the library was read is marked once a grid is shown again; the others stay as they were.
TEST_F(AlbumContentsTest, LoadingMarksTheItemsAlreadyCopied) {
  Show(3);
  if (HasFatalFailure()) return;
  const MediaAssetList items = Items();
  ASSERT_EQ(items.size(), 3u);
  // State 4 is the copied mark. No item may have it yet, or the wait below would prove nothing.
  for (const auto& item : items) EXPECT_NE(item->mMediaAssetManualCopyState, 4);
  const PL::Ref<PL::AssetRepresentation> rep = items[1]->mMediaAsset->DefaultRepresentation();
  // The record describes item 1 by the file name, date and size taken from the item itself.
  auto record = PL::Make<UIAssetCopiedMetaData>();
  record->mMediaAssetFileName = rep->Filename();
  record->mMediaAssetDate = items[1]->mMediaAssetDate;
  record->mMediaAssetSize = rep->Size();
  m_controller->mMediaAssetsModel()->AppendCopiedRecord(record);
  // The first grid has already loaded, so a second one over the same controller is needed to start
  // the marking again.
  auto again = PL::Make<AlbumContentsViewController>();
  again->setMC2P2Controller(m_controller);
  m_nav->Push(again, false);
  // The marking runs on a worker, so the loop is run until the state changes, for at most 30
  // seconds.
  ASSERT_TRUE(Loop().RunUntil([&] { return items[1]->mMediaAssetManualCopyState == 4; }, 30s));
  // These checks come after the wait, when the worker has handled item 1; checked earlier they
  // could pass merely because nothing had been marked.
  EXPECT_NE(items[0]->mMediaAssetManualCopyState, 4);
  EXPECT_NE(items[2]->mMediaAssetManualCopyState, 4);
  m_nav->Pop(false);
  Turn();
}

TEST_F(AlbumContentsTest, EmptyPhotoListRefusesEverything) {
  Show(0);
  if (HasFatalFailure()) return;
  EXPECT_EQ(m_grid->tableView()->NumberOfRows(0), 0);
  EXPECT_EQ(m_grid->mAssetCounterLabel->Text(), "ViVavidViewNoPhotosText");
  const AlbumToolbar& bar = m_grid->mToolbar;
  for (auto* item : {bar.mToolBarButton1.Get(), bar.mToolBarButton2.Get(), bar.mToolBarButton3.Get()})
    EXPECT_FALSE(item->IsEnabled());
  // The handlers are called directly, past the disabled buttons, so their own check for an empty
  // list is what refuses here.
  m_grid->handleCopyToButtonClicked();
  m_grid->handlePlayToButtonClicked();
  EXPECT_EQ(Events("Tapped: Failed: CopyTo Button (AlbumContentsViewController) : not ready for CopyTo"), 1u);
  EXPECT_EQ(Events("Tapped: Failed: PlayTo Button (AlbumContentsViewController) : not ready for PlayTo"), 1u);
  // A refusal must leave no trace: no command goes to the view manager and the session type stays
  // 0.
  EXPECT_TRUE(m_protocol.commands.empty());
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
  // The captions are grey while their buttons are disabled.
  auto* play = dynamic_cast<PL::Button*>(bar.mToolBarButton3->CustomView());
  ASSERT_TRUE(play);
  EXPECT_EQ(play->TitleLabel()->TextColor(), PL::Color::White(0.33, 1));
  // One video: the video segment counts it, and the buttons it enables show their captions white again.
  m_grid->mSegmentedControl->UserSelectSegment(1);
  // The one video is the file Show(0) put in, and a count of one uses the singular text.
  EXPECT_EQ(m_grid->mAssetCounterLabel->Text(), "1 ViVavidViewSingleVideoText");
  EXPECT_TRUE(play->IsEnabled());
  EXPECT_EQ(play->TitleLabel()->TextColor(), PL::Color::WhiteColor());
}

TEST_F(AlbumContentsTest, SelectionTitlesAndTouchesByMode) {
  // Eight photos at 6 per row make two rows, so item 7 tests a tile outside the first row.
  Show(8);
  if (HasFatalFailure()) return;
  // Browsing: a touch-down does nothing, a touch-up opens the viewer on the item.
  Touch(7, true, false);
  // One controller on the stack means that the grid itself is still on top.
  EXPECT_EQ(m_nav->ViewControllers().size(), 1u);
  Touch(7, true, true);
  ASSERT_EQ(m_nav->ViewControllers().size(), 2u);
  auto* viewer = dynamic_cast<PhotoDisplayViewController*>(m_nav->TopViewController());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->mCurrentState, 1);
  // The viewer gets the index in the album, 7, and not the tile's place in its row, which is 1.
  EXPECT_EQ(viewer->mSelectedImgIndex, 7);
  m_nav->Pop(false);
  Turn();

  m_grid->handleSelectionButtonClicked();
  // mTabButtonState is 0 while browsing, 1 while selecting and 2 while copying.
  EXPECT_EQ(m_grid->mTabButtonState, 1);
  EXPECT_EQ(m_grid->Title(), "ViVavidViewSelectItemsText");
  EXPECT_TRUE(m_grid->mBackButton->IsHidden());
  EXPECT_FALSE(m_grid->mToolbar.mToolBarButton1->IsEnabled());
  EXPECT_EQ(m_grid->GetNavigationItem().rightView.Get(), m_grid->mCancelButton.Get());
  for (int i : {0, 1, 7}) Touch(i, true, false);
  Touch(1, false, false);
  // Items 0, 1 and 7 were chosen and item 1 was dropped again, which leaves 2.
  EXPECT_EQ(m_grid->Title(), "2 photos selected");
  EXPECT_TRUE(Items()[7]->mIsAssetSelected);
  EXPECT_EQ(Items()[7]->mMediaAssetUIState, 2);
  // Item 1 was selected and then released, so it is back at UI state 1, while the chosen item 7
  // has state 2.
  EXPECT_EQ(Items()[1]->mMediaAssetUIState, 1);
  Touch(0, false, false);
  EXPECT_EQ(m_grid->Title(), "1 photo selected");
  Touch(7, false, false);
  // At zero the title returns to the prompt instead of showing a count of 0.
  EXPECT_EQ(m_grid->Title(), "ViVavidViewSelectItemsText");
  // A touch-up in selection mode opens no viewer.
  Touch(3, true, true);
  EXPECT_EQ(m_nav->ViewControllers().size(), 1u);
  // Cancel returns to browsing.
  m_grid->navBarRightButtonClicked();
  EXPECT_EQ(m_grid->mTabButtonState, 0);
  EXPECT_EQ(m_grid->Title(), "Camera Roll");
  EXPECT_TRUE(m_grid->mToolbar.mToolBarButton1->IsEnabled());
}

TEST_F(AlbumContentsTest, ActionRefusals) {
  struct Case {
    const char* name;
    bool copy;  // else play-to
    // Auto copy-to is 1 while running, 0 while waiting and 2 when off. Both 0 and 1 refuse a
    // manual copy.
    int32_t autoState;
    bool select;  // selection mode with nothing chosen
    bool wifi;
    std::vector<std::string> alerts;
    std::vector<int32_t> commands;
    // The session type is 0 for none, 1 for play-to and 3 for copy-to; a refused action must leave
    // it at 0.
    int32_t typeAfter;
    // Null means that the case makes no check on failure events.
    const char* failedEvent;  // or null
  } cases[] = {
      {"copy with auto copy-to running", true, 1, false, true,
       {"ViVavidViewAutoSyncActiveTitleText/ViVavidViewAutoSyncActiveText"}, {}, 0, nullptr},
      {"copy with auto copy-to waiting", true, 0, false, true,
       {"ViVavidViewAutoSyncActiveTitleText/ViVavidViewAutoSyncActiveText"}, {}, 0, nullptr},
      {"copy, nothing selected", true, 2, true, true,
       {"ViVavidViewNoSelectionTitleText/ViVavidViewNoSelectionCopyToText"}, {}, 0,
       "Tapped: Failed: CopyTo Button (AlbumContentsViewController) : not ready for CopyTo"},
      {"play-to, nothing selected", false, 2, true, true,
       {"ViVavidViewNoSelectionTitleText/ViVavidViewNoSelectionPlayToText"}, {}, 0,
       "Tapped: Failed: PlayTo Button (AlbumContentsViewController) : not ready for PlayTo"},
      {"play-to on cellular", false, 2, false, false,
       {"ViVavidC2P2GenericErrorTitle/ViVavidTavraProjector3gErrorText"}, {}, 0,
       "Tapped: Failed: PlayTo Button (AlbumContentsViewController) : not ready for PlayTo"},
      {"copy on cellular goes on", true, 2, false, false,
       {"ViVavidC2P2GenericErrorTitle/ViVavidTavraProjector3gErrorText"}, {EViVavidUserActionCmd}, 3, nullptr},
      {"play-to on Wi-Fi", false, 2, false, true, {}, {EViVavidUserActionCmd}, 1, nullptr},
  };
  // One grid serves all the cases, so the loop resets alerts, events, commands, network, auto
  // copy-to state and session type before each action.
  Show(3);
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AlertView::ClearVisible();
    PL::AnalyticsClient::Clear();
    m_protocol.commands.clear();
    m_protocol.wifi = c.wifi;
    m_controller->setMAutoCopyState(c.autoState);
    m_controller->setMCurrentMediaSessionType(0);
    if (c.select) m_grid->handleSelectionButtonClicked();
    if (c.copy)
      m_grid->handleCopyToButtonClicked();
    else
      m_grid->handlePlayToButtonClicked();
    // The full lists are compared. Without Wi-Fi both actions show the same alert, but copy-to
    // still sends its command while play-to stops.
    EXPECT_EQ(AlertTitles(), c.alerts);
    EXPECT_EQ(m_protocol.commands, c.commands);
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), c.typeAfter);
    if (c.failedEvent) {
      EXPECT_EQ(Events(c.failedEvent), 1u);
    }
    // Cases that entered selection mode are cancelled here, so that the next one starts from
    // browsing.
    if (m_grid->mTabButtonState != 0) m_grid->navBarRightButtonClicked();
  }
}

TEST_F(AlbumContentsTest, AutoCopyToStartAndStopAlerts) {
  Show(2);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_grid->mRightAutoButton);
  EXPECT_EQ(m_grid->mRightAutoButton->BackgroundImage()->Name(), "AUTO_Light_OFF.png");
  // While browsing, the right button asks before it changes auto copy-to: it offers the start when
  // this is off and the stop when it is running.
  m_grid->navBarRightButtonClicked();
  ASSERT_TRUE(m_grid->mAutoCopyStartAlert);
  EXPECT_EQ(m_grid->mAutoCopyStartAlert->Message(), "ViVavidViewAutoCopyStartText");
  // Button 1 confirms and button 0 declines; the state changes through the alert's answer, not
  // through the tap on the bar button.
  ASSERT_TRUE(m_grid->mAutoCopyStartAlert->PressButton(1));
  EXPECT_EQ(m_controller->mAutoCopyState(), 1);
  EXPECT_EQ(m_prev->mLastAutoCopyToState, 1);
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 2);
  EXPECT_TRUE(m_controller->mIsAutoAdvanceRequired);
  // The command is searched for and not compared as the whole list, because other commands may be
  // sent along with it.
  EXPECT_NE(std::find(m_protocol.commands.begin(), m_protocol.commands.end(), EViVavidUserActionCmd),
            m_protocol.commands.end());
  EXPECT_EQ(m_grid->mRightAutoButton->BackgroundImage()->Name(), "AUTO_Light_ON.png");
  // The grid lets go of the alert once it is answered.
  EXPECT_FALSE(m_grid->mAutoCopyStartAlert);

  // Earlier actions are cleared so that the last one read below comes from the stop.
  m_box.actions.clear();
  m_grid->navBarRightButtonClicked();
  ASSERT_TRUE(m_grid->mAutoCopyStopAlert);
  EXPECT_EQ(m_grid->mAutoCopyStopAlert->Title(), "ViVavidViewAutoCopyTitle");
  ASSERT_TRUE(m_grid->mAutoCopyStopAlert->PressButton(1));
  EXPECT_EQ(m_controller->mAutoCopyState(), 2);
  EXPECT_EQ(m_prev->mLastAutoCopyToState, 2);
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
  ASSERT_FALSE(m_box.actions.empty());
  // The first four characters are compared and the rest is left open. The second number equals the
  // session type that ended, 2 here and 3 for the manual copy.
  EXPECT_EQ(m_box.actions.back().substr(0, 4), "6 2 ");
  // Declining the start leaves it off.
  m_grid->navBarRightButtonClicked();
  ASSERT_TRUE(m_grid->mAutoCopyStartAlert->PressButton(0));
  // The state was already 2, so declining must write nothing new and start no session.
  EXPECT_EQ(m_prev->mLastAutoCopyToState, 2);
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
}

TEST_F(AlbumContentsTest, CopyProgressEndAndDeleteOnTheGrid) {
  Show(3);
  if (HasFatalFailure()) return;
  // Auto copy-to must be off, or the manual copy would be refused with an alert.
  m_controller->setMAutoCopyState(2);
  // Copy-to from browsing: the view manager finds one device and every item is selected.
  m_grid->handleCopyToButtonClicked();
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 3);
  // The test calls this itself in place of the view manager. Nothing was chosen while browsing, so
  // the whole album is taken.
  m_grid->handleHazelPresentState();
  for (const auto& i : Items()) EXPECT_TRUE(i->mIsAssetSelected);
  // A failed creation (any negative result): alert, session type 0, still browsing.
  for (int32_t failure : {static_cast<int32_t>(0x80180003), static_cast<int32_t>(0x80000001), -1}) {
    SCOPED_TRACE(failure);
    // Each failure sets the type back to 0, so it is set to 3 again before the next round.
    m_controller->setMCurrentMediaSessionType(3);
    m_grid->handleCopyToSessionCreationEvent(failure, 3, false);
    EXPECT_EQ(AlertTitles(), std::vector<std::string>{"ViVavidViewSessionFailedAlertTitleText/ViVavidViewCopyToSessionFailedAlertText"});
    EXPECT_EQ(m_grid->mTabButtonState, 0);
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
    // Without this the next round would find two alerts where it expects one.
    PL::AlertView::ClearVisible();
  }
  // Three failures were sent in, and each must be reported once.
  EXPECT_EQ(Events("Manual CopyTo: Session Creation Failed"), 3u);

  m_controller->setMCurrentMediaSessionType(3);
  // A result of 0 is success and moves the grid to the copying state, with a progress bar on the
  // tiles.
  m_grid->handleCopyToSessionCreationEvent(0, 3, true);
  EXPECT_EQ(m_grid->mTabButtonState, 2);
  EXPECT_EQ(m_grid->Title(), "ViVavidViewCopyingText");
  EXPECT_FALSE(m_grid->mToolbar.mToolBarButton3->IsEnabled());
  // These are plain pointers into the first row's cell; all three items fit in that row.
  ThumbnailImageView* t0 = Row(0)->mPhotoArray[0].Get();
  ThumbnailImageView* t1 = Row(0)->mPhotoArray[1].Get();
  EXPECT_FALSE(t0->mProgressView()->IsHidden());
  // The second argument is the item's index. At half way the tile keeps its delete button, so the
  // copy can still be cancelled.
  m_grid->copyToProgressedToVal(0.5f, 0);
  EXPECT_FLOAT_EQ(t0->mProgressView()->Progress(), 0.5f);
  EXPECT_FALSE(t0->mDeleteButton()->IsHidden());
  // Full progress ends the item: its progress bar and delete button give way to the check mark.
  m_grid->copyToProgressedToVal(1.0f, 1);
  Turn();
  EXPECT_TRUE(t1->mProgressView()->IsHidden());
  EXPECT_TRUE(t1->mDeleteButton()->IsHidden());
  EXPECT_FALSE(t1->mChecked()->IsHidden());
  // Indices beyond the album are ignored; the delete button removes the item's file id.
  m_grid->copyToProgressedToVal(0.5f, 99);
  m_grid->updateAssetAtIndex(99);
  m_grid->updateAssetAtIndex(-1);
  m_grid->cancelPressedForTableViewCell(Row(0), 99);
  // The album has 3 items, so 99 and -1 are both outside it, and no removal may have reached the
  // box.
  EXPECT_TRUE(m_box.calls.empty());
  t0->cancelButtonClicked();
  // The removal names the item by its mMediaAssetIndex and not by its position in the grid.
  EXPECT_EQ(m_box.calls, std::vector<std::string>{"remove " + std::to_string(Items()[0]->mMediaAssetIndex) + " 3"});
  // A button of another mode does nothing here.
  m_grid->handleSelectionButtonClicked();
  // The grid stays in the copying state; selection cannot start until the copy ends.
  EXPECT_EQ(m_grid->mTabButtonState, 2);

  m_box.actions.clear();
  // The end of the session brings back browsing, its title and the toolbar, and sends one more
  // action to the box.
  m_grid->handleCopyToOperationCompletedForSessionType(3);
  EXPECT_EQ(m_grid->mTabButtonState, 0);
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
  ASSERT_FALSE(m_box.actions.empty());
  EXPECT_EQ(m_box.actions.back().substr(0, 4), "6 3 ");
  EXPECT_EQ(m_grid->Title(), "Camera Roll");
  EXPECT_TRUE(m_grid->mToolbar.mToolBarButton3->IsEnabled());
}

TEST_F(AlbumContentsTest, CellsBeyondTheAlbumAndLibraryRefreshInTheBackground) {
  Show(2);
  if (HasFatalFailure()) return;
  // A cell whose row lies beyond the album reports nothing.
  m_grid->handleSelectionButtonClicked();
  AlbumContentsTableViewCell* cell = Row(0);
  ASSERT_TRUE(cell);
  // At 6 tiles a row, row 5 would start with item 30, far past the 2 items of the album.
  cell->rowNumber = 5;
  cell->thumbnailImageView(cell->mPhotoArray[0].Get(), true, false);
  EXPECT_EQ(m_grid->mSelectionCounter, 0);
  // The grid goes on using this cell, so its true row is put back.
  cell->rowNumber = 0;
  m_grid->navBarRightButtonClicked();

  // A refresh that ends in the background closes Vi Vavid only when the application is active again.
  m_grid->updateUIToStartRefreshingAssetsLibrary();
  Turn();
  ASSERT_TRUE(m_grid->mProgressView);
  // The selected album is dropped when the refresh starts, while the progress view covers the
  // wait.
  EXPECT_FALSE(m_controller->mSelectedAssetGroup());
  // The application is launched first, so that it has an active state to leave for the background.
  PL::Application::Shared().Launch();
  PL::Application::Shared().SimulateEnterBackground();
  m_grid->updateUIToStopRefreshingAssetsLibrary();
  Turn();
  EXPECT_FALSE(m_grid->mProgressView);
  // The dismissal is only noted for now: no state change is requested and the screens stay
  // presented until the application returns.
  EXPECT_TRUE(m_grid->mIsViewDismissalReqdOnForeground);
  EXPECT_TRUE(m_protocol.states.empty());
  EXPECT_TRUE(Host()->PresentedViewController());
  PL::Application::Shared().SimulateEnterForeground();
  // Coming to the foreground carries out the noted dismissal as one request for the home state.
  EXPECT_EQ(m_protocol.states, std::vector<int32_t>{EMainStateHome});
  Turn();
}

}  // namespace

// A grid pushed with its transition and covered by a picture before the transition ends (a picture opened
// at once) leaves the selection the covering screen made to it (the viewer's play-to selects every item for
// its playlist) when the transition's end reaches the grid; shown again, it resets the selection as before.
TEST_F(AlbumContentsTest, AGridCoveredBeforeItsTransitionEndedLeavesTheSelection) {
  Show(3);
  if (HasFatalFailure()) return;
  auto grid = PL::Make<AlbumContentsViewController>();
  grid->setMC2P2Controller(m_controller);
  // The animated push leaves the transition unfinished after one turn, which opens the gap this
  // test needs.
  m_nav->Push(grid, true);
  Turn();
  // A plain view controller does the covering, so the selection below comes from the test alone.
  auto viewer = PL::Make<PL::ViewController>();
  m_nav->Push(viewer, false);
  Turn();
  m_controller->updateAllAssetsSelectionState(true);
  // One second moves the clock past the end of the transition, so its end reaches the grid while
  // that is covered.
  Advance(std::chrono::seconds(1));
  Turn();
  for (const auto& item : Items()) EXPECT_TRUE(item->mIsAssetSelected) << "the covered grid cleared the selection";
  // Removing the cover shows the second grid again, and this time it must clear the selection.
  m_nav->Pop(false);
  Turn();
  for (const auto& item : Items()) EXPECT_FALSE(item->mIsAssetSelected) << "the grid shown again kept it";
  // The second pop removes the extra grid and leaves the one from Show() for the tear-down.
  m_nav->Pop(false);
  Turn();
}
