// The media assets model over a real folder library (photos and videos made by ffmpeg): the read on the
// model's own thread, numbering and media paths, duration texts, copied marks and archive pruning, change
// validation, refusals and damaged input; the controller as the model's delegate sending its view commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "Archive/AutoCopyToData.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "ui/UiFixture.h"

namespace {

using namespace std::chrono_literals;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;

// Answers like the view manager's stand-in, but the model must never ask for the media-capable devices.
class CommandRecorder : public UI_Test::ViewSwitchingStandIn {
 public:
  // Aborting needs no device list to return and stops the test program at the call itself, on
  // whichever thread it comes.
  [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }
};

// Called from the reading thread and the main thread.
class UpdateRecorder : public MediaAssetsModelUpdateDelegate {
 public:
  // Goes through Count, so the counters are written under the same lock as the lists.
  void mediaAssetGroupsUpdated() override { Count(groups); }
  void mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup* g) override {
    std::lock_guard<std::mutex> l(m_lock);
    albums.push_back(g->Name());
    // The hook runs on the calling thread with m_lock still held. It must not call Get, Items or
    // Albums, because std::mutex cannot be locked twice by one thread.
    if (onAlbum) onAlbum(g);
  }
  // The index is a place in the list on show, not a file id: a photo numbered 2 that stands second
  // among the photos arrives here as 1.
  void mediaAssetUpdatedAtIndex(int32_t index, PL::AssetsGroup*) override {
    std::lock_guard<std::mutex> l(m_lock);
    items.push_back(index);
  }
  void updateUIToStartRefreshingAssetsLibrary() override { Count(starts); }
  void updateUIToStopRefreshingAssetsLibrary() override { Count(stops); }
  // Takes the counter by reference so that it is read only once the lock is held; by value, the
  // caller would read it unlocked before the call.
  int32_t Get(const int32_t& field) {
    std::lock_guard<std::mutex> l(m_lock);
    return field;
  }
  // Returns a copy made under the lock, so the caller can compare it while the reading thread goes
  // on adding.
  std::vector<int32_t> Items() {
    std::lock_guard<std::mutex> l(m_lock);
    return items;
  }
  std::vector<std::string> Albums() {
    std::lock_guard<std::mutex> l(m_lock);
    return albums;
  }

  // The counters are public so that a test can name one for Get and set it back to 0 between
  // cases. The resets take no lock, so they belong before a read starts.
  int32_t groups = 0, starts = 0, stops = 0;
  std::vector<std::string> albums;
  std::vector<int32_t> items;
  std::function<void(PL::AssetsGroup*)> onAlbum;  // set before the read

 private:
  void Count(int32_t& field) {
    std::lock_guard<std::mutex> l(m_lock);
    ++field;
  }
  std::mutex m_lock;
};

