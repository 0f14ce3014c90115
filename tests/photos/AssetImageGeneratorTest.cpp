// The image generator over a real movie made by ffmpeg (testsrc, whose pictures change from one to the next):
// the picture at a time is the one shown then, not the first one, and matches what the ffmpeg program decodes
// for the same picture; times before the start, between pictures and past the end; the track's turn and
// the size limit; files that are no movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetImageGenerator.h"
#include "platform/photos/AssetsLibrary.h"

namespace {

using Photo_Test::Media;

std::string FileUrl(const std::string& path) { return "file://" + path; }

// Mean absolute difference of the colour channels of two pictures of one size; a large number for
// pictures of different sizes.
double Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha
    sum += std::abs(int(a[i]) - int(b[i]));
    ++n;
  }
  return sum / double(n);
}

// Every picture of the movie as RGBA, in order, decoded by the ffmpeg program (pictures of w x h), once per
// build and movie (support/MadeOnce.h).
std::vector<std::vector<uint8_t>> FfmpegPictures(const std::string& path, size_t w, size_t h) {
  const SE_Test::MadeFiles& made = SE_Test::MadeOnceInProcess(
      "photo-media", {{Photo_Test::FfmpegRecipe("pictures.rgba", {"-i", path, "-f", "rawvideo", "-pix_fmt", "rgba"})}},
      {path});
  if (!made.Ok()) return {};
  const std::vector<uint8_t> all = Photo_Test::ReadBytes(made.Path("pictures.rgba"));
  std::vector<std::vector<uint8_t>> pictures;
  const size_t size = w * h * 4;
  for (size_t at = 0; at + size <= all.size(); at += size)
    pictures.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + size));
  return pictures;
}

class AssetImageGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media"; }
  SE_Test::TempDir m_dir;
};

// video5: 64x48, five pictures a second for five seconds (pictures start at 0.0, 0.2, ... 4.8).
TEST_F(AssetImageGeneratorTest, PictureAtTheTimeAsked) {
  const std::string path = Media::Get().video5;
  auto asset = PL::Make<PL::URLAsset>(FileUrl(path));
  ASSERT_FALSE(asset->TracksWithMediaType(PL::URLAsset::kMediaTypeVideo).empty());
  const PL::AssetImageGenerator generator(asset);
  const PL::Ref<PL::Image> first = generator.CopyImageAtTime(PL::MediaTime::WithSeconds(0, 600), nullptr);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->GetSize().width, 64);
  const std::vector<std::vector<uint8_t>> pictures = FfmpegPictures(path, 64, 48);
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_LT(Difference(first->Pixels(), pictures[0]), 6.0);

  struct Case {
    double seconds;
    int picture;  // the one shown at that time
  } cases[] = {{-3, 0}, {0.1, 0}, {1.0, 5}, {2.5, 12}, {3.0, 15}, {4.9, 24}, {60, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    PL::MediaTime actual;
    const PL::Ref<PL::Image> image = generator.CopyImageAtTime(PL::MediaTime::WithSeconds(c.seconds, 600), &actual);
    ASSERT_TRUE(image);
    EXPECT_EQ(actual.timescale, 600);
    EXPECT_NEAR(actual.Seconds(), c.picture * 0.2, 0.01);
    const std::vector<uint8_t>& expected = pictures[static_cast<size_t>(c.picture)];
    ASSERT_EQ(expected.size(), image->Pixels().size());
    const double same = Difference(image->Pixels(), expected);
    EXPECT_LT(same, 6.0);
    if (c.picture != 0) {
      // Not the first picture: clearly further from it than from the picture asked for.
      const double fromFirst = Difference(image->Pixels(), first->Pixels());
      EXPECT_GT(fromFirst, 2 * same + 1.0) << "same " << same << " from the first " << fromFirst;
    }
  }
}

TEST_F(AssetImageGeneratorTest, TurnSizeLimitAndFilesThatAreNoMovie) {
  auto rotated = PL::Make<PL::URLAsset>(FileUrl(Media::Get().rotated));
  PL::AssetImageGenerator generator(rotated);
  const PL::MediaTime half = PL::MediaTime::WithSeconds(0.5, 600);
  PL::Ref<PL::Image> stored = generator.CopyImageAtTime(half, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->GetSize().width, 64);
  EXPECT_EQ(stored->GetSize().height, 48);
  generator.appliesPreferredTrackTransform = true;
  PL::Ref<PL::Image> upright = generator.CopyImageAtTime(half, nullptr);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->GetSize().width, 48);
  EXPECT_EQ(upright->GetSize().height, 64);
  generator.maximumSize = PL::Size(24, 24);
  PL::Ref<PL::Image> small = generator.CopyImageAtTime(half, nullptr);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->GetSize().width, 18);
  EXPECT_EQ(small->GetSize().height, 24);

  const std::string text = m_dir.File("notes.mp4");
  {
    std::ofstream out(text);
    out << "not a movie\n";
  }
  for (const std::string& url : {FileUrl(text), FileUrl(m_dir.File("missing.mp4")),
                                 std::string("http://127.0.0.1:9/a.mp4"), std::string()}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(PL::AssetImageGenerator(PL::Make<PL::URLAsset>(url)).CopyImageAtTime(half, nullptr));
  }
  EXPECT_FALSE(PL::AssetImageGenerator(PL::Ref<PL::URLAsset>()).CopyImageAtTime(half, nullptr));
  // A file cut short after its header decodes what it holds or nothing, never more.
  const std::vector<uint8_t> whole = Photo_Test::ReadBytes(Media::Get().video5);
  const std::string cut = m_dir.File("cut.mp4");
  {
    std::ofstream out(cut, std::ios::binary);
    out.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size() / 3));
  }
  (void)PL::AssetImageGenerator(PL::Make<PL::URLAsset>(FileUrl(cut))).CopyImageAtTime(half, nullptr);
}

TEST(MediaTimeTest, SecondsAndTimescales) {
  struct Case {
    double seconds;
    int32_t timescale;
    int64_t value;
    int32_t scale;
  } cases[] = {{14, 600, 8400, 600}, {0.5, 600, 300, 600}, {1.0 / 3, 600, 200, 600}, {2, 0, 2, 1}, {NAN, 600, 0, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const PL::MediaTime t = PL::MediaTime::WithSeconds(c.seconds, c.timescale);
    EXPECT_EQ(t.value, c.value);
    EXPECT_EQ(t.timescale, c.scale);
  }
}

}  // namespace
