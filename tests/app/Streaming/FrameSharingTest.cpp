// The sharing road's pieces: the one-shot decoder over a real H.264 segment made by ffmpeg (a 320 x 240
// picture), null, empty, damaged and foreign bytes; and the compose view's controls and commands.
#include <fstream>
#include <iterator>
#include <random>

#include "Streaming/NUIShareComposeView.h"
#include "Streaming/UITavraH264ToImage.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/Streaming/H264Segment.h"
#include "app/Streaming/StreamingFixture.h"
#include "fakes/PeerProcess.h"
#include "platform/photos/H264OneShotDecoder.h"
#include "platform/ui/Bundle.h"

namespace Streaming_Test {
namespace {

struct Reports final : public UITavraH264ToImageProtocol {
  void decodeComleted(PL::Image* image) override { pictures.push_back(PL::Ref<PL::Image>(image)); }
  std::vector<PL::Ref<PL::Image>> pictures;
};

std::string L(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }

using FrameSharing = StreamingTest;

TEST_F(FrameSharing, GoodSegmentGivesOnePicture) {
  const std::vector<uint8_t> segment = H264Segment();
  ASSERT_FALSE(segment.empty()) << "ffmpeg could not make the segment";
  Reports reports;
  auto decoder = PL::Make<UITavraH264ToImage>(&reports);
  decoder->startDecode(&segment);
  ASSERT_EQ(reports.pictures.size(), 1u);
  PL::Image* picture = reports.pictures[0].Get();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->GetSize(), PL::Size(320, 240));
  ASSERT_EQ(picture->Pixels().size(), 320u * 240 * 4);
  // The test pattern is not one colour, and every pixel is opaque.
  const std::vector<uint8_t>& px = picture->Pixels();
  bool varied = false;
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i + 3], 0xff);
    varied = varied || px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2];
  }
  EXPECT_TRUE(varied);
  // A smaller segment is scaled up to the same size.
  const std::vector<uint8_t> small = H264Segment(160, 120);
  ASSERT_FALSE(small.empty());
  decoder->startDecode(&small);
  ASSERT_EQ(reports.pictures.size(), 2u);
  ASSERT_TRUE(reports.pictures[1]);
  EXPECT_EQ(reports.pictures[1]->GetSize(), PL::Size(320, 240));
}

// The application's own segment (resources/Segment0.h264: one frame of the ffmpeg test pattern, made with
// `ffmpeg -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 1 -c:v libx264 -profile:v baseline
// -pix_fmt yuv420p -f h264 Segment0.h264`) decodes too.
TEST_F(FrameSharing, BundledSegmentDecodes) {
  std::ifstream in(SE_Test::PeerProcess::SourceDir() + "/resources/Segment0.h264", std::ios::binary);
  const std::vector<uint8_t> segment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(segment.empty());
  Reports reports;
  auto decoder = PL::Make<UITavraH264ToImage>(&reports);
  decoder->startDecode(&segment);
  ASSERT_EQ(reports.pictures.size(), 1u);
  ASSERT_TRUE(reports.pictures[0]);
  EXPECT_EQ(reports.pictures[0]->GetSize(), PL::Size(320, 240));
}

TEST_F(FrameSharing, BadInputGivesNoPicture) {
  const std::vector<uint8_t> segment = H264Segment();
  ASSERT_FALSE(segment.empty());
  std::vector<uint8_t> garbage(4096);
  std::mt19937 random(7);
  for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> damaged = segment;
  for (size_t i = 64; i < damaged.size(); i += 7) damaged[i] ^= 0x5a;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"empty", {}},
      {"random bytes", garbage},
      {"a lone start code and header byte", {0, 0, 0, 1, 0x67}},
      {"the header without a picture", std::vector<uint8_t>(segment.begin(), segment.begin() + 30)},
      {"damaged segment", damaged},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Reports reports;
    auto decoder = PL::Make<UITavraH264ToImage>(&reports);
    decoder->startDecode(&r.bytes);
    ASSERT_EQ(reports.pictures.size(), 1u);  // exactly one report
    // A damaged stream may still give a picture of the right size; the others give none.
    if (std::string(r.name) == "damaged segment") {
      if (reports.pictures[0]) {
        EXPECT_EQ(reports.pictures[0]->GetSize(), PL::Size(320, 240));
      }
    } else {
      EXPECT_FALSE(reports.pictures[0]);
    }
  }
  // Null data reports nothing; without a delegate nothing is reported either.
  Reports reports;
  auto decoder = PL::Make<UITavraH264ToImage>(&reports);
  decoder->startDecode(nullptr);
  EXPECT_TRUE(reports.pictures.empty());
  decoder->mDelegate = nullptr;
  decoder->startDecode(&segment);
  EXPECT_TRUE(reports.pictures.empty());
  // The kit refuses a profile other than Baseline and a request without a buffer.
  PL::H264DecoderConfig high;
  high.profileFlag = 1;
  EXPECT_EQ(PL::SE_h264d_API_decoderInit(&high, &UITavraH264ToImage::UIMemoryCallBack, &UITavraH264ToImage::UIMemoryFree),
            nullptr);
  const PL::H264DecoderConfig baseline;
  void* kit = PL::SE_h264d_API_decoderInit(&baseline, &UITavraH264ToImage::UIMemoryCallBack, &UITavraH264ToImage::UIMemoryFree);
  ASSERT_TRUE(kit);
  PL::H264DecodeRequest request;
  request.input = segment.data();
  request.inputLength = static_cast<uint32_t>(segment.size());
  request.width = 320;
  request.height = 240;
  EXPECT_EQ(PL::SE_h264d_API_decode(kit, &request), -1);
  EXPECT_EQ(request.pictureWritten, 0u);
  PL::SE_h264d_API_decoderDeInit(kit);
}

