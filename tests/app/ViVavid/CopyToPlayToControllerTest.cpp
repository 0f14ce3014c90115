// The copy-to/play-to controller on its own: the auto copy-to state it takes from the archive, the
// orientation of real rotated movies (made by the ffmpeg program), the EXIF numbers the view manager sends,
// the playlist window decisions and what it forwards to the view manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Archive/AutoCopyToData.h"
#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIDataArchiver.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/ViVavid/UserBoxRecorder.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AVAsset.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/Bundle.h"
#include "ui/UiFixture.h"

namespace {

using namespace std::chrono_literals;
using NUI_Test::UserBoxRecorder;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;
using Photo_Test::FfmpegRecipe;

using Commands = UI_Test::ViewSwitchingStandIn;

class CopyToPlayToControllerTest : public PL_Test::UiTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    m_prev = PL::Make<UIPrevAutoCopyToData>();
  }
  void TearDown() override {
    m_controller.Reset();
    PL::AssetsLibrary::SetDefaultRoot({});
    PL_Test::UiTest::TearDown();
  }
  // A controller over the folder, its library read.
  void MakeAndRead() {
    m_controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
    m_controller->setMUserBoxInteractionDelegate(&m_box);
    MediaAssetsModel* model = m_controller->mMediaAssetsModel();
    model->fetchMediaAssetsForAssetType(2);
    ASSERT_TRUE(Loop().RunUntil([&] { return !model->IsReading() && !model->mIsInitialAssetFetch(); }, 30s));
    Loop().RunPending();
    const auto groups = model->mAssetGroups();
    ASSERT_FALSE(groups.empty());
    m_controller->setMSelectedAssetGroup(groups.front());
  }
  MediaAssetList Shown() { return m_controller->ShownAssets().value_or(MediaAssetList()); }

  LibraryFolder m_folder;
  Commands m_commands;
  UserBoxRecorder m_box;
  PL::Ref<UIPrevAutoCopyToData> m_prev;
  PL::Ref<CopyToPlayToController> m_controller;
};

// The archived auto copy-to state decides the state at creation; a record never decided, or off, is
// written as off at once (one archive command).
TEST_F(CopyToPlayToControllerTest, AutoCopyStateAtCreation) {
  struct Case {
    int64_t archived;
    int32_t state;
    int64_t archivedAfter;
    std::vector<int32_t> commands;
  } cases[] = {
      {-1, 2, 2, {ECommitDataCmd}}, {0, 0, 0, {}}, {1, 1, 1, {}}, {2, 2, 2, {ECommitDataCmd}}, {5, 5, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archived);
    m_commands.commands.clear();
    m_prev->mLastAutoCopyToState = c.archived;
    auto controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
    EXPECT_EQ(controller->mAutoCopyState(), c.state);
    EXPECT_EQ(m_prev->mLastAutoCopyToState, c.archivedAfter);
    EXPECT_EQ(m_commands.commands, c.commands);
    EXPECT_EQ(controller->mCurrentMediaSessionType(), 0);
    EXPECT_EQ(controller->mSelectedMediaAssetId, -1);
    EXPECT_EQ(controller->mMediaAssetUploadPos, 2);
  }
  // The screen measures 320 x 480 points: 480 across, 6 thumbnails a row.
  auto controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
  EXPECT_EQ(controller->mCurrentDeviceWidth, 480);
  EXPECT_EQ(controller->mCurrentDeviceHeight, 320);
  EXPECT_EQ(controller->mThumbnailsPerRow, 6);
}

// An archived state other than off asks for auto copy-to (command 123, session type 2) once the library's
// first read has ended; off asks for nothing.
TEST_F(CopyToPlayToControllerTest, AutoCopyResumesAfterTheFirstRead) {
  ASSERT_TRUE(Media::Get().ok);
  m_folder.Put("saved", "Camera Roll", "a.jpg", Media::Get().jpg);
  for (int64_t archived : {int64_t(0), int64_t(1), int64_t(2)}) {
    SCOPED_TRACE(archived);
    m_prev->mLastAutoCopyToState = archived;
    m_commands.commands.clear();
    MakeAndRead();
    EXPECT_TRUE(m_controller->mModelCreationComplete());
    const bool asked = std::count(m_commands.commands.begin(), m_commands.commands.end(), EViVavidUserActionCmd) == 1;
    EXPECT_EQ(asked, archived != 2);
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), archived != 2 ? 2 : 0);
  }
}

