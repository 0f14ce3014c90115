/*
 * Loads the settings archive into its records when the object is built, upgrades records from
 * older files, and writes them all back on request. The constructor registers the record classes
 * and reads the file, then either takes defaults (no file, unreadable or damaged) or decodes each
 * record and runs the version upgrade. mLoadResult remembers which way was taken, and
 * commitAllDataToFile refuses to write after CannotRead. The records have to be filled before the
 * upgrade or a commit uses them.
 */
#include "Archive/NUIDataArchiver.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "Archive/ArchiveNotice.h"
#include "platform/KeptFiles.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"

namespace {

// The archive is small; anything far larger is not one of ours.
constexpr size_t kMaxArchiveBytes = 16u << 20;

// The record under key, or a new one when the key is missing or holds no record of class T.
template <class T>
PL::Ref<T> DecodeRecord(PL::KeyedUnarchiver& coder, const char* key) {
  // The result is never null, even when the key is present but decodes to nothing, so the upgrade
  // can dereference the records without a check.
  PL::Ref<T> r = coder.Contains(key) ? coder.DecodeObjectOf<T>(key) : PL::Ref<T>();
  return r ? r : PL::Make<T>();
}

}  // namespace

std::string NUIDataArchiver::Path() { return PL::FileManager::DocumentPath(kFileName); }

// Ties each class name to the Decode that rebuilds its record, so it has to run before the first
// object is decoded. UIAssetCopiedMetaData is registered although it has no root key of its own.
void NUIDataArchiver::RegisterRecordClasses() {
  PL::CodingRegistry& reg = PL::CodingRegistry::Shared();
  reg.Register(NUITACLoginViewData::kClassName, &NUITACLoginViewData::Decode);
  reg.Register(NUISettingsViewData::kClassName, &NUISettingsViewData::Decode);
  reg.Register(NUIMiscData::kClassName, &NUIMiscData::Decode);
  reg.Register(NUIEPGData::kClassName, &NUIEPGData::Decode);
  reg.Register(NUIConfigServiceData::kClassName, &NUIConfigServiceData::Decode);
  reg.Register(UIAssetCopiedMetaData::kClassName, &UIAssetCopiedMetaData::Decode);
  reg.Register(UIAutoCopyToData::kClassName, &UIAutoCopyToData::Decode);
  reg.Register(UIPrevAutoCopyToData::kClassName, &UIPrevAutoCopyToData::Decode);
}

void NUIDataArchiver::MakeDefaults() {
  mTACLoginViewData = PL::Make<NUITACLoginViewData>();
  mSettingsViewData = PL::Make<NUISettingsViewData>();
  mMiscData = PL::Make<NUIMiscData>();
  mEPGData = PL::Make<NUIEPGData>();
  mConfigData = PL::Make<NUIConfigServiceData>();
  mAutoCopyData = PL::Make<UIAutoCopyToData>();
  mPrevAutoCopyToData = PL::Make<UIPrevAutoCopyToData>();
  mVersion = kCurrentVersion;
}

void NUIDataArchiver::StartOver(LoadResult result, const std::string& path, const std::string& what) {
  mLoadResult = result;
  // This has to come before the terms flag is set, because it replaces mMiscData with a new record
  // whose mEulaAccepted is false.
  MakeDefaults();
  // Not a first launch: the terms were answered when the archive was made.
  mMiscData->mEulaAccepted = true;
  NUIArchiveNotice("settings archive " + path + ": " + what + "; the settings start from their defaults");
}

