// The media reader's pictures over a real folder library: every kind of re-encoding and the thumbnail, of
// photos that carry an EXIF orientation (made here with libjpeg) and of a movie whose display matrix turns
// it (made by the ffmpeg program). Each picture must reach the device upright, at its size and quality.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ViVavid/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"
#include "app/ViVavid/FileReaderFixture.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/photos/MediaDecode.h"
#include "ui/UiFixture.h"

namespace {

using namespace std::chrono_literals;
using Photo_Test::kBlue;
using Photo_Test::kGreen;
using Photo_Test::kRed;
using Photo_Test::kWhite;
using Photo_Test::Media;
using Q = std::vector<Photo_Test::Quarter>;

class C2P2ReencodingTest : public NUI_Test::FileReaderTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    // A wide photo of four quarters as stored (1200 x 720), the same marked "turn a quarter clockwise" (EXIF 6) and
    // "turn half" (EXIF 3), and a movie turned by 90 degrees.
    m_stored = PL::EncodeJpeg(Photo_Test::Quarters(1200, 720), 1.0);
    ASSERT_FALSE(m_stored.empty());
    m_folder.PutBytes("saved", "Camera Roll", "a.jpg", m_stored);
    m_folder.PutBytes("saved", "Camera Roll", "b.jpg", Photo_Test::WithExif(m_stored, 6, true));
    m_folder.PutBytes("saved", "Camera Roll", "c.jpg", Photo_Test::WithExif(m_stored, 3, false));
    m_folder.Put("saved", "Camera Roll", "v.mp4", Media::Get().rotated);
    OpenLibrary(1, 3, 1);
  }
  // Length first, then chunks, as the server does.
  std::vector<uint8_t> Fetch(const std::string& path) { return FetchInChunks(path, 4096); }
  void ClearCache() {
    PL::MonitorGuard g(m_controller->Lock());
    m_controller->mAssetBufferDic.clear();
  }

  std::vector<uint8_t> m_stored;
};

// What each road gives for each item: the JPEG's size (upright, on the default 320 x 480 screen), the
// corners it shows, and its bytes exactly those of the upright picture encoded at the kind's quality.
TEST_F(C2P2ReencodingTest, KindsAndThumbnailsAreUpright) {
  enum Road { kLength, kKind0, kKind1, kKind2, kThumbnail };
  const Q up = {kRed, kGreen, kBlue, kWhite};
  const Q quarterTurn = {kBlue, kRed, kWhite, kGreen};
  const Q halfTurn = {kWhite, kBlue, kGreen, kRed};
  const struct Row {
    int item;  // 0-2 the photos a, b (EXIF 6), c (EXIF 3); 3 the turned movie
    Road road;
    uint32_t w, h;
    double quality;  // of the photo's JPEG
    Q corners;
  } rows[] = {
      // A play-to length request makes kind 0: the full-screen picture at 0.7.
      {0, kLength, 480, 288, 0.7, up},
      {1, kLength, 288, 480, 0.7, quarterTurn},
      {2, kLength, 480, 288, 0.7, halfTurn},
      {0, kKind0, 480, 288, 0.7, up},
      {1, kKind0, 288, 480, 0.7, quarterTurn},
      // Kind 1: the full-screen picture at 1.0.
      {0, kKind1, 480, 288, 1.0, up},
      {1, kKind1, 288, 480, 1.0, quarterTurn},
      {2, kKind1, 480, 288, 1.0, halfTurn},
      // Kind 2: the full-resolution picture turned, then fitted into 1920 x 1080, at 1.0.
      {0, kKind2, 1200, 720, 1.0, up},  // already inside 1920 x 1080
      {1, kKind2, 648, 1080, 1.0, quarterTurn},
      {2, kKind2, 1200, 720, 1.0, halfTurn},
      // The thumbnail: the aspect-ratio thumbnail (150 points) at 1.0.
      {0, kThumbnail, 150, 90, 1.0, up},
      {1, kThumbnail, 90, 150, 1.0, quarterTurn},
      {2, kThumbnail, 150, 90, 1.0, halfTurn},
      // The movie: its re-encodings and its thumbnail (which is its kind 0) stand upright too.
      {3, kKind0, 48, 64, 0, {}},
      {3, kKind1, 48, 64, 0, {}},
      {3, kKind2, 48, 64, 0, {}},
      {3, kThumbnail, 48, 64, 0, {}},
  };
  m_controller->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  PL::DecodedImage stored;
  ASSERT_TRUE(PL::DecodeJpeg(m_stored.data(), m_stored.size(), &stored));
  const PL::ImageOrientation turns[] = {PL::ImageOrientation::Up, PL::ImageOrientation::Right,
                                        PL::ImageOrientation::Down};
  for (const Row& row : rows) {
    SCOPED_TRACE("item " + std::to_string(row.item) + " road " + std::to_string(row.road));
    ClearCache();
    const PL::Ref<MediaAssetMetaData> item = row.item < 3 ? m_photos[row.item] : m_videos[0];
    std::vector<uint8_t> jpeg;
    switch (row.road) {
      case kLength:
      {
        const uint64_t length = m_reader->SE_GetFileLength(CSE_UAL_Desc8(item->mMediaAssetURL.c_str()));
        EXPECT_EQ(length, Cached(item->mMediaAssetIndex).size());
      }
        EXPECT_TRUE(m_controller->mIsDownsizeAvailable);
        jpeg = Fetch(item->mMediaAssetURL);
        EXPECT_EQ(jpeg, Cached(item->mMediaAssetIndex));
        break;
      case kKind0:
      case kKind1:
      case kKind2: {
        const uint64_t length = m_reader->generateDownsizeAsset(item.Get(), row.road - kKind0);
        jpeg = Cached(item->mMediaAssetIndex);
        EXPECT_EQ(length, jpeg.size());
        break;
      }
      case kThumbnail:
        jpeg = Fetch(item->mMediaAssetURL + "/thumbnail");
        break;
    }
    ASSERT_FALSE(jpeg.empty());
    PL::DecodedImage got;
    ASSERT_TRUE(PL::DecodeJpeg(jpeg.data(), jpeg.size(), &got));
    EXPECT_EQ(got.width, row.w);
    EXPECT_EQ(got.height, row.h);
    if (row.item == 3) continue;
    EXPECT_EQ(Photo_Test::Corners(got), row.corners);
    // The exact bytes of the upright picture at the row's size and quality.
    const PL::DecodedImage upright = PL::TurnUpright(stored, turns[row.item]);
    EXPECT_EQ(jpeg, PL::EncodeJpeg(PL::FitInside(upright, std::max(row.w, row.h), std::max(row.w, row.h)), row.quality));
  }
  // An unknown kind makes nothing and keeps nothing.
  ClearCache();
  EXPECT_EQ(m_reader->generateDownsizeAsset(m_photos[0].Get(), 3), 0u);
  EXPECT_EQ(m_reader->generateDownsizeAsset(m_photos[0].Get(), -1), 0u);
  EXPECT_EQ(m_reader->generateDownsizeAsset(nullptr, 0), 0u);
  EXPECT_TRUE(Cached(m_photos[0]->mMediaAssetIndex).empty());
}

}  // namespace