// Real movies made by the ffmpeg program, stored upright and turned by their display matrix: the track's
// orientation, then the EXIF number the view manager sends for it.
TEST_F(CopyToPlayToControllerTest, OrientationOfRotatedMovies) {
  struct Case {
    int32_t rotate;
    int32_t orientation;
    int32_t exif;
  } cases[] = {{0, 0, 1}, {90, 3, 6}, {180, 1, 3}, {270, 2, 8}};
  const auto nameOf = [](const Case& c) { return "r" + std::to_string(c.rotate) + " #1.mp4"; };
  // The movies are made once per build (support/MadeOnce.h), side by side (each an ffmpeg program, which
  // spends most of its time starting): the upright one and the sound, then the turned copies of the upright
  // one.
  std::vector<SE_Test::Recipe> turns;
  for (const Case& c : cases)
    turns.push_back(FfmpegRecipe(nameOf(c), {"-i", "@/upright.mp4", "-c", "copy", "-metadata:s:v:0",
                                             "rotate=" + std::to_string(c.rotate)}));
  const SE_Test::MadeFiles movies(
      "photo-media", {{FfmpegRecipe("upright.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "0.4",
                                                    "-c:v", "mpeg4", "-pix_fmt", "yuv420p"}),
                       FfmpegRecipe("sound.mp4", {"-f", "lavfi", "-i", "sine=duration=0.3", "-c:a", "aac"})},
                      turns});
  ASSERT_TRUE(movies.Ok()) << "the ffmpeg program could not make the movies";
  const std::string sound = movies.Path("sound.mp4");
  const auto pathOf = [&](const Case& c) { return movies.Path(nameOf(c)); };
  SE_Test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    const std::string path = pathOf(c);
    ASSERT_TRUE(std::filesystem::exists(path));
    PL::AssetRepresentation rep(PL::AssetFile{path, "x.mp4", 0, 0, PL::kAssetTypeVideo});
    const auto asset = PL::Make<PL::URLAsset>(rep.Url());
    ASSERT_EQ(asset->TracksWithMediaType(PL::URLAsset::kMediaTypeVideo).size(), 1u);
    const int32_t orientation = CopyToPlayToController::orientationForTrack(asset.Get());
    EXPECT_EQ(orientation, c.orientation);
    EXPECT_EQ(NUIViVavidController::getOrientationFrom(orientation), c.exif);
  }
  // A movie of sound only has no video track; a missing file and a non-file address give no tracks either.
  for (const std::string& url : {"file://" + sound, "file://" + dir.File("none.mp4"),
                                 std::string("http://127.0.0.1/x.mp4"), "file://" + dir.File("bad%zz.mp4")}) {
    SCOPED_TRACE(url);
    const auto asset = PL::Make<PL::URLAsset>(url);
    EXPECT_TRUE(asset->TracksWithMediaType(PL::URLAsset::kMediaTypeVideo).empty());
    EXPECT_EQ(CopyToPlayToController::orientationForTrack(asset.Get()), 0);
  }
  EXPECT_EQ(CopyToPlayToController::orientationForTrack(nullptr), 0);
}

// Image orientations 0-7 as EXIF numbers; anything else is 1.
TEST(ViVavidOrientation, ExifMapping) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 3}, {2, 8}, {3, 6},  {4, 2},   {5, 4},
                                               {6, 5}, {7, 7}, {8, 1}, {-1, 1}, {1000, 1}};
  for (const auto& [orientation, exif] : cases)
    EXPECT_EQ(NUIViVavidController::getOrientationFrom(orientation), exif) << orientation;
}