// The archive records and the command recorder live as long as the test, while each Read makes a
// new controller over them. A test that loops over cases therefore clears whatever an earlier pass
// left in them.
class MediaAssetsModelTest : public PL_Test::UiTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    // A fatal failure here makes gtest skip the test body, but TearDown still runs, so it has to
    // cope with a controller that was never made.
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    // A fixed system version, since the version decides which library changes the model listens
    // to. The test of older systems sets its own.
    PL::Settings::Update([](PL::Settings& s) { s.systemVersion = "6.0"; });
    PL::AssetsLibrary::SetDefaultRoot(m_folder.Root());
    PL::AssetsLibrary::SetAccessFailure(0);
    m_copied = PL::Make<UIAutoCopyToData>();
    m_prev = PL::Make<UIPrevAutoCopyToData>();
    m_prev->mLastAutoCopyToState = 0;  // auto copy-to on: the first read's end asks for it
  }
  // The controller goes first, because it and its model hold plain pointers to m_commands and
  // m_updates. The access failure and the default root are static settings, so they are put back
  // for the tests that follow.
  void TearDown() override {
    m_controller.Reset();
    PL::AssetsLibrary::SetAccessFailure(0);
    PL::AssetsLibrary::SetDefaultRoot({});
    PL_Test::UiTest::TearDown();
  }

  // Makes the controller (and its model) and reads the library; true when the read ended.
  bool Read(int32_t filter = 2) {
    m_controller = PL::Make<CopyToPlayToController>(&m_commands, m_copied.Get(), m_prev.Get());
    // The delegate has to be in place before the fetch, as the reading thread may report its first
    // album at once.
    Model()->setMMediaUpdateDelegate(&m_updates);
    // Filter 2 reads photos and videos, 1 reads videos only.
    Model()->fetchMediaAssetsForAssetType(filter);
    // The flag is checked again because WaitIdle runs the queued posts after its own condition has
    // held.
    return WaitIdle() && !Model()->mIsInitialAssetFetch();
  }
  // Waits for both the thread and the first-read flag, then runs what is still queued, so that the
  // effects of late posts can be checked. The comma expression only turns that last step into
  // true; a wait of over 30 seconds gives false.
  bool WaitIdle() {
    return Loop().RunUntil([&] { return !Model()->IsReading() && !Model()->mIsInitialAssetFetch(); }, 30s) &&
           (Loop().RunPending(), true);
  }
  MediaAssetsModel* Model() const { return m_controller->mMediaAssetsModel(); }
  PL::Ref<PL::AssetsGroup> Album(size_t i) {
    const auto groups = Model()->mAssetGroups();
    // A missing album gives null instead of reading past the end. List passes that null on, and
    // the model answers it with no list.
    return i < groups.size() ? groups[i] : nullptr;
  }
  MediaAssetList List(size_t album, int32_t set) {
    // Set 0 is the photos and 1 the videos. No list and an empty list look the same here, so the
    // tests of refusals ask the model directly.
    return Model()->GetMediaAssetsForAssetGroup(Album(album).Get(), set).value_or(MediaAssetList());
  }
  // Name, date and size together identify a copied item; a record that has only the name right
  // matches nothing.
  static PL::Ref<UIAssetCopiedMetaData> Record(const std::string& name, double date, int64_t size) {
    auto r = PL::Make<UIAssetCopiedMetaData>();
    r->mMediaAssetFileName = name;
    r->mMediaAssetDate = date;
    r->mMediaAssetSize = size;
    return r;
  }

  LibraryFolder m_folder;
  CommandRecorder m_commands;
  UpdateRecorder m_updates;
  PL::Ref<UIAutoCopyToData> m_copied;
  PL::Ref<UIPrevAutoCopyToData> m_prev;
  PL::Ref<CopyToPlayToController> m_controller;
};

