// The album list over a real folder library (rows, a row beyond the list, choosing an album, back, a
// library re-read ending in the background) and the device chooser (the chosen device by session type,
// unconfigured devices, back during an auto copy-to request, what is popped or pushed).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViewManager/NUITPMState.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/ControllerScreensFixture.h"
#include "app/ViVavid/ProgressRecorder.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

using namespace std::chrono_literals;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;

using Protocol = UI_Test::ViewSwitchingStandIn;

// Builds one chooser row; each row counts as a Hazel, so the rows differ only in id, address, port
// and whether the device is still unconfigured.
PL::Ref<NUITavraBoxItem> Box(const std::string& fid, const std::string& address, int32_t port, bool unconfigured) {
  auto r = PL::Make<NUITavraBoxItem>();
  r->mBoxFinderId = fid;
  r->mBoxLANAdd = address;
  r->mBoxC2P2Port = port;
  r->mIsBoxUnconfigured = unconfigured;
  r->mIsHazel = true;
  return r;
}

// A fresh controller on a 320 by 480 screen for each test. The library is filled only by the tests
// that call ReadLibrary, so the chooser tests don't depend on any album.
class ViVavidScreensTest : public NUI_Test::ControllerScreensTest {
 protected:
  void SetUp() override {
    NUI_Test::ControllerScreensTest::SetUp();
    SetScreen(320, 480);
    // Visible alerts are kept statically, outside the fixture, so one left by an earlier test
    // would spoil the alert counts here.
    PL::AlertView::ClearVisible();
    MakeController();
  }
  // Two albums read by the model.
  void ReadLibrary() {
    // A failed ASSERT leaves only this helper, not the test that called it, which is why each
    // caller checks HasFatalFailure straight afterwards.
    ASSERT_TRUE(Media::Get().ok);
    m_folder.Put("saved", "Camera Roll", "a.jpg", Media::Get().jpg);
    m_folder.Put("saved", "Camera Roll", "b.jpg", Media::Get().jpg);
    m_folder.Put("albums", "Trip", "c.jpg", Media::Get().jpg);
    // The root has to point at the filled folder before ReadAlbums runs, since that is when the
    // model reads the groups.
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    ReadAlbums();
    if (HasFatalFailure()) return;
    // "Camera Roll" with two photos and "Trip" with one; the row texts "(2)" and "(1)" follow from
    // these files.
    ASSERT_EQ(m_controller->mMediaAssetsModel()->mAssetGroups().size(), 2u);
  }
  // The nib names from the bottom of the navigation stack to the top, so one comparison checks
  // both which screens are there and their order.
  std::vector<std::string> Stack() const {
    std::vector<std::string> out;
    for (const auto& vc : m_nav->ViewControllers()) out.push_back(vc->NibName());
    return out;
  }

};

