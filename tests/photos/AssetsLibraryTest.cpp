// The photo library over a folder: albums and items as found, types, filters, refusals, pictures decoded
// from real JPEG/PNG/MP4 files made by ffmpeg, damaged files, orientations and bounded byte reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/ui/NotificationCenter.h"

namespace {

using Photo_Test::LibraryFolder;
using Photo_Test::Media;
using Photo_Test::WithExif;

// Lays real files out in a temporary folder as kind, album and file, opens an AssetsLibrary on its
// root and checks what enumeration hands back. Enumerate flattens the groups into strings for
// whole-library checks, while AssetsOf gathers the items of one album for tests that look into
// them. Expected tables are matched by position, so file names are chosen to sort in table order.
// The forced access failure is static state shared by all libraries of the process, which is why
// the fixture clears it around each test. The turning and EXIF parsing tests work on bytes in
// memory and need no folder.
struct Found {
  std::vector<std::string> albums;  // "type:name:count"
  // Stays 0 unless the failure callback reports a code.
  int32_t failure = 0;
  // Set by the null group that closes a complete walk, so a refused walk leaves it false.
  bool ended = false;
};

// Both callbacks write into the local f, which is returned straight after the call, so this relies
// on EnumerateGroups finishing its callbacks before it returns.
Found Enumerate(const PL::AssetsLibrary& lib, uint32_t mask = PL::kAssetsGroupAll) {
  Found f;
  lib.EnumerateGroups(
      mask,
      [&](const PL::Ref<PL::AssetsGroup>& g, bool*) {
        // The null group marks the end and must be caught before g is dereferenced below.
        if (!g) {
          f.ended = true;
          return;
        }
        f.albums.push_back(std::to_string(g->Type()) + ":" + g->Name() + ":" + std::to_string(g->NumberOfAssets()));
      },
      [&](int32_t code) { f.failure = code; });
  return f;
}

// Albums are matched by name alone, so two of different kinds with the same name would have their
// items joined. Callers pass a temporary library that is gone once the statement ends; the
// returned references keep the assets usable after it.
std::vector<PL::Ref<PL::Asset>> AssetsOf(const PL::AssetsLibrary& lib, const std::string& album,
                                         PL::AssetsFilter filter = PL::AssetsFilter::AllAssets) {
  std::vector<PL::Ref<PL::Asset>> out;
  lib.EnumerateGroups(
      PL::kAssetsGroupAll,
      [&](const PL::Ref<PL::AssetsGroup>& g, bool*) {
        if (!g || g->Name() != album) return;
        // The filter is set on the group before its items are walked, because it decides which of
        // them the walk yields.
        g->SetAssetsFilter(filter);
        g->EnumerateAssets([&](const PL::Ref<PL::Asset>& a, int32_t, bool*) { out.push_back(a); });
      },
      {});
  // An unknown album or a refused library gives an empty list rather than an error, so callers
  // that index the result assert its size first.
  return out;
}

class AssetsLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs on media paths that
    // were not made.
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    PL::AssetsLibrary::SetAccessFailure(0);
  }
  // Runs even when the body stopped at a fatal assertion, so a forced refusal cannot leak into the
  // next test.
  void TearDown() override { PL::AssetsLibrary::SetAccessFailure(0); }
  LibraryFolder m_folder;
};