// A media path is file id, place in its list, kind, album number and encoded name. "4 clip#2.mp4"
// is the fourth file (id 3) and the second video (place 1) of album 0, which gives
// "3/1/video/0/4%20clip%232.mp4". Ids run on across kinds and albums, so the one photo of "Trip"
// gets 5, while places start at 0 in each list.
TEST_F(MediaAssetsModelTest, AlbumOfPhotosAndVideosIsNumberedWithEncodedPaths) {
  const auto& m = Media::Get();
  m_folder.Put("saved", "Camera Roll", "1 beach.jpg", m.jpg);
  m_folder.Put("saved", "Camera Roll", "2 clip.mp4", m.video5);
  // The accented letter is encoded byte by byte from its UTF-8 form, with lower-case hex digits:
  // %c3%a9.
  m_folder.Put("saved", "Camera Roll", "3 café.png", m.png);
  m_folder.Put("saved", "Camera Roll", "4 clip#2.mp4", m.video65);
  m_folder.Put("saved", "Camera Roll", "5 sun?.jpg", m.jpg);
  m_folder.Put("albums", "Trip", "a.jpg", m.jpg);
  ASSERT_TRUE(Read());

  EXPECT_EQ(m_updates.Albums(), (std::vector<std::string>{"Camera Roll", "Trip"}));
  ASSERT_EQ(Model()->mAssetGroups().size(), 2u);
  EXPECT_EQ(Model()->mMediaAssetsAlbumCount(), 2);
  EXPECT_FALSE(Model()->mLocationServiceDenied());
  const struct {
    size_t album;
    int32_t set, type, place, id;
    const char* path;
    const char* duration;
  } want[] = {
      {0, 0, 0, 0, 0, "0/0/photo/0/1%20beach.jpg", "0:00"},
      {0, 0, 0, 1, 2, "2/1/photo/0/3%20caf%c3%a9.png", "0:00"},
      {0, 0, 0, 2, 4, "4/2/photo/0/5%20sun%3f.jpg", "0:00"},
      {0, 1, 1, 0, 1, "1/0/video/0/2%20clip.mp4", "0:05"},
      {0, 1, 1, 1, 3, "3/1/video/0/4%20clip%232.mp4", "1:05"},
      {1, 0, 0, 0, 5, "5/0/photo/1/a.jpg", "0:00"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.path);
    const MediaAssetList list = List(w.album, w.set);
    // Stops the test before the indexing below could read past a list that came out too short.
    ASSERT_LT(size_t(w.place), list.size());
    const auto& item = list[size_t(w.place)];
    EXPECT_EQ(item->mMediaAssetType, w.type);
    EXPECT_EQ(item->mMediaAssetRelativeIndex, w.place);
    EXPECT_EQ(item->mMediaAssetIndex, w.id);
    EXPECT_EQ(item->mMediaAssetURL, w.path);
    // The path stored during the read must equal the one worked out afresh from the item and its
    // album.
    EXPECT_EQ(item->mMediaAssetURL, Model()->createURLForMediaAssetMetaData(item.Get(), Album(w.album).Get()));
    EXPECT_EQ(item->mVideoPlayBackDurationDisplay, w.duration);
    EXPECT_EQ(item->mMediaAssetUIState, 0);
    EXPECT_EQ(item->mMediaAssetDate, item->mMediaAsset->Date());
  }
  EXPECT_EQ(List(0, 0).size(), 3u);
  EXPECT_EQ(List(0, 1).size(), 2u);
  EXPECT_EQ(List(1, 1).size(), 0u);
  // As a list number 2 is refused, although as a read filter it means both kinds.
  EXPECT_FALSE(Model()->GetMediaAssetsForAssetGroup(Album(0).Get(), 2));
  EXPECT_FALSE(Model()->GetMediaAssetsForAssetGroup(nullptr, 0));
  EXPECT_EQ(Model()->createURLForMediaAssetMetaData(nullptr, Album(0).Get()), "");
  // Photos and videos count together: 3 + 2 in the camera roll, 1 in the remaining album.
  EXPECT_EQ(Model()->mCurrentCameraRollAssetCount(), 5);
  EXPECT_EQ(Model()->mRestAlbumsAssetCount(), 1);

  // The controller heard that the first read ended: auto copy-to resumes (the last state was not "off").
  EXPECT_TRUE(m_controller->mModelCreationComplete());
  EXPECT_EQ(m_controller->mCurrentMediaSessionType(), 2);
  // Just the one command: an archived state of 0 is not rewritten when the controller is made, and
  // with no copied records there is nothing to prune or archive.
  EXPECT_EQ(m_commands.commands, (std::vector<int32_t>{EViVavidUserActionCmd}));
  EXPECT_EQ(m_updates.Get(m_updates.stops), 0);  // the first read ends quietly
}