// The bit rate of a video in megabits per second; nothing to divide by gives 0.
TEST_F(CopyToPlayToControllerTest, AverageBitRate) {
  auto controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
  auto item = PL::Make<MediaAssetMetaData>();
  item->mMediaAsset = PL::Make<PL::Asset>(PL::AssetFile{"/nonexistent", "v.mp4", 2500000, 0, PL::kAssetTypeVideo});
  item->mVideoPlayBackDuration = 4;
  EXPECT_DOUBLE_EQ(controller->estAverageBitRate(item.Get()), 5.0);
  item->mVideoPlayBackDuration = 0;
  EXPECT_EQ(controller->estAverageBitRate(item.Get()), 0.0);
  EXPECT_EQ(controller->estAverageBitRate(nullptr), 0.0);
  EXPECT_EQ(CopyToPlayToController::quantizedPlaybackTime(12.9f, item.Get()), 12.0f);
}

// Starting work records the device and asks for a session of the operation's type; the photo-library
// refresh closes the running session with the close type of its kind.
TEST_F(CopyToPlayToControllerTest, StartingAndRefreshForwardToTheViewManager) {
  m_controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
  m_controller->uploadSelectedPhotosForBoxAddress(std::string("127.0.0.2"), 8002);
  EXPECT_EQ(m_controller->mCurrentBoxAddress(), std::optional<std::string>("127.0.0.2"));
  EXPECT_EQ(m_controller->mCurrentBoxPort(), 8002);
  // Nothing reaches a view manager that has not registered yet.
  m_controller->setMUserBoxInteractionDelegate(&m_box);
  m_controller->uploadSelectedPhotosForBoxAddress(std::string("127.0.0.2"), 8002);
  m_controller->uploadSelectedVideosForBoxAddress(std::string("127.0.0.3"), 8003);
  m_controller->sendSelectedPhotosForSlideShowForBoxAddress(std::string("127.0.0.4"), 8004);
  m_controller->sendSelectedVideosForPlaybackForBoxAddress(std::nullopt, 0);
  m_controller->uploadAllMediaAssetsForBoxAddress(std::string("127.0.0.5"), 8005);
  EXPECT_EQ(m_box.actions, (std::vector<std::string>{"0 3 127.0.0.2:8002", "0 3 127.0.0.3:8003", "0 4 127.0.0.4:8004",
                                                     "0 1 :0", "0 2 127.0.0.5:8005"}));
  // No saved-photos album known: the auto copy-to album stays none.
  EXPECT_EQ(m_controller->mAutoCopyAssetGroup(), nullptr);

  struct Case {
    int32_t type;
    std::vector<std::string> actions;
    int32_t autoState;
  } cases[] = {{0, {}, 1},
               {1, {"6 1 127.0.0.5:8005"}, 1},
               {4, {"6 1 127.0.0.5:8005"}, 1},
               {2, {"6 2 127.0.0.5:8005"}, 0},
               {3, {"6 3 127.0.0.5:8005"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    m_box.Clear();
    m_commands.commands.clear();
    m_controller->setMAutoCopyState(1);
    m_controller->setMCurrentMediaSessionType(c.type);
    m_controller->handleCurrentSessionForMediaRefreshEvent();
    EXPECT_EQ(m_box.actions, c.actions);
    EXPECT_EQ(m_controller->mAutoCopyState(), c.autoState);
    EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 0);
    EXPECT_EQ(m_commands.commands.size(), c.type == 2 ? 1u : 0u);  // the state change is archived
  }
}

// The window decisions over a playlist of 300 items: near its start (when it does not start at 0) the
// window grows backward, near its end (when the playlist goes on) forward, elsewhere nothing.
TEST_F(CopyToPlayToControllerTest, PlaylistWindowDecisions) {
  m_controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
  m_controller->setMUserBoxInteractionDelegate(&m_box);
  for (int32_t i = 0; i < 300; ++i) {
    auto item = PL::Make<MediaAssetMetaData>();
    item->mMediaAssetIndex = 1000 + i;
    m_controller->mSelectedAssetPlaylist.push_back(item);
  }
  struct Case {
    int32_t start, end, place;  // place -1: a file id not in the playlist
    int32_t position;           // -1: no expansion
  } cases[] = {
      {150, 249, 150, 0},  {150, 249, 170, 0}, {150, 249, 171, -1}, {150, 249, 228, -1},
      {150, 249, 229, 1},  {150, 249, 249, 1}, {0, 99, 0, -1},      {0, 99, 79, 1},
      {200, 299, 299, -1}, {200, 299, 200, 0}, {150, 249, 100, -1}, {150, 249, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.place);
    m_box.Clear();
    m_controller->mAssetsWindowStartIndex = c.start;
    m_controller->mAssetsWindowEndIndex = c.end;
    m_controller->mMediaAssetUploadPos = 2;
    m_controller->handleAssetsPlaylistWindowUpload(c.place < 0 ? 5 : 1000 + c.place);
    if (c.position < 0) {
      EXPECT_TRUE(m_box.calls.empty());
      EXPECT_EQ(m_controller->mMediaAssetUploadPos, 2);
    } else {
      EXPECT_EQ(m_box.calls, std::vector<std::string>{"expand -1"});
      EXPECT_EQ(m_controller->mMediaAssetUploadPos, c.position);
    }
  }
}

// Selection and item state operations over the shown album, and the item state sent to the device.
TEST_F(CopyToPlayToControllerTest, SelectionAndItemState) {
  ASSERT_TRUE(Media::Get().ok);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) m_folder.Put("saved", "Camera Roll", name, Media::Get().jpg);
  MakeAndRead();
  EXPECT_TRUE(m_controller->isCopyToSupportedForCurrentAlbum());
  m_controller->updateAllAssetsSelectionState(true);
  for (const auto& item : Shown()) {
    EXPECT_TRUE(item->mIsAssetSelected);
    EXPECT_EQ(item->mMediaAssetUIState, 2);
  }
  m_controller->updateAssetsUIStateToNotSelected();
  for (const auto& item : Shown()) {
    EXPECT_FALSE(item->mIsAssetSelected);
    EXPECT_EQ(item->mMediaAssetUIState, 1);
  }
  m_controller->updateAllAssetsSelectionState(false);
  for (const auto& item : Shown()) EXPECT_EQ(item->mMediaAssetUIState, 0);

  ASSERT_EQ(Shown().size(), 3u);
  Shown()[1]->mMediaAssetPlayBackState = 2;
  Shown()[1]->mVideoPlayBackProgress = 7.8f;
  const int32_t id = Shown()[1]->mMediaAssetIndex;
  m_controller->updateAssetStateAtIndex(1);
  m_controller->updateAssetStateAtIndex(3);  // past the album's end: nothing
  m_controller->updateAssetStateAtIndex(-1);
  m_controller->setMAlbumAssetType(1);
  m_controller->updateAssetStateAtIndex(0);  // the album has no videos
  EXPECT_EQ(m_box.calls, std::vector<std::string>{"update " + std::to_string(id) + " 2 7 4"});
}