// Files go in out of order (Trip before Family, b.mp4 before a.jpg) so the expected order has to
// come from the library and not from creation time.
TEST_F(AssetsLibraryTest, AlbumsOfEveryKindInOrderWithTheirItems) {
  const auto& m = Media::Get();
  m_folder.Put("albums", "Trip", "b.mp4", m.video5);
  m_folder.Put("albums", "Trip", "a.jpg", m.jpg);
  m_folder.Put("albums", "Family", "x.png", m.png);
  m_folder.Put("saved", "Camera Roll", "1.jpg", m.jpg);
  // The upper-case extension must still be taken for a video.
  m_folder.Put("saved", "Camera Roll", "2.MP4", m.video5);
  // JPEG bytes under a .txt name are expected as "unknown": the type follows the extension, not
  // the content, and the item still counts.
  m_folder.Put("saved", "Camera Roll", "3.txt", m.jpg);
  m_folder.Put("saved", "Camera Roll", ".hidden.jpg", m.jpg);
  m_folder.Put("stream", "My Stream", "s.jpeg", m.jpg);
  std::filesystem::create_directories(m_folder.PathOf("saved", "Camera Roll", "sub"));
  // The link points at a readable JPEG, so its absence from the results shows that links are
  // skipped, not that this one was broken.
  std::filesystem::create_symlink(m.jpg, m_folder.PathOf("saved", "Camera Roll", "link.jpg"));

  PL::AssetsLibrary lib(m_folder.Root());
  const Found all = Enumerate(lib);
  EXPECT_TRUE(all.ended);
  EXPECT_EQ(all.failure, 0);
  // Camera Roll counts 3 of its 6 entries: the hidden file, the folder and the link are left out.
  // Saved photos come first, then the stream, then the plain albums by name.
  EXPECT_EQ(all.albums, (std::vector<std::string>{"16:Camera Roll:3", "32:My Stream:1", "2:Family:1", "2:Trip:2"}));
  EXPECT_EQ(Enumerate(lib, PL::kAssetsGroupAlbum).albums, (std::vector<std::string>{"2:Family:1", "2:Trip:2"}));

  const struct {
    PL::AssetsFilter filter;
    std::vector<std::string> names, types;
  } cases[] = {
      {PL::AssetsFilter::AllAssets, {"1.jpg", "2.MP4", "3.txt"}, {"photo", "video", "unknown"}},
      {PL::AssetsFilter::AllPhotos, {"1.jpg"}, {"photo"}},
      {PL::AssetsFilter::AllVideos, {"2.MP4"}, {"video"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front());
    std::vector<std::string> names, types;
    for (const auto& a : AssetsOf(lib, "Camera Roll", c.filter)) {
      names.push_back(a->DefaultRepresentation()->Filename());
      types.push_back(a->Type());
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(types, c.types);
  }
}

TEST_F(AssetsLibraryTest, RefusalsAndEmptyLibraries) {
  // A second folder holds the plain file, so that m_folder stays empty for the "empty root" row.
  LibraryFolder other;
  const std::string file = other.Root() + "/plain-file";
  Photo_Test::WriteBytes(file, {1, 2, 3});
  const struct {
    const char* name;
    std::string root;
    // The refusal to force, 0 for none; the last three rows get their failure from the root
    // itself.
    int32_t setFailure;
    int32_t failure;
    bool ended;
  } cases[] = {
      {"empty root", m_folder.Root(), 0, 0, true},
      {"user refused", m_folder.Root(), PL::kErrorAccessUserDenied, PL::kErrorAccessUserDenied, false},
      {"globally refused", m_folder.Root(), PL::kErrorAccessGloballyDenied, PL::kErrorAccessGloballyDenied, false},
      {"missing root", m_folder.Root() + "/none", 0, PL::kErrorAccessGloballyDenied, false},
      {"root is a file", file, 0, PL::kErrorAccessGloballyDenied, false},
      {"no root", "", 0, PL::kErrorAccessGloballyDenied, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each row, zeros included, so the refusal of one row does not carry into the next.
    PL::AssetsLibrary::SetAccessFailure(c.setFailure);
    const Found f = Enumerate(PL::AssetsLibrary(c.root));
    EXPECT_EQ(f.failure, c.failure);
    // Failure and end marker exclude each other: an empty root ends normally with no albums, a
    // refused one never sends the null group.
    EXPECT_EQ(f.ended, c.ended);
    EXPECT_TRUE(f.albums.empty());
  }
}

TEST_F(AssetsLibraryTest, PicturesDurationsAndDamagedFiles) {
  const auto& m = Media::Get();
  m_folder.Put("saved", "R", "a.jpg", m.jpg);
  m_folder.Put("saved", "R", "b.png", m.png);
  m_folder.Put("saved", "R", "c.mp4", m.video5);
  m_folder.Put("saved", "R", "d.mp4", m.video65);
  // Starts like a JPEG: start marker, then a segment of length 4 (two length bytes plus "xy").
  // What follows is no picture data, so a check of the first bytes alone would accept it.
  m_folder.PutBytes("saved", "R", "e.jpg", {0xff, 0xd8, 0xff, 0xe0, 0, 4, 'x', 'y', 1, 2, 3});
  m_folder.PutBytes("saved", "R", "f.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  m_folder.PutBytes("saved", "R", "g.mp4", {});
  m_folder.PutBytes("saved", "R", "h.mp4", std::vector<uint8_t>(500, 0x42));
  m_folder.PutBytes("saved", "R", "i.txt", {'h', 'i'});

  const struct {
    double duration;
    bool decodes;
    double fullW, fullH;  // the full-resolution picture's size
  } want[] = {
      {0, true, 64, 48}, {0, true, 48, 64}, {5, true, 64, 48}, {65, true, 32, 32}, {0, false, 0, 0},
      {0, false, 0, 0},  {0, false, 0, 0},  {0, false, 0, 0},  {0, false, 0, 0},
  };
  const auto assets = AssetsOf(PL::AssetsLibrary(m_folder.Root()), "R");
  // Names a to i line up with the rows of want; the sizes must agree before the loop indexes both.
  ASSERT_EQ(assets.size(), std::size(want));
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    SCOPED_TRACE(a->DefaultRepresentation()->Filename());
    EXPECT_NEAR(a->Duration(), want[i].duration, 0.5);
    const PL::Ref<PL::Image> thumb = a->Thumbnail();
    EXPECT_EQ(bool(thumb), want[i].decodes);
    if (thumb) {
      // The thumbnail is square whatever the source: 64 x 48, 48 x 64 and 32 x 32 all give 75 x
      // 75.
      EXPECT_EQ(thumb->GetSize().width, 75);
      EXPECT_EQ(thumb->GetSize().height, 75);
      // Four bytes a pixel at one pixel a point: 75 * 75 * 4 = 22500.
      EXPECT_EQ(thumb->Pixels().size(), 75u * 75 * 4);
    }
    const PL::Ref<PL::Image> full = a->DefaultRepresentation()->FullResolutionImage();
    EXPECT_EQ(bool(full), want[i].decodes);
    if (full) {
      EXPECT_EQ(full->GetSize().width, want[i].fullW);
      EXPECT_EQ(full->GetSize().height, want[i].fullH);
    }
    EXPECT_EQ(bool(a->AspectRatioThumbnail()), want[i].decodes);
  }
}

TEST_F(AssetsLibraryTest, FullScreenImageFitsTheScreen) {
  // A 1000 x 500 photo on the default 480 x 320 screen: scaled to 480 x 240.
  // Made once per build (support/MadeOnce.h); the library gets a copy.
  const SE_Test::MadeFiles& big = SE_Test::MadeOnceInProcess(
      "photo-media",
      {{Photo_Test::FfmpegRecipe("big.jpg", {"-f", "lavfi", "-i", "testsrc=size=1000x500:rate=1", "-frames:v", "1"})}});
  ASSERT_TRUE(big.Ok());
  m_folder.Put("saved", "R", "big.jpg", big.Path("big.jpg"));
  const auto assets = AssetsOf(PL::AssetsLibrary(m_folder.Root()), "R");
  ASSERT_EQ(assets.size(), 1u);
  const PL::Ref<PL::Image> img = assets[0]->DefaultRepresentation()->FullScreenImage();
  ASSERT_TRUE(img);
  // The tighter ratio wins: 480/1000 = 0.48 against 320/500 = 0.64, so 1000 x 500 becomes 480 x
  // 240.
  EXPECT_EQ(img->GetSize().width, 480);
  EXPECT_EQ(img->GetSize().height, 240);
}

TEST_F(AssetsLibraryTest, OrientationFromExifAndDisplayMatrix) {
  const auto& m = Media::Get();
  const auto jpeg = Photo_Test::ReadBytes(m.jpg);
  // EXIF 6, 3 and 8 stand for Right, Down and Left in want; the last argument picks the byte
  // order, so both are read.
  m_folder.PutBytes("saved", "R", "a.jpg", WithExif(jpeg, 6, true));
  m_folder.PutBytes("saved", "R", "b.jpg", WithExif(jpeg, 3, false));
  m_folder.PutBytes("saved", "R", "c.jpg", WithExif(jpeg, 8, true));
  m_folder.Put("saved", "R", "d.jpg", m.jpg);
  // Movies carry no EXIF block here; Right has to come from the display matrix.
  m_folder.Put("saved", "R", "e.mp4", m.rotated);
  m_folder.Put("saved", "R", "f.mp4", m.video5);
  const PL::ImageOrientation want[] = {PL::ImageOrientation::Right, PL::ImageOrientation::Down,
                                       PL::ImageOrientation::Left,  PL::ImageOrientation::Up,
                                       PL::ImageOrientation::Right, PL::ImageOrientation::Up};
  const auto assets = AssetsOf(PL::AssetsLibrary(m_folder.Root()), "R");
  ASSERT_EQ(assets.size(), std::size(want));
  for (size_t i = 0; i < assets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(assets[i]->DefaultRepresentation()->Orientation(), want[i]);
    EXPECT_TRUE(assets[i]->Thumbnail());  // the EXIF block does not spoil the picture
  }
}

// The pixels of a library picture, for the corner checks.
PL::DecodedImage PixelsOf(const PL::Ref<PL::Image>& img) {
  PL::DecodedImage d;
  // A missing picture becomes a default DecodedImage, so the caller's size checks fail instead of
  // a null being dereferenced.
  if (!img) return d;
  // GetSize is in points; the scale turns it into pixels to match the byte buffer.
  d.width = uint32_t(img->GetSize().width * img->Scale());
  d.height = uint32_t(img->GetSize().height * img->Scale());
  d.rgba = img->Pixels();
  return d;
}

using Photo_Test::kBlue;
using Photo_Test::kGreen;
using Photo_Test::kRed;
using Photo_Test::kWhite;
using Q = std::vector<Photo_Test::Quarter>;

// Every orientation turns a 4 x 2 picture of four quarters the way EXIF 1-8 say.
TEST(TurnUprightTest, EveryOrientation) {
  // Tracing Right: a clockwise turn brings the bottom left (blue) to the top left and the top left
  // (red) to the top right, and 4 x 2 becomes 2 x 4.
  const struct {
    PL::ImageOrientation o;
    uint32_t w, h;
    Q corners;  // top left, top right, bottom left, bottom right
  } cases[] = {
      {PL::ImageOrientation::Up, 4, 2, {kRed, kGreen, kBlue, kWhite}},
      {PL::ImageOrientation::Down, 4, 2, {kWhite, kBlue, kGreen, kRed}},
      {PL::ImageOrientation::Right, 2, 4, {kBlue, kRed, kWhite, kGreen}},  // a quarter turn clockwise
      {PL::ImageOrientation::Left, 2, 4, {kGreen, kWhite, kRed, kBlue}},
      {PL::ImageOrientation::UpMirrored, 4, 2, {kGreen, kRed, kWhite, kBlue}},
      {PL::ImageOrientation::DownMirrored, 4, 2, {kBlue, kWhite, kRed, kGreen}},
      {PL::ImageOrientation::LeftMirrored, 2, 4, {kRed, kBlue, kGreen, kWhite}},
      {PL::ImageOrientation::RightMirrored, 2, 4, {kWhite, kGreen, kBlue, kRed}},
  };
  const PL::DecodedImage in = Photo_Test::Quarters(4, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.o));
    const PL::DecodedImage out = PL::TurnUpright(in, c.o);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    // On so small a picture Corners uses an inset of min(4, 2 / 4) = 0, so it reads the exact
    // corner pixels.
    EXPECT_EQ(Photo_Test::Corners(out), c.corners);
    // Turning moves pixels, never changes or loses one.
    std::vector<uint8_t> a = in.rgba, b = out.rgba;
    // Sorting drops the positions, so equality means the same 32 bytes are present before and
    // after.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
  EXPECT_TRUE(PL::TurnUpright(PL::DecodedImage{}, PL::ImageOrientation::Right).Empty());
  PL::DecodedImage shortPicture = in;
  // 8 bytes where 4 x 2 pixels need 32: a buffer shorter than its stated size must give an empty
  // picture.
  shortPicture.rgba.resize(8);
  EXPECT_TRUE(PL::TurnUpright(shortPicture, PL::ImageOrientation::Down).Empty());
}

// A photo whose EXIF block says how to show it, and a movie whose display matrix turns it: the full-screen
// picture and both thumbnails show upright; the full-resolution picture stays as stored.
TEST_F(AssetsLibraryTest, PicturesShowUpright) {
  // Flat quarters survive JPEG losses within the tolerance of QuarterAt, so corners can still be
  // told apart after encoding.
  const std::vector<uint8_t> jpeg = PL::EncodeJpeg(Photo_Test::Quarters(64, 48), 1.0);
  ASSERT_FALSE(jpeg.empty());
  m_folder.PutBytes("saved", "R", "a.jpg", jpeg);
  // e1 to e8 sort between a.jpg and v.mp4, so the asset at index i carries EXIF value i. Even
  // values are written little-endian, odd ones big-endian.
  for (uint16_t exif = 1; exif <= 8; ++exif)
    m_folder.PutBytes("saved", "R", "e" + std::to_string(exif) + ".jpg", WithExif(jpeg, exif, exif % 2 == 0));
  m_folder.Put("saved", "R", "v.mp4", Media::Get().rotated);
  const Q up = {kRed, kGreen, kBlue, kWhite};
  const struct {
    uint32_t w, h;  // upright
    // Left empty for the movie, whose test pattern has no quarters; only its sizes are compared.
    Q corners;
  } want[] = {
      {64, 48, up},                                // no EXIF block
      {64, 48, up},                                // 1
      {64, 48, {kGreen, kRed, kWhite, kBlue}},     // 2 mirrored
      {64, 48, {kWhite, kBlue, kGreen, kRed}},     // 3 half turn
      {64, 48, {kBlue, kWhite, kRed, kGreen}},     // 4 flipped
      {48, 64, {kRed, kBlue, kGreen, kWhite}},     // 5
      {48, 64, {kBlue, kRed, kWhite, kGreen}},     // 6 a quarter turn clockwise
      {48, 64, {kWhite, kGreen, kBlue, kRed}},     // 7
      {48, 64, {kGreen, kWhite, kRed, kBlue}},     // 8 a quarter turn anticlockwise
      {48, 64, {}},                                // the movie turned by 90 degrees
  };
  const auto assets = AssetsOf(PL::AssetsLibrary(m_folder.Root()), "R");
  ASSERT_EQ(assets.size(), std::size(want));
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    SCOPED_TRACE(a->DefaultRepresentation()->Filename());
    const bool photo = a->Type() == PL::kAssetTypePhoto;
    const PL::DecodedImage full = PixelsOf(a->DefaultRepresentation()->FullScreenImage());
    EXPECT_EQ(full.width, want[i].w);
    EXPECT_EQ(full.height, want[i].h);
    if (photo) {
      EXPECT_EQ(Photo_Test::Corners(full), want[i].corners);
    }
    const PL::DecodedImage aspect = PixelsOf(a->AspectRatioThumbnail());
    EXPECT_EQ(aspect.width, want[i].w);  // already inside 150 points
    EXPECT_EQ(aspect.height, want[i].h);
    const PL::DecodedImage square = PixelsOf(a->Thumbnail());
    EXPECT_EQ(square.width, 75u);
    if (photo) {
      EXPECT_EQ(Photo_Test::Corners(aspect), want[i].corners);
      EXPECT_EQ(Photo_Test::Corners(square), want[i].corners);
    }
    const PL::DecodedImage stored = PixelsOf(a->DefaultRepresentation()->FullResolutionImage());
    // The same for each row, the movie included: this picture ignores the orientation, so even the
    // sideways ones stay 64 x 48.
    EXPECT_EQ(stored.width, 64u);
    EXPECT_EQ(stored.height, 48u);
    if (photo) {
      EXPECT_EQ(Photo_Test::Corners(stored), up);
    }
    PL::DecodedImage upright;
    ASSERT_TRUE(a->DefaultRepresentation()->DecodeUpright(&upright));
    EXPECT_EQ(upright.width, want[i].w);
  }
}

TEST(JpegExifOrientationTest, DamagedBlocksGiveNone) {
  const std::vector<uint8_t> good = WithExif({0xff, 0xd8, 0xff, 0xd9}, 6, true);
  // Proves the undamaged block is readable, so each 0 below is due to the damage alone.
  ASSERT_EQ(PL::JpegExifOrientation(good.data(), good.size()), 6);
  std::vector<uint8_t> badCount = good;
  // Byte 4 is the high half of the segment length: 0x0022 (34) becomes 0xff22 (65314) in a file of
  // 40 bytes.
  badCount[4] = 0xff;  // segment length past the end
  // 9 is the first value above the valid range of 1 to 8.
  std::vector<uint8_t> badValue = WithExif({0xff, 0xd8, 0xff, 0xd9}, 9, true);
  std::vector<uint8_t> badMagic = good;
  // The TIFF header starts at 12, after the start marker (2), segment marker (2), length (2) and
  // "Exif" with two zeros (6).
  badMagic[12] = 'X';  // "II" -> "XI"
  const struct {
    const char* name;
    // The short case keeps 20 bytes: the 8-byte TIFF header is whole, but the entry count it
    // points to is cut off.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no bytes", {}},
      {"not a JPEG", {1, 2, 3, 4, 5}},
      {"segment past the end", badCount},
      {"orientation out of range", badValue},
      {"unknown byte order", badMagic},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PL::JpegExifOrientation(c.bytes.data(), c.bytes.size()), 0);
  }
}