// Items the filter leaves out take no file id. The video is the second file of the folder, yet it
// gets id 0 and the path "0/0/video/0/2.mp4".
TEST_F(MediaAssetsModelTest, FiltersReadOnlyOneKind) {
  const auto& m = Media::Get();
  m_folder.Put("saved", "Camera Roll", "1.jpg", m.jpg);
  m_folder.Put("saved", "Camera Roll", "2.mp4", m.video5);
  m_folder.Put("saved", "Camera Roll", "3.jpg", m.jpg);
  ASSERT_TRUE(Read(1));
  EXPECT_TRUE(List(0, 0).empty());
  ASSERT_EQ(List(0, 1).size(), 1u);
  EXPECT_EQ(List(0, 1)[0]->mMediaAssetIndex, 0);
  EXPECT_EQ(List(0, 1)[0]->mMediaAssetURL, "0/0/video/0/2.mp4");
}

// Fractions are cut off, not rounded (5.9 gives "0:05"). Hours appear from 3600 seconds on, and
// only then are the minutes padded: 3725 is 1 hour, 2 minutes and 5 seconds, "1:02:05". A negative
// length or one that is not a number reads as zero.
TEST(MediaAssetsDurationTextTest, Table) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},       {5, "0:05"},       {5.9, "0:05"},    {59, "0:59"},
      {65, "1:05"},      {600, "10:00"},    {3599, "59:59"},  {3600, "1:00:00"},
      {3725, "1:02:05"}, {4265, "1:11:05"}, {36005, "10:00:05"},
      {-3, "0:00"},      {std::numeric_limits<double>::quiet_NaN(), "0:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(MediaAssetsModel::timeFormatForPlaybackDuration(c.seconds), c.text);
  }
}

