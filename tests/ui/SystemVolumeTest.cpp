// The system volume: one clamped level, and a change notification posted to the main loop only when the
// level changes, from any thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/VolumeView.h"

namespace PL_Test {
namespace {

class SystemVolumeTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    PL::SystemVolume::Reset();
    PL::NotificationCenter::Default().AddObserver(this, PL::SystemVolume::kChangeNotification,
                                                  [this](const PL::Notification& n) {
                                                    const PL::Value* v = n.userInfo.Find("Volume");
                                                    heard.push_back(v && v->IsNumber() ? v->AsReal() : -1);
                                                  });
  }
  void TearDown() override {
    PL::NotificationCenter::Default().RemoveObserver(this);
    PL::SystemVolume::Reset();
    UiTest::TearDown();
  }
  std::vector<double> heard;
};

TEST_F(SystemVolumeTest, ChangesAreClampedAndAnnouncedOnTheMainLoop) {
  EXPECT_DOUBLE_EQ(PL::SystemVolume::Get(), PL::SystemVolume::kDefaultLevel);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Step {
    double set, level;
    bool announced;
  } steps[] = {{0.8, 0.8, true}, {0.8, 0.8, false}, {1.7, 1, true}, {2, 1, false},
               {-3, 0, true},    {nan, 0, false},   {0.25, 0.25, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.set);
    heard.clear();
    PL::SystemVolume::Set(s.set);
    EXPECT_TRUE(heard.empty());  // not from inside Set
    EXPECT_DOUBLE_EQ(PL::SystemVolume::Get(), s.level);
    Turn();
    EXPECT_EQ(heard, s.announced ? std::vector<double>{s.level} : std::vector<double>{});
  }
  // From another thread the notification still comes on the main loop.
  heard.clear();
  std::thread([] { PL::SystemVolume::Set(0.6); }).join();
  EXPECT_TRUE(heard.empty());
  Turn();
  EXPECT_EQ(heard, std::vector<double>{0.6});
  PL::VolumeView slider(PL::Rect(0, 0, 100, 20));
  EXPECT_DOUBLE_EQ(slider.Value(), 0.6);
}

}  // namespace
}  // namespace PL_Test
