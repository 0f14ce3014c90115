// The rule that replaces the engine's cached configuration with the bundle's default: a table over the
// cached file, the archived version, the bundle's version and its files. No engine is started.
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
  std::string CachePath() const { return Doc(NUIViewManager::kConfigCacheFileName); }
};

TEST_F(DefaultConfigTest, ReplacementTable) {
  enum class Cache { None, File, Directory };
  struct Row {
    const char* name;
    Cache cache;
    std::optional<std::string> archived;
    const char* bundleVersion;
    bool bundleHasDefault;
    bool replaced;
    std::optional<std::string> archivedAfter;
  } rows[] = {
      {"no cached file, no archived version", Cache::None, std::nullopt, "1.0", true, true, "1.0"},
      {"no cached file, same archived version", Cache::None, "1.0", "1.0", true, true, "1.0"},
      {"cached file, no archived version", Cache::File, std::nullopt, "1.0", true, true, "1.0"},
      {"newer bundle version", Cache::File, "0.9", "1.0", true, true, "1.0"},
      {"equal version keeps the cache", Cache::File, "1.0", "1.0", true, false, "1.0"},
      {"older bundle version keeps the cache", Cache::File, "2.0", "1.0", true, false, "2.0"},
      {"3.10 is newer than 3.9", Cache::File, "3.9", "3.10", true, true, "3.10"},
      {"3.9 is older than 3.10", Cache::File, "3.10", "3.9", true, false, "3.10"},
      {"no default in the bundle keeps the cache", Cache::File, std::nullopt, "1.0", false, false, std::nullopt},
      {"no default in the bundle and no cache", Cache::None, std::nullopt, "1.0", false, false, std::nullopt},
      {"a cache that cannot be replaced", Cache::Directory, std::nullopt, "1.0", true, false, std::nullopt},
  };
  const std::string bundled = ReadFile(Resource("DefaultConfig.dat"));
  ASSERT_FALSE(bundled.empty());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    m_vm.Reset();
    std::filesystem::remove_all(CachePath());
    std::filesystem::remove(Doc(NUIDataArchiver::kFileName));
    if (r.bundleHasDefault)
      WriteFile(Resource("DefaultConfig.dat"), bundled);
    else
      std::filesystem::remove(Resource("DefaultConfig.dat"));
    {
      auto a = PL::Make<NUIDataArchiver>();
      a->mMiscData->mDefaultConfigVersion = r.archived;
      ASSERT_TRUE(a->commitAllDataToFile());
    }
    if (r.cache == Cache::File) WriteFile(CachePath(), "OLD");
    if (r.cache == Cache::Directory) std::filesystem::create_directories(CachePath() + "/inside");

    m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
    m_vm->checkIfReplaceDefaultConfig(r.bundleVersion);

    if (r.cache == Cache::Directory) {
      EXPECT_TRUE(std::filesystem::is_directory(CachePath() + "/inside"));
    } else if (r.replaced) {
      EXPECT_EQ(ReadFile(CachePath()), bundled);
    } else {
      EXPECT_EQ(std::filesystem::exists(CachePath()), r.cache == Cache::File);
      if (r.cache == Cache::File) {
        EXPECT_EQ(ReadFile(CachePath()), "OLD");
      }
    }
    EXPECT_EQ(m_vm->mHandles.mDataArchiver->mMiscData->mDefaultConfigVersion, r.archivedAfter);
    // What the archive on disk says.
    EXPECT_EQ(PL::Make<NUIDataArchiver>()->mMiscData->mDefaultConfigVersion, r.archivedAfter);
  }
}

TEST_F(DefaultConfigTest, RemoteFilesAreCopiedOnlyWhenMissing) {
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  const std::vector<std::string>& files = NUIViewManager::DefaultRemoteFiles();
  ASSERT_EQ(files.size(), 7u);
  // One already there stays as it is; one missing from the bundle is not made.
  WriteFile(Doc("Default.PVR.json"), "mine");
  std::filesystem::remove(Resource("Default.VCR.json"));
  m_vm->initializeRemoteControlResources();
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    if (f == "Default.PVR.json")
      EXPECT_EQ(ReadFile(Doc(f)), "mine");
    else if (f == "Default.VCR.json")
      EXPECT_FALSE(std::filesystem::exists(Doc(f)));
    else
      EXPECT_EQ(ReadFile(Doc(f)), ReadFile(Resource(NUIViewManager::DefaultRemoteFileSource(f))));
  }
}

TEST_F(DefaultConfigTest, ViewManagerWithoutBundleFiles) {
  // No layout list, no Info, no string table: the view manager still comes up with empty layouts.
  for (const char* f : {"Size.plist", "Info.plist", "Localizable.strings"}) std::filesystem::remove(Resource(f));
  m_vm = PL::Make<NUIViewManager>(PL::Ref<PL::Window>());
  EXPECT_TRUE(m_vm->mSizeDict.IsDict());
  EXPECT_TRUE(m_vm->mControllerDict.IsNull());
  EXPECT_EQ(m_vm->mViewToLaunchAtStartUp, 2);
}

}  // namespace
}  // namespace NUI_Test