// Additions to the camera roll or the photo stream leave the lists as they are; a deletion there,
// or a change of any size in another album, starts a new read.
TEST_F(MediaAssetsModelTest, LibraryChangesCauseAReadOnlyWhenItemsWentAwayOrOtherAlbumsChanged) {
  const struct {
    const char* name;
    std::function<void(const LibraryFolder&)> change;
    int32_t inserted, deleted;
    bool reread;
  } cases[] = {
      {"nothing changed", [](const LibraryFolder&) {}, 0, 0, false},
      {"camera-roll photo deleted", [](const LibraryFolder& f) { f.Remove("saved", "Camera Roll", "1.jpg"); }, 0, 1, true},
      {"camera-roll photo added",
       [](const LibraryFolder& f) { f.Put("saved", "Camera Roll", "9.jpg", Media::Get().jpg); }, 1, 0, false},
      {"photo-stream photo added",
       [](const LibraryFolder& f) { f.Put("stream", "Stream", "9.jpg", Media::Get().jpg); }, 1, 0, false},
      {"photo-stream photo deleted", [](const LibraryFolder& f) { f.Remove("stream", "Stream", "s.jpg"); }, 0, 1, true},
      {"other album grew", [](const LibraryFolder& f) { f.Put("albums", "Trip", "9.jpg", Media::Get().jpg); }, 1, 0, true},
      {"other album shrank", [](const LibraryFolder& f) { f.Remove("albums", "Trip", "t.mp4"); }, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a folder of its own, so the files one case adds or removes do not reach the
    // next.
    LibraryFolder folder;
    folder.Put("saved", "Camera Roll", "1.jpg", Media::Get().jpg);
    folder.Put("saved", "Camera Roll", "2.jpg", Media::Get().jpg);
    folder.Put("stream", "Stream", "s.jpg", Media::Get().jpg);
    folder.Put("albums", "Trip", "t.mp4", Media::Get().video5);
    PL::AssetsLibrary::SetDefaultRoot(folder.Root());
    // Written without the lock, which is fine only because no controller, and so no reading
    // thread, exists at this point.
    m_updates.starts = m_updates.stops = 0;
    ASSERT_TRUE(Read());
    const int32_t before = int32_t(List(0, 0).size());

    // This changes only the files. The model hears of it through PostChange, whose counts have to
    // agree with what the case did to the folder.
    c.change(folder);
    Model()->mAssetLibrary()->PostChange(c.inserted, c.deleted);
    Loop().RunPending();
    // The validation has finished by the time the pending posts have run, whether or not it
    // started a read.
    EXPECT_TRUE(Model()->mIsCurrentValidationComplete());
    EXPECT_EQ(m_updates.Get(m_updates.starts), c.reread ? 1 : 0);
    if (c.reread) {
      // A new read ends on its own thread, so its end is awaited through the stop call; the first
      // read makes no such call, so the count goes from 0 to 1.
      ASSERT_TRUE(Loop().RunUntil([&] { return m_updates.Get(m_updates.stops) == 1; }, 30s));
      // The new read numbers the items from 0 again and shows the folder as it is now.
      EXPECT_EQ(List(0, 0).front()->mMediaAssetIndex, 0);
    } else {
      // The added photo is on disk by now, but without a read the list keeps its old length.
      EXPECT_EQ(int32_t(List(0, 0).size()), before);
    }
    EXPECT_EQ(m_updates.Get(m_updates.stops), c.reread ? 1 : 0);
    // Releases the controller and its reading thread before this pass's folder goes out of scope.
    m_controller.Reset();
  }
}

// The same photo is removed in every case, so only the system version and the posted counts decide
// whether a read follows. On 5.1 a notice with both counts 0 changes nothing, even though a file
// really is gone.
TEST_F(MediaAssetsModelTest, OlderSystemsWatchObjectChangesAndOldestNone) {
  const struct {
    const char* version;
    int32_t inserted, deleted;
    bool reread;
  } cases[] = {
      {"5.1", 0, 1, true},   // the objects notification with a deletion
      {"5.1", 0, 0, false},  // ... without inserted or deleted objects
      {"4.0", 0, 1, false},  // no notification watched
      {"6.1", 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.deleted));
    // Set before Read makes the model, so the model has this version from its creation on.
    PL::Settings::Update([&](PL::Settings& s) { s.systemVersion = c.version; });
    LibraryFolder folder;
    folder.Put("saved", "Camera Roll", "1.jpg", Media::Get().jpg);
    folder.Put("saved", "Camera Roll", "2.jpg", Media::Get().jpg);
    PL::AssetsLibrary::SetDefaultRoot(folder.Root());
    m_updates.starts = m_updates.stops = 0;
    ASSERT_TRUE(Read());
    folder.Remove("saved", "Camera Roll", "1.jpg");
    Model()->mAssetLibrary()->PostChange(c.inserted, c.deleted);
    Loop().RunPending();
    EXPECT_EQ(m_updates.Get(m_updates.starts), c.reread ? 1 : 0);
    if (c.reread) {
      ASSERT_TRUE(Loop().RunUntil([&] { return m_updates.Get(m_updates.stops) == 1; }, 30s));
    }
    m_controller.Reset();
  }
}

// A refusal must not leave the application waiting: the read still ends, with no albums and the
// flag set, and the controller still asks for auto copy-to.
TEST_F(MediaAssetsModelTest, RefusedAccessSetsTheFlagAndStillEndsTheRead) {
  m_folder.Put("saved", "Camera Roll", "1.jpg", Media::Get().jpg);
  for (int32_t code : {PL::kErrorAccessUserDenied, PL::kErrorAccessGloballyDenied}) {
    SCOPED_TRACE(code);
    PL::AssetsLibrary::SetAccessFailure(code);
    // The recorder is shared by both passes, so the first one's command would otherwise be counted
    // in the second.
    m_commands.commands.clear();
    ASSERT_TRUE(Read());
    EXPECT_TRUE(Model()->mLocationServiceDenied());
    EXPECT_TRUE(Model()->mAssetGroups().empty());
    EXPECT_EQ(Model()->mMediaAssetsAlbumCount(), 0);
    EXPECT_TRUE(m_controller->mModelCreationComplete());
    EXPECT_EQ(m_commands.commands, (std::vector<int32_t>{EViVavidUserActionCmd}));
    m_controller.Reset();
  }
}