// The compose view: its controls, the user line only with a name, and the commands of its buttons (share
// with whatever the message holds, editing ended first except for log out).
TEST_F(FrameSharing, ComposeViewCommands) {
  PL::View* root = ShowRootWindow();
  auto thumbnail = PL::Image::Create(PL::Size(4, 3));
  auto view = PL::Make<NUIShareComposeView>(&m_commands, thumbnail.Get(), "Pat");
  root->AddSubview(view.Get());
  EXPECT_EQ(view->Frame(), PL::Rect(20, 10, 440, 300));
  EXPECT_EQ(view->mThumbnailView()->GetImage(), thumbnail.Get());
  EXPECT_EQ(view->mThumbnailView()->Frame(), PL::Rect(140, 145, 160, 120));
  ASSERT_TRUE(view->mLabelUserName);
  std::string line = L("ShareComposeSignedInAs");
  if (const size_t at = line.find("%@"); at != std::string::npos) line.replace(at, 2, "Pat");
  EXPECT_EQ(view->mLabelUserName->Text(), line);
  EXPECT_EQ(view->mHeader->Text(), L("ShareComposeHeader"));
  EXPECT_EQ(view->mShareMessage->Text(), L("ShareComposeDefaultMessage"));

  // Share with the unchanged sentence, then with an edited one.
  view->mShareButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  ASSERT_TRUE(view->mShareMessage->BecomeFirstResponder());
  view->mShareMessage->SetText("look & see");
  view->mShareButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_FALSE(view->mShareMessage->IsFirstResponder());
  ASSERT_TRUE(view->mShareMessage->BecomeFirstResponder());
  view->mLogoutButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(view->mShareMessage->IsFirstResponder());  // log out does not end the editing
  view->mRefreshButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_FALSE(view->mShareMessage->IsFirstResponder());
  view->mCancelButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  // A touch outside the view is taken and ignored.
  EXPECT_EQ(view->HitTest(PL::Point(-10, -5)), view.Get());
  GetWindow()->Tap(PL::Point(5, 5));
  ASSERT_EQ(m_commands.Numbers(), (std::vector<int32_t>{EShareComposeViewShareCmd, EShareComposeViewShareCmd,
                                                        EShareComposeViewLogoutCmd, EShareComposeViewRefreshCmd,
                                                        EShareComposeViewCancelCmd}));
  for (size_t i : {size_t{0}, size_t{1}}) EXPECT_TRUE(m_commands.commands[i].hasData);

  // Without a user name there is no user line.
  EXPECT_FALSE(PL::Make<NUIShareComposeView>(&m_commands, thumbnail.Get(), "")->mLabelUserName);
}

// The texts the share command carries.
TEST_F(FrameSharing, ShareCarriesTheMessage) {
  std::vector<std::string> texts;
  struct Receiver final : public UI_Test::ViewSwitchingStandIn {
    explicit Receiver(std::vector<std::string>& t) : out(t) {}
    void handleCommand(int32_t command, NUICommandData data) override {
      const std::string* text = data.As<const std::string>();
      if (command == EShareComposeViewShareCmd && text) out.push_back(*text);
    }
    [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }
    std::vector<std::string>& out;
  } receiver(texts);
  auto view = PL::Make<NUIShareComposeView>(&receiver, nullptr, "Pat");
  view->shareClicked();
  view->mShareMessage->SetText("");
  view->shareClicked();
  EXPECT_EQ(texts, (std::vector<std::string>{L("ShareComposeDefaultMessage"), ""}));
}

}  // namespace
}  // namespace Streaming_Test