TEST_F(ViVavidScreensTest, AlbumListRowsChoiceAndBack) {
  ReadLibrary();
  if (HasFatalFailure()) return;
  auto root = PL::Make<ViVavidRootViewController>();
  root->setMC2P2Controller(m_controller);
  Present(root);
  EXPECT_EQ(root->Title(), "ViVavidViewAlbumsViewTitleText");
  EXPECT_EQ(root->GetNavigationItem().leftView.Get(), root->mBackButton.Get());
  PL::TableView* table = root->tableView();
  ASSERT_EQ(table->NumberOfRows(0), 2);
  std::vector<std::string> texts;
  for (int32_t r = 0; r < 2; ++r) texts.push_back(table->CellForRow({0, r})->TextLabel()->Text());
  // Sorted because the test does not rely on which album the model lists first.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Camera Roll (2)", "Trip (1)"}));
  // Each row shows its album's poster at the left and an image view (the grey arrow) at the right.
  for (int32_t r = 0; r < 2; ++r) {
    PL::TableViewCell* cell = table->CellForRow({0, r});
    EXPECT_TRUE(cell->ImageView()->GetImage()) << r;
    // (the test's bundle holds no pictures: the arrow's picture is looked up by the window's screen check)
    EXPECT_TRUE(dynamic_cast<PL::ImageView*>(cell->AccessoryView())) << r;
  }
  // A row beyond the list (it changed under the table): an empty cell, and choosing it does nothing.
  PL::Ref<PL::TableViewCell> beyond = root->CellForRow(*table, {0, 5});
  EXPECT_EQ(beyond->TextLabel()->Text(), "");
  // Index 5 is past the two rows. The controller is called directly, with an index that the table
  // would not offer for a tap.
  root->DidSelectRow(*table, {0, 5});
  EXPECT_EQ(m_nav->ViewControllers().size(), 1u);

  // Set to 1 beforehand so that the 0 expected after the choice proves that opening an album
  // resets the asset type.
  m_controller->setMAlbumAssetType(1);
  root->DidSelectRow(*table, {0, 1});
  ASSERT_EQ(Stack(), (std::vector<std::string>{"ViVavidRootViewController", "AlbumContentsViewController"}));
  auto* grid = dynamic_cast<AlbumContentsViewController*>(m_nav->TopViewController());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->mC2P2Controller(), m_controller.Get());
  // Row r stands for mAssetGroups()[r]: choosing row 1 must select the group at index 1, whichever
  // album that is.
  EXPECT_EQ(m_controller->mSelectedAssetGroup(), m_controller->mMediaAssetsModel()->mAssetGroups()[1].Get());
  EXPECT_EQ(m_controller->mAlbumAssetType(), 0);
  Turn();
  // The grid below the list titles its back button with the albums' title and pops itself.
  EXPECT_EQ(grid->mBackButton->Title(), "ViVavidViewAlbumsViewTitleText");
  grid->handleBackButton();
  Turn();
  EXPECT_EQ(m_nav->ViewControllers().size(), 1u);

  // The Home state is expected as soon as the button is pressed, while the modal screen gets a
  // second of loop time to go away.
  root->mBackButton->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(m_protocol.states, std::vector<int32_t>{EMainStateHome});
  Advance(1s);
  EXPECT_FALSE(Host()->PresentedViewController());
}

TEST_F(ViVavidScreensTest, AlbumListReReadEndingInTheBackgroundClosesOnlyWhenActive) {
  ReadLibrary();
  if (HasFatalFailure()) return;
  auto root = PL::Make<ViVavidRootViewController>();
  root->setMC2P2Controller(m_controller);
  Present(root);
  // An album is selected first so that the check after the refresh starts shows that starting it
  // drops the selection, whose group belongs to the list being re-read.
  m_controller->setMSelectedAssetGroup(m_controller->mMediaAssetsModel()->mAssetGroups()[0]);
  root->updateUIToStartRefreshingAssetsLibrary();
  Turn();
  ASSERT_TRUE(root->mProgressView);
  EXPECT_FALSE(root->GetView()->IsUserInteractionEnabled());
  EXPECT_FALSE(m_controller->mSelectedAssetGroup());
  PL::Application::Shared().Launch();
  PL::Application::Shared().SimulateEnterBackground();
  // The refresh ends while the application is in the background: the progress view goes and
  // touches work again, but leaving the screen is only noted in mIsViewDismissalReqdOnForeground.
  // No state is sent and the screen stays presented.
  root->updateUIToStopRefreshingAssetsLibrary();
  Turn();
  EXPECT_FALSE(root->mProgressView);
  EXPECT_TRUE(root->GetView()->IsUserInteractionEnabled());
  EXPECT_TRUE(root->mIsViewDismissalReqdOnForeground);
  EXPECT_TRUE(m_protocol.states.empty());
  EXPECT_TRUE(Host()->PresentedViewController());
  // Coming to the foreground carries out the postponed closing: first the Home state, then the
  // dismissal.
  PL::Application::Shared().SimulateEnterForeground();
  EXPECT_EQ(m_protocol.states, std::vector<int32_t>{EMainStateHome});
  Advance(1s);
  EXPECT_FALSE(Host()->PresentedViewController());
}