// An empty library is not a refused one. A root that is missing or is not a folder sets the denied
// flag; a readable root without albums leaves it clear. In each case the first read ends.
TEST_F(MediaAssetsModelTest, EmptyLibrariesAndUnreadableRoots) {
  LibraryFolder other;
  // This file serves twice: as the root that is not a folder, and as a stray file next to the
  // "saved" folder in the case without albums.
  Photo_Test::WriteBytes(other.Root() + "/file", {1});
  const struct {
    const char* name;
    std::string root;
    bool denied;
  } cases[] = {
      {"empty folder", m_folder.Root(), false},
      {"kind folders without albums", other.Root(), false},
      {"missing root", m_folder.Root() + "/missing", true},
      {"root is a file", other.Root() + "/file", true},
  };
  // The table holds only path strings, so the folder can still be made here, as long as it exists
  // before the first read.
  std::filesystem::create_directories(other.Root() + "/saved");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PL::AssetsLibrary::SetDefaultRoot(c.root);
    ASSERT_TRUE(Read());
    EXPECT_EQ(Model()->mLocationServiceDenied(), c.denied);
    EXPECT_TRUE(Model()->mAssetGroups().empty());
    EXPECT_TRUE(Model()->mMediaAssetGroupsDic().empty());
    EXPECT_TRUE(m_controller->mModelCreationComplete());
    m_controller.Reset();
  }
}

// The name decides an item's kind, so a photo or video with damaged or no content is still listed.
// Of the six files, ids 0, 2 and 5 are photos at places 0 to 2, and ids 3 and 4 are videos at
// places 0 and 1.
TEST_F(MediaAssetsModelTest, DamagedAndForeignFilesKeepTheNumbering) {
  const auto& m = Media::Get();
  m_folder.Put("saved", "Camera Roll", "1.jpg", m.jpg);
  m_folder.PutBytes("saved", "Camera Roll", "2 notes.txt", {'h', 'i'});
  m_folder.PutBytes("saved", "Camera Roll", "3 broken.jpg", {0xff, 0xd8, 0xff, 0x00, 0x01});
  m_folder.PutBytes("saved", "Camera Roll", "4 empty.mp4", {});
  m_folder.PutBytes("saved", "Camera Roll", "5 junk.mov", std::vector<uint8_t>(300, 7));
  m_folder.Put("saved", "Camera Roll", "6.png", m.png);
  ASSERT_TRUE(Read());
  const MediaAssetList photos = List(0, 0), videos = List(0, 1);
  // The text file takes file id 1 and no place: photo places stay 0, 1, 2 in their list.
  std::vector<std::string> got;
  // Photos come first, then videos, which is why id 5 stands before id 3 in the expected texts.
  for (const auto& list : {photos, videos})
    for (const auto& item : list)
      got.push_back(std::to_string(item->mMediaAssetIndex) + "/" + std::to_string(item->mMediaAssetRelativeIndex) +
                    " " + item->mVideoPlayBackDurationDisplay);
  EXPECT_EQ(got, (std::vector<std::string>{"0/0 0:00", "2/1 0:00", "5/2 0:00", "3/0 0:00", "4/1 0:00"}));
  EXPECT_EQ(photos[1]->mMediaAssetURL, "2/1/photo/0/3%20broken.jpg");
  // A photo that cannot be decoded stays in the list and simply has no thumbnail.
  EXPECT_FALSE(photos[1]->mMediaAsset->Thumbnail());
}

