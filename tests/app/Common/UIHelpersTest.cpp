// Drawing helpers, view helpers and the device's address.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Common/UIDrawing.h"
#include "Common/UINetwork.h"
#include "Common/UIViewHelpers.h"
#include "app/Common/CommonFixture.h"
#include "platform/ui/Label.h"

namespace UI_Test {
namespace {

// The path starts on the left edge one radius below the top, at y 20 + 8 = 28, and visits the top
// left, top right, bottom right and bottom left corners. Each arc names the corner itself and then
// the point one radius beyond it, such as (10, 20) and (18, 20).
TEST(UICGContextAddRoundedRect, PathOfTheCorners) {
  PL::GraphicsContext context;
  UICGContextAddRoundedRect(context, PL::Rect(10, 20, 100, 50), 8);
  EXPECT_EQ(context.Describe(),
            "BeginPath\n"
            "MoveTo 10 28\n"
            "AddArcToPoint 10 20 18 20 8\n"
            "AddLineTo 102 20\n"
            "AddArcToPoint 110 20 110 28 8\n"
            "AddLineTo 110 62\n"
            "AddArcToPoint 110 70 102 70 8\n"
            "AddLineTo 18 70\n"
            "AddArcToPoint 10 70 10 62 8\n"
            "AddLineTo 10 28\n"
            "ClosePath\n");
}

// Each of x, y, width and height is cut by itself, so 10.9 with width 100.7 ends at 10 + 100 =
// 110, not 111. Cutting goes towards zero: -10.9 becomes -10, where rounding down would give -11.
TEST(UICGContextAddRoundedRect, CoordinatesAreCutTowardsZero) {
  struct Case {
    PL::Rect rect;
    int32_t radius;
    PL::Rect cut;
  };
  const Case cases[] = {
      {PL::Rect(10.9, 20.2, 100.7, 50.99), 10, PL::Rect(10, 20, 100, 50)},
      {PL::Rect(-10.9, 1.5, 30.5, 20.5), 5, PL::Rect(-10, 1, 30, 20)},
      {PL::Rect(0, 0, 0, 0), 0, PL::Rect(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.X());
    PL::GraphicsContext got, want;
    UICGContextAddRoundedRect(got, c.rect, c.radius);
    UICGContextAddRoundedRect(want, c.cut, c.radius);
    EXPECT_EQ(got.Describe(), want.Describe());
    // Two empty recordings would also compare equal, so the full path is required: begin, move,
    // four arcs, four lines and close. The zero rectangle must give all 11 as well.
    ASSERT_EQ(got.Operations().size(), 11u);
    EXPECT_EQ(got.Operations().front().op, PL::GraphicsContext::Op::BeginPath);
    EXPECT_EQ(got.Operations().back().op, PL::GraphicsContext::Op::ClosePath);
  }
}

// The smaller of the two side ratios decides, and never more than 1. For 200 x 100 into 50 x 100
// the ratios are 0.25 and 1, which gives 50 x 25. An image of size zero still yields an image, not
// null.
TEST(ScaleToSize, OnlyEverSmallerKeepingProportions) {
  struct Case {
    PL::Size image, target, result;
  };
  const Case cases[] = {
      {{200, 100}, {100, 100}, {100, 50}},
      {{200, 100}, {400, 400}, {200, 100}},  // never larger
      {{200, 100}, {200, 100}, {200, 100}},
      {{200, 100}, {50, 100}, {50, 25}},
      {{100, 300}, {100, 100}, {100.0 / 3, 100}},
      {{0, 0}, {10, 10}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height) + " into " +
                 std::to_string(c.target.width) + "x" + std::to_string(c.target.height));
    // Made without pixels, so only the sizes are tested here.
    PL::Ref<PL::Image> image = PL::Image::Create(c.image, 1, {}, "picture.png");
    PL::Ref<PL::Image> scaled = scaleToSize(image.Get(), c.target);
    ASSERT_TRUE(scaled);
    EXPECT_DOUBLE_EQ(scaled->GetSize().width, c.result.width);
    EXPECT_DOUBLE_EQ(scaled->GetSize().height, c.result.height);
  }
}

TEST(ScaleToSize, PixelsFollow) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0x7f);
  PL::Ref<PL::Image> image = PL::Image::Create({4, 4}, 1, rgba);
  PL::Ref<PL::Image> scaled = scaleToSize(image.Get(), {2, 2});
  ASSERT_TRUE(scaled);
  // Four bytes for each pixel: the 64 bytes of the 4 x 4 image become 16.
  EXPECT_EQ(scaled->Pixels().size(), 2u * 2u * 4u);
}

TEST(ScaleToSize, NoImageOrNoTarget) {
  PL::Ref<PL::Image> image = PL::Image::Create({20, 10});
  EXPECT_FALSE(scaleToSize(nullptr, {10, 10}));
  // A side that is zero, negative or not a number gives no image. NaN has its own case because
  // every ordering comparison with it is false, so a test for "zero or less" alone would let it
  // through.
  for (PL::Size target : {PL::Size{0, 10}, PL::Size{10, 0}, PL::Size{-1, 10}, PL::Size{std::nan(""), 10}}) {
    SCOPED_TRACE(target.width);
    EXPECT_FALSE(scaleToSize(image.Get(), target));
  }
}

class UIViewHelpersTest : public CommonTest {};

TEST_F(UIViewHelpersTest, RemoveSuperViewAndRelease) {
  PL::Ref<PL::View> parent = PL::Make<PL::View>(PL::Rect(0, 0, 100, 100));
  PL::Ref<PL::Label> field = PL::Make<PL::Label>(PL::Rect(0, 0, 10, 10));
  // A bare pointer that holds no reference, so the count of 2 is the field's and the parent's. It
  // must not be used once the helper has released both.
  PL::Label* raw = field.Get();
  parent->AddSubview(field);
  EXPECT_EQ(raw->RetainCount(), 2);
  removeSuperViewAndRelease(field);
  EXPECT_FALSE(field);
  EXPECT_TRUE(parent->Subviews().empty());

  // A view without a superview is released too; an empty field stays empty.
  PL::Ref<PL::View> alone = PL::Make<PL::View>();
  // Keeps the view alive after the release, so that its count can be read: 1 shows that the
  // reference in "alone" is gone.
  PL::Ref<PL::View> watcher = alone;
  removeSuperViewAndRelease(alone);
  EXPECT_FALSE(alone);
  EXPECT_EQ(watcher->RetainCount(), 1);
  removeSuperViewAndRelease(alone);
  EXPECT_FALSE(alone);
}

// Relies on the machine having a loopback interface called "lo". An interface that does not exist
// gives no value, not an empty string.
TEST_F(UIViewHelpersTest, IPAddressOfThePrimaryInterface) {
  PL::Settings::Update([](PL::Settings& s) { s.primaryInterface = "lo"; });
  EXPECT_EQ(getIPAddress(), std::optional<std::string>("127.0.0.1"));
  PL::Settings::Update([](PL::Settings& s) { s.primaryInterface = "nosuchif0"; });
  EXPECT_EQ(getIPAddress(), std::nullopt);
}

}  // namespace
}  // namespace UI_Test