TEST_F(ViVavidScreensTest, ChooserByTypeAndDevice) {
  const std::string a = "00112233445566778899aabbccddeeff";
  struct Case {
    const char* name;
    int32_t type;
    bool unconfigured;
    bool viewerBelow;
    std::vector<std::string> requests;   // to the device
    std::vector<std::string> autoBoxes;  // startAutoCopyToForBox
    size_t alerts;
    // Choosing an unconfigured device puts the type back to 0 in all three modes, but only copy-to
    // and play-to show an alert; auto copy-to gives up without one.
    int32_t typeAfter;
    std::vector<std::string> stackAfter;
  } cases[] = {
      {"copy-to", 3, false, false, {"0 3 127.0.0.2:8002"}, {}, 0, 3, {"AlbumContentsViewController"}},
      {"play-to", 1, false, false, {"0 4 127.0.0.2:8002"}, {}, 0, 1,
       {"AlbumContentsViewController", "DirectoryViewContoller", "PhotoDisplayViewController"}},
      {"play-to from the viewer", 1, false, true, {"0 4 127.0.0.2:8002"}, {}, 0, 1,
       {"AlbumContentsViewController", "PhotoDisplayViewController"}},
      {"copy-to from the viewer", 3, false, true, {"0 3 127.0.0.2:8002"}, {}, 0, 3, {"AlbumContentsViewController"}},
      {"auto copy-to", 2, false, false, {}, {a}, 0, 2, {"AlbumContentsViewController"}},
      {"copy-to unconfigured", 3, true, false, {}, {}, 1, 0, {"AlbumContentsViewController"}},
      {"play-to unconfigured", 1, true, false, {}, {}, 1, 0, {"AlbumContentsViewController"}},
      {"auto copy-to unconfigured", 2, true, false, {}, {}, 0, 0, {"AlbumContentsViewController"}},
  };
  // The rows share one controller and its recorders, so everything a former row may have left is
  // cleared or set again before the next choice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AlertView::ClearVisible();
    m_box.actions.clear();
    m_protocol.autoCopyBoxes.clear();
    m_controller->setMAutoCopyState(2);
    m_controller->setMCurrentMediaSessionType(c.type);
    m_controller->setMAlbumAssetType(0);
    auto grid = PL::Make<AlbumContentsViewController>();
    Present(grid);
    PL::Ref<PhotoDisplayViewController> viewer;
    if (c.viewerBelow) {
      viewer = PL::Make<PhotoDisplayViewController>();
      // The viewer needs a real item at its selected index 0; the same item is checked for
      // selection at the end of the row.
      viewer->mSelectedImgIndex = 0;
      viewer->mAssetsArray.push_back(PL::Make<MediaAssetMetaData>());
      m_nav->Push(viewer, false);
      Turn();
    }
    auto chooser = PL::Make<DirectoryViewContoller>();
    chooser->setMC2P2Controller(m_controller);
    // The mode and the rows are set before the push, because the directory view is created with
    // them when the chooser's view loads.
    chooser->mDirectoryViewMode = 3;
    chooser->mHazelsArray = {Box(a, "127.0.0.2", 8002, c.unconfigured), Box("ff", "127.0.0.3", 8003, false)};
    m_nav->Push(chooser, false);
    Turn();
    ASSERT_TRUE(chooser->mDirectoryView);
    EXPECT_EQ(chooser->mDirectoryView->Superview(), chooser->GetView());
    EXPECT_EQ(chooser->mDirectoryView->getMMode(), 3);
    EXPECT_EQ(chooser->Title(), "DirectoryViewTitle");
    // Other commands and rows outside the list are ignored.
    int32_t outside = 2, negative = -1, first = 0;
    // With two rows, 2 is the first index past the end and -1 lies before the start. The other two
    // calls pair a valid row with another command, and the choosing command with no row at all.
    chooser->handleDirectoryCommand(1, &outside);
    chooser->handleDirectoryCommand(1, &negative);
    chooser->handleDirectoryCommand(2, &first);
    chooser->handleDirectoryCommand(1, nullptr);
    EXPECT_TRUE(m_box.actions.empty());
    // Emptied just before the choice, so that the Vi Vavid state looked for at the end can only
    // come from leaving the chooser.
    m_protocol.states.clear();

    chooser->handleDirectoryCommand(1, &first);
    Turn();
    // The chosen device is remembered in both places even when it is unconfigured and no session
    // is opened.
    EXPECT_EQ(m_controller->mLastConnectedBoxId(), a);
    EXPECT_EQ(m_prev->mLastConnectedBoxId, a);
    std::vector<std::string> requests;
    // Only actions starting with "0 " are openings; any other action the recorder holds is left
    // out of the comparison.
    for (const std::string& r : m_box.actions)
      if (r.compare(0, 2, "0 ") == 0) requests.push_back(r);
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(m_protocol.autoCopyBoxes, c.autoBoxes);
    EXPECT_EQ(PL::AlertView::Visible().size(), c.alerts);
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), c.typeAfter);
    EXPECT_EQ(Stack(), c.stackAfter);
    // A viewer already below the chooser is reused: the chooser is popped, the viewer goes to
    // play-to state 0 and its item becomes selected. Without one, a new viewer is pushed and the
    // chooser stays beneath it.
    if (c.viewerBelow && c.type == 1) {
      EXPECT_EQ(viewer->mCurrentState, 0);
      EXPECT_TRUE(viewer->mAssetsArray[0]->mIsAssetSelected);
    }
    // Leaving the chooser (covered or popped) sets the Vi Vavid state.
    EXPECT_NE(std::find(m_protocol.states.begin(), m_protocol.states.end(), EMainStateViVavid), m_protocol.states.end());
    Host()->DismissModal(false);
    Turn();
  }
}