// The records are pruned when there are more of them than items in the album. With the extra
// record added below, the cases hold 11, 13 and 6 records against 9 items, so the first two are
// pruned and the last is not.
TEST_F(MediaAssetsModelTest, CopiedRecordsMarkItemsAndArePrunedWhenTheAlbumHoldsFewerItems) {
  const auto& m = Media::Get();
  const struct {
    const char* name;
    size_t matching, stale;
    bool pruned;
  } cases[] = {
      {"ten records, nine items", 6, 4, true},
      {"more records than items, none matching", 0, 12, true},
      {"fewer records than items", 3, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryFolder folder;
    // Every third file is a video, giving six photos and three videos, so a record can match an
    // item of either list.
    for (int i = 0; i < 9; ++i)
      folder.Put("saved", "Camera Roll", std::to_string(i) + (i % 3 == 2 ? ".mp4" : ".jpg"), i % 3 == 2 ? m.video5 : m.jpg);
    PL::AssetsLibrary::SetDefaultRoot(folder.Root());
    // Records for the first `matching` items (as found in the folder) and stale ones for files long gone.
    m_copied->mAlreadyCopiedAssets.clear();
    // The test lists the folder through a library of its own, so that the recorded dates and sizes
    // are the ones the model will find for the same files.
    PL::AssetsLibrary(folder.Root()).EnumerateGroups(
        PL::kAssetsGroupSavedPhotos,
        [&](const PL::Ref<PL::AssetsGroup>& g, bool*) {
          // The enumeration also calls back without a group, which marks its end.
          if (!g) return;
          g->EnumerateAssets([&](const PL::Ref<PL::Asset>& a, int32_t index, bool*) {
            if (size_t(index) < c.matching)
              m_copied->mAlreadyCopiedAssets.push_back(
                  Record(a->DefaultRepresentation()->Filename(), a->Date(), a->DefaultRepresentation()->Size()));
          });
        },
        {});
    for (size_t i = 0; i < c.stale; ++i) m_copied->mAlreadyCopiedAssets.push_back(Record("gone" + std::to_string(i), 5, 10));
    // A record that differs only in date or size does not count.
    m_copied->mAlreadyCopiedAssets.push_back(Record("8.mp4", 1, 1));
    // Counted after the last record is added, so that the case without pruning can show that the
    // stale records stayed too.
    const size_t recordsBefore = m_copied->mAlreadyCopiedAssets.size();
    m_commands.commands.clear();
    ASSERT_TRUE(Read());

    std::vector<std::string> marked;
    for (int32_t set : {0, 1})
      for (const auto& item : List(0, set))
        if (item->mMediaAssetManualCopyState == 4) marked.push_back(item->mMediaAsset->DefaultRepresentation()->Filename());
    // File 8 has a record with the right name but another date and size. Marking it would make
    // this count one too high.
    EXPECT_EQ(marked.size(), c.matching);
    for (const auto& item : List(0, 0)) EXPECT_EQ(Model()->isAssetAlreadyCopied(item.Get()), item->mMediaAssetManualCopyState == 4);

    std::vector<std::string> records;
    for (const auto& r : m_copied->mAlreadyCopiedAssets) records.push_back(r->mMediaAssetFileName);
    if (c.pruned) {
      // The marked names were gathered photos first, then videos, while the records keep their own
      // order, so both are sorted before they are compared.
      std::sort(records.begin(), records.end());
      std::sort(marked.begin(), marked.end());
      EXPECT_EQ(records, marked);
      // The shortened record list is archived before the controller hears of the read's end and
      // asks for auto copy-to, hence this order.
      EXPECT_EQ(m_commands.commands, (std::vector<int32_t>{ECommitDataCmd, EViVavidUserActionCmd}));
    } else {
      EXPECT_EQ(records.size(), recordsBefore);
      EXPECT_EQ(m_commands.commands, (std::vector<int32_t>{EViVavidUserActionCmd}));
    }
    m_controller.Reset();
  }
}

// Every file is recorded as copied here, so only the kind decides which items are reported. The
// second photo has file id 2 but is reported by its place, 1.
TEST_F(MediaAssetsModelTest, CopiedPhotosAreReportedWhileThePhotoListIsShown) {
  const auto& m = Media::Get();
  m_folder.Put("saved", "Camera Roll", "0.jpg", m.jpg);
  m_folder.Put("saved", "Camera Roll", "1.mp4", m.video5);
  m_folder.Put("saved", "Camera Roll", "2.jpg", m.jpg);
  PL::AssetsLibrary(m_folder.Root()).EnumerateGroups(
      PL::kAssetsGroupSavedPhotos,
      [&](const PL::Ref<PL::AssetsGroup>& g, bool*) {
        if (!g) return;
        g->EnumerateAssets([&](const PL::Ref<PL::Asset>& a, int32_t, bool*) {
          m_copied->mAlreadyCopiedAssets.push_back(
              Record(a->DefaultRepresentation()->Filename(), a->Date(), a->DefaultRepresentation()->Size()));
        });
      },
      {});
  ASSERT_TRUE(Read());
  // Photos at places 0 and 1 are reported; the copied video is marked but not reported (photos are shown).
  EXPECT_EQ(m_updates.Items(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(List(0, 1)[0]->mMediaAssetManualCopyState, 4);
}

// Covers a library that shrinks under the reading thread: what was already read stays listed, what
// has not been reached is left out, and the next change notice brings the lists up to date.
TEST_F(MediaAssetsModelTest, ADeletionDuringTheReadEndsCleanlyAndTheNextChangeRereads) {
  const auto& m = Media::Get();
  m_folder.Put("saved", "Camera Roll", "1.jpg", m.jpg);
  m_folder.Put("saved", "Camera Roll", "2.mp4", m.video5);
  m_folder.Put("albums", "Trip", "t.jpg", m.jpg);
  // While the reading thread is between albums, a camera-roll file and the whole other album go away.
  m_updates.onAlbum = [&](PL::AssetsGroup* g) {
    // The hook is called for each album. It acts only after the camera roll's items are read and
    // before "Trip" is reached, and since it runs on the reading thread, the files are gone before
    // the read goes on.
    if (g->Name() != "Camera Roll") return;
    m_folder.Remove("saved", "Camera Roll", "2.mp4");
    std::filesystem::remove_all(m_folder.Root() + "/albums/Trip");
  };
  ASSERT_TRUE(Read());
  // The later read reports the camera roll again, and the hook must not act a second time.
  m_updates.onAlbum = nullptr;
  ASSERT_EQ(Model()->mAssetGroups().size(), 1u);
  ASSERT_EQ(List(0, 1).size(), 1u);
  const auto video = List(0, 1)[0];
  uint8_t buf[16];
  int32_t err = 0;
  // The listed item outlives its file: reading it gives 0 bytes and an error code, not stale data.
  EXPECT_EQ(video->mMediaAsset->DefaultRepresentation()->GetBytes(buf, 0, sizeof buf, &err), 0u);
  EXPECT_EQ(err, PL::kErrorReadFailed);

  Model()->mAssetLibrary()->PostChange(0, 1);
  ASSERT_TRUE(Loop().RunUntil([&] { return m_updates.Get(m_updates.stops) == 1; }, 30s));
  EXPECT_TRUE(List(0, 1).empty());
  EXPECT_EQ(List(0, 0).size(), 1u);
}

TEST_F(MediaAssetsModelTest, ReleasingTheModelDuringAReadStopsTheThread) {
  // Twenty videos give the thread enough work to be likely still reading when the controller goes.
  for (int i = 0; i < 20; ++i) m_folder.Put("saved", "Camera Roll", std::to_string(i) + ".mp4", Media::Get().video5);
  // Made by hand, since Read would wait for the end. The loop does not run between the fetch and
  // the release, so even a read that finished early has its command still in the queue.
  m_controller = PL::Make<CopyToPlayToController>(&m_commands, m_copied.Get(), m_prev.Get());
  Model()->setMMediaUpdateDelegate(&m_updates);
  Model()->fetchMediaAssetsForAssetType(2);
  m_controller.Reset();  // joins the reading thread; posts still queued hold the model
  Loop().RunPending();
  // A command the reading thread still posted finds the controller gone and is dropped.
  EXPECT_TRUE(m_commands.commands.empty());
}

}  // namespace