// The copied-items record: an item is appended once (file name, size, date) and archived; erasing forgets
// every record and makes the saved-photos album's items uncopied, telling the grid that shows it.
TEST_F(CopyToPlayToControllerTest, CopiedItemsArchive) {
  ASSERT_TRUE(Media::Get().ok);
  for (const char* name : {"a.jpg", "b.jpg"}) m_folder.Put("saved", "Camera Roll", name, Media::Get().jpg);
  MakeAndRead();
  PL::AssetsGroup* album = m_controller->mSelectedAssetGroup();
  m_commands.commands.clear();
  m_controller->appendCopiedAssetMetaDataInArchiver(1, album, 0);
  m_controller->appendCopiedAssetMetaDataInArchiver(1, album, 0);  // recorded already
  m_controller->appendCopiedAssetMetaDataInArchiver(2, album, 0);  // no such item
  m_controller->appendCopiedAssetMetaDataInArchiver(0, album, 1);  // no videos
  m_controller->appendCopiedAssetMetaDataInArchiver(0, nullptr, 0);
  const auto& copied = m_controller->mAutoCopyToData()->mAlreadyCopiedAssets;
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0]->mMediaAssetFileName, "b.jpg");
  EXPECT_EQ(copied[0]->mMediaAssetSize, static_cast<int64_t>(Photo_Test::ReadBytes(Media::Get().jpg).size()));
  EXPECT_EQ(copied[0]->mMediaAssetDate, Shown()[1]->mMediaAssetDate);
  EXPECT_EQ(m_commands.commands, std::vector<int32_t>{ECommitDataCmd});

  struct Grid : CopyToProgressUpdateDelegate {
    PL::AssetsGroup* shown = nullptr;
    std::vector<int32_t> updated;
    void updateAutoCopyState(int32_t) override {}
    void updateAssetAtIndex(int32_t index) override { updated.push_back(index); }
    PL::AssetsGroup* shownAssetGroup() const override { return shown; }
  } grid;
  grid.shown = album;
  m_controller->mCopyToProgressDelegate = &grid;
  m_controller->setMAutoCopyAssetGroup(PL::Ref<PL::AssetsGroup>(album));
  for (const auto& item : Shown()) {
    item->mMediaAssetUIState = 4;
    item->mMediaAssetManualCopyState = 4;
  }
  m_commands.commands.clear();
  m_controller->eraseArchievedAssetMetaData();
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(m_commands.commands, std::vector<int32_t>{ECommitDataCmd});
  for (const auto& item : Shown()) {
    EXPECT_EQ(item->mMediaAssetUIState, 0);
    EXPECT_EQ(item->mMediaAssetManualCopyState, 0);
  }
  EXPECT_EQ(grid.updated, (std::vector<int32_t>{0, 1}));
  // Nothing recorded: nothing archived again.
  m_commands.commands.clear();
  m_controller->eraseArchievedAssetMetaData();
  EXPECT_TRUE(m_commands.commands.empty());
  m_controller->mCopyToProgressDelegate = nullptr;
}