TEST_F(ViVavidScreensTest, ChooserBackDuringAutoCopyToTurnsItOff) {
  // Type 3 is the counterpart: back from a manual copy-to also clears the session type, but must
  // leave the auto copy-to state alone.
  for (int32_t type : {2, 3}) {
    SCOPED_TRACE(type);
    m_controller->setMAutoCopyState(0);
    // Both the live and the remembered state start at 0, so a change to 2 (off) shows in each of
    // them.
    m_prev->mLastAutoCopyToState = 0;
    m_controller->setMCurrentMediaSessionType(type);
    NUI_Test::ProgressRecorder grid;
    m_controller->mCopyToProgressDelegate = &grid;
    auto album = PL::Make<AlbumContentsViewController>();
    Present(album);
    // Set a second time because the album grid makes itself the progress delegate when it appears;
    // without this the recorder would hear nothing.
    m_controller->mCopyToProgressDelegate = &grid;
    auto chooser = PL::Make<DirectoryViewContoller>();
    chooser->setMC2P2Controller(m_controller);
    m_nav->Push(chooser, false);
    Turn();
    chooser->mBackButton->SendActions(PL::ControlEvent::kTouchUpInside);
    Turn();
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
    EXPECT_EQ(m_nav->ViewControllers().size(), 1u);
    if (type == 2) {
      EXPECT_EQ(m_controller->mAutoCopyState(), 2);
      EXPECT_EQ(m_prev->mLastAutoCopyToState, 2);
      // The delegate is told exactly once, with the new state.
      EXPECT_EQ(grid.calls, std::vector<std::string>{"updateAutoCopyState 2"});
    } else {
      EXPECT_EQ(m_controller->mAutoCopyState(), 0);
      EXPECT_TRUE(grid.calls.empty());
    }
    // The recorder lives only for this pass of the loop, so the controller must drop its address
    // before the pass ends.
    m_controller->mCopyToProgressDelegate = nullptr;
    Host()->DismissModal(false);
    Turn();
  }
}

// The explanation screen shows the text it was given each time it is about to appear, in a text view that
// wraps; before it appears the view is empty.
TEST_F(ViVavidScreensTest, ExplanationScreenShowsItsText) {
  auto screen = PL::Make<AssetsDataIsInaccessibleViewController>();
  screen->setExplanation("The photo library cannot be read.\nAllow access in the settings.");
  // Loads the view without letting it appear, which is how the text view can still be empty
  // although the explanation is already set.
  screen->GetView();
  ASSERT_TRUE(screen->explanationTextView);
  EXPECT_EQ(screen->explanationTextView->ClassName(), "TextView");
  EXPECT_EQ(screen->explanationTextView->Text(), "");
  // Zero lines means no limit, so a long explanation wraps instead of being cut off.
  EXPECT_EQ(screen->explanationTextView->NumberOfLines(), 0);
  Present(screen);
  EXPECT_EQ(screen->explanationTextView->Text(), "The photo library cannot be read.\nAllow access in the settings.");
  EXPECT_EQ(screen->explanationTextView->Superview(), screen->GetView());
  screen->setExplanation("");
  // Setting the explanation is not enough by itself; the next appearance copies it, and an empty
  // one must replace the text shown before.
  screen->ViewWillAppear(false);
  EXPECT_EQ(screen->explanationTextView->Text(), "");
  Host()->DismissModal(false);
  Turn();
}

}  // namespace