NUIDataArchiver::NUIDataArchiver() {
  RegisterRecordClasses();
  const std::string path = Path();
  std::vector<uint8_t> bytes;
  // Cleared so that 0 after a failed read means no system error was reported, which the notice
  // words as "not a regular file".
  errno = 0;
  const int32_t read = path.empty() ? PL::kErrNotFound : PL::FileManager::ReadAll(path, &bytes, kMaxArchiveBytes);
  const int error = errno;
  // An empty path counts as no file too, so without a documents folder the program starts as on a
  // first launch, with no notice.
  if (read == PL::kErrNotFound) {
    mLoadResult = LoadResult::NoFile;
    MakeDefaults();
    return;
  }
  if (read != PL::kOK && read != PL::kErrTooLarge) {
    // Permission, I/O or not a regular file: nothing says the archive is damaged, so it stays as it is.
    StartOver(LoadResult::CannotRead, path,
              std::string("cannot be read (") + (error ? std::strerror(error) : "not a regular file") +
                  "); it is kept and not written over");
    return;
  }
  PL::KeyedUnarchiver coder;
  // An oversized file makes the left side true, so Open is not tried on its bytes.
  if (read != PL::kOK || coder.Open(bytes) != PL::kOK) {
    const std::string why = read != PL::kOK ? "far larger than an archive" : "not a readable archive";
    std::string kept;
    std::string fate;
    if (SE_Platform::KeepAside(path, &kept)) {
      fate = kept.empty() ? "removed (earlier damaged copies are kept)" : "kept as " + kept;
    } else {
      fate = std::string("cannot be moved aside (") + std::strerror(errno) + ")";
    }
    StartOver(LoadResult::Damaged, path, "damaged (" + why + "); " + fate);
    return;
  }
  mLoadResult = LoadResult::Read;
  mTACLoginViewData = DecodeRecord<NUITACLoginViewData>(coder, "mTACLoginViewData");
  mSettingsViewData = DecodeRecord<NUISettingsViewData>(coder, "mSettingsViewData");
  mMiscData = DecodeRecord<NUIMiscData>(coder, "mMiscData");
  mEPGData = DecodeRecord<NUIEPGData>(coder, "mEPGData");
  mConfigData = DecodeRecord<NUIConfigServiceData>(coder, "mConfigData");
  mAutoCopyData = DecodeRecord<UIAutoCopyToData>(coder, "mAutoCopyData");
  mPrevAutoCopyToData = DecodeRecord<UIPrevAutoCopyToData>(coder, "mPrevAutoCopyToData");
  // A missing version reads as 0 and passes through every upgrade step. A negative stored value
  // turns into a very large unsigned one and counts as newer than this program.
  mVersion = static_cast<uint32_t>(coder.DecodeInt32("mVersion"));
  const uint32_t version = mVersion;
  // A successful upgrade write also clears mPasswordReadInClear, so the write below happens only
  // for a file already at version 6 or when the upgrade's own write failed.
  handleVersionChangeForOldVersion(version);
  // An older program kept the password in clear: it is written back sealed, unless the file is newer
  // than this program (never written by loading).
  if (mTACLoginViewData->mPasswordReadInClear && mVersion <= kCurrentVersion) commitAllDataToFile();
}

void NUIDataArchiver::handleVersionChangeForOldVersion(uint32_t version) {
  // Versions 6 and up leave here with mVersion untouched, so a file marked 7 is still marked 7
  // after a later commit.
  if (version > 5) return;
  NUISettingsViewData& settings = *mSettingsViewData;
  NUIMiscData& misc = *mMiscData;
  // The steps add up, oldest first, and a later one may override an earlier one. A version 1 file
  // gets mLaunchPref 0 here and 1 in the next step, so it ends with 1; a version 3 file starts at
  // the relay counter.
  if (version <= 1) {
    settings.mLaunchPref = 0;
    settings.mEnableUpDownGesture = true;
    settings.mIsFavGestureSupported = true;
    misc.mEulaAccepted = false;
    misc.mUnSupportedBoxConnectionCount = 0;
    misc.mStartVideoMode = 3;
    misc.mIsVideoQualityHigh = true;
    misc.mStandByMsgShown = false;
  }
  if (version <= 2) {
    settings.mShowStreamingControlBar = true;
    settings.mLaunchPref = 1;
    settings.mIsEPGFirstTime = true;
  }
  if (version <= 3) misc.mRelayConnectionCount = 0;
  if (version <= 4) {
    settings.mVideoQualityOnCellular = 0;
    settings.mVideoQualityOnWifi = 0;
  }
  // Reached for every version from 0 to 5, so a version 5 file has just these two values reset
  // before it is saved as version 6.
  settings.mVideoQualityOnCellular = 0;
  settings.mVideoQualityOnWifi = 0;
  mVersion = kCurrentVersion;
  commitAllDataToFile();
}

bool NUIDataArchiver::commitAllDataToFile() {
  const std::string path = Path();
  // A file that could not be read is kept for the next launch, not replaced by defaults.
  if (path.empty() || mLoadResult == LoadResult::CannotRead) return false;
  PL::KeyedArchiver coder;
  // These keys have to match the ones the constructor decodes; a record under another name would
  // come back as defaults.
  coder.EncodeObject("mTACLoginViewData", mTACLoginViewData);
  coder.EncodeObject("mSettingsViewData", mSettingsViewData);
  coder.EncodeObject("mMiscData", mMiscData);
  coder.EncodeObject("mEPGData", mEPGData);
  coder.EncodeObject("mConfigData", mConfigData);
  coder.EncodeObject("mAutoCopyData", mAutoCopyData);
  coder.EncodeObject("mPrevAutoCopyToData", mPrevAutoCopyToData);
  coder.EncodeInt32("mVersion", static_cast<int32_t>(mVersion));
  std::vector<uint8_t> bytes;
  if (coder.Finish(&bytes) != PL::kOK) return false;
  if (PL::FileManager::WriteAtomically(path, bytes, 0600) != PL::kOK) return false;
  // Cleared only after the write succeeded; a failed write leaves the flag set, since the file
  // still holds the plain text.
  if (mTACLoginViewData) mTACLoginViewData->mPasswordReadInClear = false;
  return true;
}