// The one error alert: a new one takes the place of the one shown, with the texts given and "OKText".
TEST_F(CopyToPlayToControllerTest, OneAlertAtATime) {
  m_controller = PL::Make<CopyToPlayToController>(&m_commands, nullptr, m_prev.Get());
  m_controller->mErrorAlert.showAlertWithTitle("First", "one");
  m_controller->mErrorAlert.showAlertWithTitle("Second", "two");
  const auto visible = PL::AlertView::Visible();
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]->Title(), "Second");
  EXPECT_EQ(visible[0]->Message(), "two");
  EXPECT_EQ(visible[0]->ButtonTitles(), std::vector<std::string>{PL::Bundle::Main().LocalizedString("OKText")});
  EXPECT_EQ(m_controller->mErrorAlert.mC2P2ErrorAlert.Get(), visible[0].Get());
}

// Made over the settings archive: its records, and the copy-to and video play-to switches of its
// configuration.
TEST_F(CopyToPlayToControllerTest, MadeOverTheSettingsArchive) {
  for (bool on : {false, true}) {
    auto archiver = PL::Make<NUIDataArchiver>();
    archiver->mConfigData->mIsCopyToEnabled = on;
    archiver->mConfigData->mIsVideoPlayToEnabled = !on;
    archiver->mPrevAutoCopyToData->mLastAutoCopyToState = 1;
    auto controller = CopyToPlayToController::initWithProtocolObject(&m_commands, archiver.Get());
    EXPECT_EQ(controller->mIsCopyToEnabled, on);
    EXPECT_EQ(controller->mIsVideoPlayToEnabled, !on);
    EXPECT_EQ(controller->mLastAutoCopyToData(), archiver->mPrevAutoCopyToData.Get());
    EXPECT_EQ(controller->mAutoCopyToData(), archiver->mAutoCopyData.Get());
    EXPECT_EQ(controller->mAutoCopyState(), 1);
    EXPECT_EQ(controller->mProtocolObject(), &m_commands);
  }
}

}  // namespace