TEST_F(AssetsLibraryTest, ByteReadsStayInsideTheItem) {
  const std::vector<uint8_t> content{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  m_folder.PutBytes("saved", "R", "a b é.jpg", content);
  auto assets = AssetsOf(PL::AssetsLibrary(m_folder.Root()), "R");
  ASSERT_EQ(assets.size(), 1u);
  const PL::Ref<PL::AssetRepresentation> rep = assets[0]->DefaultRepresentation();
  EXPECT_EQ(rep->Filename(), "a b é.jpg");
  EXPECT_EQ(rep->Size(), 10);
  // Spaces become %20 and the two UTF-8 bytes of é become %C3%A9, while the slashes stay. The root
  // is compared unescaped, so this holds only for a temporary path without characters that need
  // escaping.
  EXPECT_EQ(rep->Url(), "file://" + m_folder.Root() + "/saved/R/a%20b%20%C3%A9.jpg");

  // A length beyond the end is clipped (offset 7 of 10 yields 3 bytes), but an offset equal to the
  // size is already a failure, not an empty success.
  const struct {
    const char* name;
    int64_t offset;
    size_t length;
    std::string bytes;
    int32_t err;
  } cases[] = {
      {"whole", 0, 10, "0123456789", 0},
      {"more than there is", 7, 100, "789", 0},
      {"middle", 3, 2, "34", 0},
      {"at the end", 10, 5, "", PL::kErrorReadFailed},
      {"past the end", 11, 5, "", PL::kErrorReadFailed},
      {"negative", -1, 5, "", PL::kErrorReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than the longest request (100), so the item's size is what limits a read, not the
    // buffer.
    std::vector<uint8_t> buf(128, 0);
    // Starts non-zero so that a 0 afterwards shows GetBytes wrote it.
    int32_t err = 1;
    const size_t n = rep->GetBytes(buf.data(), c.offset, c.length, &err);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + long(n)), c.bytes);
    EXPECT_EQ(err, c.err);
  }

  // The file grows after enumeration: reads stop at the size found then.
  Photo_Test::WriteBytes(m_folder.PathOf("saved", "R", "a b é.jpg"),
                         std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'});
  std::vector<uint8_t> buf(128, 0);
  int32_t err = 1;
  // The file now holds 13 bytes, yet the representation still goes by its size of 10.
  EXPECT_EQ(rep->GetBytes(buf.data(), 0, 100, &err), 10u);
  EXPECT_EQ(err, 0);
  // The file goes away: nothing is read.
  m_folder.Remove("saved", "R", "a b é.jpg");
  EXPECT_EQ(rep->GetBytes(buf.data(), 0, 100, &err), 0u);
  EXPECT_EQ(err, PL::kErrorReadFailed);
  EXPECT_FALSE(assets[0]->Thumbnail());
}

TEST_F(AssetsLibraryTest, ChangesPostBothNotifications) {
  PL::AssetsLibrary lib(m_folder.Root());
  std::vector<std::string> seen;
  // Only its address matters: it is the key under which the observer is added and removed.
  int owner = 0;
  PL::NotificationCenter::Default().AddObserver(&owner, "", [&](const PL::Notification& n) {
    // Compares identity, so a notification sent for some other library would show up as
    // "changed:?".
    if (n.name == PL::AssetsLibrary::kChangedNotification) seen.push_back(n.object.Get() == &lib ? "changed:lib" : "changed:?");
    // Both counts are dereferenced without a check, so the notification must carry both keys.
    if (n.name == PL::AssetsLibrary::kObjectsDidChangeNotification)
      seen.push_back("objects:" + std::to_string(n.userInfo.Find("inserted")->AsInt32()) + "," +
                     std::to_string(n.userInfo.Find("deleted")->AsInt32()));
  });
  // Zero counts post only the general change; a non-zero count posts the general change first and
  // then the one with the counts.
  lib.PostChange(0, 0);
  lib.PostChange(1, 0);
  lib.PostChange(0, 2);
  // The centre is shared by the process and the callback refers to locals of this test, so it has
  // to go before they do.
  PL::NotificationCenter::Default().RemoveObserver(&owner);
  EXPECT_EQ(seen, (std::vector<std::string>{"changed:lib", "changed:lib", "objects:1,0", "changed:lib", "objects:0,2"}));
}

}  // namespace
