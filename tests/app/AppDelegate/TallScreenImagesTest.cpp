// Tall-screen pictures: on a phone screen higher than 480 points, picture look-ups prefer the bundle's
// "-568h" variants; elsewhere nothing changes.
#include "app/AppFixture.h"

namespace NUI_Test {
namespace {

// The first bytes of a PNG file of a size (signature and header chunk; enough for the size reader).
std::string PngHeader(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&s](uint32_t v) {
    // Most significant byte first, as PNG stores its integers: 640 (0x280) is appended as 00 00 02
    // 80.
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  // The header chunk's data length: two 4-byte sizes plus the five bytes added below.
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  // The explicit length keeps the zero bytes; built from the literal alone, the string would end
  // after the second byte.
  s += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);
  return s;
}

class TallScreenImagesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // At scale 2 the heights of 960 and 1136 pixels read back as 480 and 568 points. Plain has no
    // "-568h" variant, and Icon is added here only as one.
    WriteFile(Resource("Background@2x.png"), PngHeader(640, 960));
    WriteFile(Resource("Background-568h@2x.png"), PngHeader(640, 1136));
    WriteFile(Resource("Plain@2x.png"), PngHeader(20, 20));
    WriteFile(Resource("Icon-568h@2x.png"), PngHeader(40, 40));
  }
  void Screen(double height, int32_t idiom = 0) {
    PL::Settings::Update([&](PL::Settings& s) {
      s.screenHeight = height;
      s.screenScale = 2;
      s.userInterfaceIdiom = idiom;
    });
  }
};

TEST_F(TallScreenImagesTest, InstalledOnlyOnTallPhoneScreens) {
  struct Row {
    const char* name;
    double height;
    int32_t idiom;
    bool installed;
  } rows[] = {{"568-point phone", 568, 0, true},
              {"480-point phone", 480, 0, false},
              {"tablet", 1024, 1, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Drops the hook the previous row may have installed; otherwise the 568-point row's rewriting
    // could carry over into the rows that expect none.
    PL::Image::SetNameHook({});
    Screen(r.height, r.idiom);
    EXPECT_EQ(NUIImageH568::Install(), r.installed);
    PL::Ref<PL::Image> image = PL::Image::Named("Background.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Name(), r.installed ? "Background-568h" : "Background.png");
    EXPECT_EQ(image->GetSize().height, r.installed ? 568 : 480);
  }
}

TEST_F(TallScreenImagesTest, NameRewriting) {
  Screen(568);
  // A rewritten name loses its extension and any "@2x"; a name without a matching variant comes
  // back whole, as does Background.jpg although a PNG variant exists.
  struct Row {
    const char* asked;
    const char* lookedUp;
  } rows[] = {
      {"Background.png", "Background-568h"},
      {"Background", "Background-568h"},
      {"Icon@2x.png", "Icon-568h"},
      {"Plain.png", "Plain.png"},
      {"Missing.png", "Missing.png"},
      {"Background.jpg", "Background.jpg"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.asked);
    EXPECT_EQ(NUIImageH568::Rewrite(r.asked), r.lookedUp);
  }
}

}  // namespace
}  // namespace NUI_Test
