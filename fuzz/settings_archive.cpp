// The application's settings archive "TPMData.dat" as the application loads it: the archive read by the
// real archiver with every record class (login with its sealed password, settings, miscellany, guide state,
// configuration values, copied items, last copy-to state), the version upgrade and its write-back. Loading
// must never fail hard: a damaged file is kept aside, and whatever loads is written again and reads back
// with the same records.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "Archive/NUIDataArchiver.h"
#include "FuzzSupport.h"
#include "platform/KeptFiles.h"
#include "platform/ui/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static const bool once = [] {
    PL::Settings::Update([](PL::Settings& s) { s.documentsDirectory = SE_Fuzz::WorkDir(); });
    return true;
  }();
  (void)once;
  const std::string path = NUIDataArchiver::Path();
  std::filesystem::remove(path);
  for (size_t n = 1; n <= SE_Platform::kMaxKeptFiles; ++n) std::filesystem::remove(SE_Platform::KeptFileName(path, n));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  auto a = PL::Make<NUIDataArchiver>();
  FUZZ_CHECK(a->mTACLoginViewData && a->mSettingsViewData && a->mMiscData && a->mEPGData && a->mConfigData &&
             a->mAutoCopyData && a->mPrevAutoCopyToData);
  if (a->mLoadResult == NUIDataArchiver::LoadResult::Damaged) {
    FUZZ_CHECK(!std::filesystem::exists(path));
    FUZZ_CHECK(std::filesystem::exists(SE_Platform::KeptFileName(path, 1)));
    FUZZ_CHECK(a->mVersion == NUIDataArchiver::kCurrentVersion);
    return 0;
  }
  FUZZ_CHECK(a->mLoadResult == NUIDataArchiver::LoadResult::Read);
  FUZZ_CHECK(a->commitAllDataToFile());
  auto b = PL::Make<NUIDataArchiver>();
  FUZZ_CHECK(b->mLoadResult == NUIDataArchiver::LoadResult::Read);
  FUZZ_CHECK(b->mVersion == a->mVersion);
  FUZZ_CHECK(b->mTACLoginViewData->mTACLoginName == a->mTACLoginViewData->mTACLoginName);
  FUZZ_CHECK(b->mMiscData->mLastStreamedBoxId == a->mMiscData->mLastStreamedBoxId);
  FUZZ_CHECK(b->mMiscData->mStartVideoMode == a->mMiscData->mStartVideoMode);
  FUZZ_CHECK(b->mSettingsViewData->mLaunchPref == a->mSettingsViewData->mLaunchPref);
  FUZZ_CHECK(b->mEPGData->mLineUpId == a->mEPGData->mLineUpId);
  FUZZ_CHECK(b->mAutoCopyData->mAlreadyCopiedAssets.size() == a->mAutoCopyData->mAlreadyCopiedAssets.size());
  FUZZ_CHECK(b->mPrevAutoCopyToData->mLastAutoCopyToState == a->mPrevAutoCopyToData->mLastAutoCopyToState);
  return 0;
}
