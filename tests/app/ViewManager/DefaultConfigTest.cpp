// The view manager made without the bundle's files. (The rule that replaces the engine's cached configuration
// with the bundle's default and the default remote files are the life cycle's: LifeCycleControllerTest.cpp.)
// No engine is started.
#include <filesystem>

#include "app/AppFixture.h"

namespace NUI_Test {
namespace {

class DefaultConfigTest : public AppTest {
 protected:
  void TearDown() override {
    m_vm.Reset();
    AppTest::TearDown();
  }
};

TEST_F(DefaultConfigTest, ViewManagerWithoutBundleFiles) {
  // No layout list, no Info, no string table: the view manager still comes up with empty layouts.
  for (const char* f : {"Size.plist", "Info.plist", "Localizable.strings"}) std::filesystem::remove(Resource(f));
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  EXPECT_TRUE(m_vm->mSession.mSizeDict.IsDict());
  EXPECT_TRUE(m_vm->mSession.mControllerDict.IsNull());
  EXPECT_EQ(m_vm->mSession.mViewToLaunchAtStartUp, 2);
}

}  // namespace
}  // namespace NUI_Test
