// The settings archive: everything the user interface remembers between launches, in one file
// "TPMData.dat" of the documents folder, written through the view layer's keyed archive.
//
// The root holds exactly the seven records below, each under its member's name and encoded under its
// class name, and the 32-bit "mVersion" (kCurrentVersion). The view manager makes one archiver at launch
// and keeps it; every part of the user interface changes the records in place and then asks for
// commitAllDataToFile(). There is no delayed or batched write.
//
// Loading (the constructor):
//   - no file: every record at its defaults, version kCurrentVersion; nothing is written yet;
//   - a readable archive: each record decoded from its root key, or at its defaults when the key is
//     missing or holds no record of its class; the version from "mVersion" (0 when missing); then
//     handleVersionChangeForOldVersion();
//   - a damaged file (one that is not an archive of ours): every record at its defaults, version
//     kCurrentVersion, and the file kept aside under the first free name of kBadFileName, kBadFileName + ".2"
//     ... (platform/KeptFiles.h: earlier ones are never replaced; past the last name it is removed), so that
//     the next write does not destroy it unseen;
//   - a file that is there but cannot be read (permission, I/O, not a regular file): every record at its
//     defaults, version kCurrentVersion; the file is kept as it is and this archiver never writes over it
//     (commitAllDataToFile fails), so the settings come back once it can be read again.
// Either way the program says which file and why (Archive/ArchiveNotice.h). An archive that is there was
// made after the terms of use were answered, so in both cases the terms count as accepted: the first-launch
// road (the terms) is for a first launch, with no archive, or an archive that says they were not accepted.
// A plain-text account password read from a file of at most the current version is written back sealed at
// once. A file of a newer version is read and never written back by loading.
//
// Writing replaces the file in one step with mode 0600 (it holds the account login): a reader never sees
// a half-written archive, and a failed write leaves the old file.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Archive/AutoCopyToData.h"
#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "platform/ui/Object.h"

class NUIDataArchiver final : public PL::Object {
 public:
  static constexpr const char* kFileName = "TPMData.dat";
  static constexpr const char* kBadFileName = "TPMData.dat.bad";
  static constexpr uint32_t kCurrentVersion = 6;

  // What loading found: no file, an archive read, a damaged file kept aside, a file that cannot be read.
  enum class LoadResult { NoFile, Read, Damaged, CannotRead };

  // Loads the archive of the documents folder (see above).
  NUIDataArchiver();

  // Writes the whole archive; false when the bytes could not be made or written (the old file stays), or
  // when the file could not be read at loading (it is kept).
  bool commitAllDataToFile();
  // Upgrades records read from a file of an older version, and writes them back at the current version.
  void handleVersionChangeForOldVersion(uint32_t version);

  // The archive's path: the documents folder's kFileName (empty without a documents folder).
  static std::string Path();
  // Makes the record classes known to the keyed archive (done by the constructor; repeated calls are
  // harmless).
  static void RegisterRecordClasses();

  PL::Ref<NUITACLoginViewData> mTACLoginViewData;
  PL::Ref<NUISettingsViewData> mSettingsViewData;
  PL::Ref<NUIMiscData> mMiscData;
  PL::Ref<NUIEPGData> mEPGData;
  PL::Ref<NUIConfigServiceData> mConfigData;
  PL::Ref<UIAutoCopyToData> mAutoCopyData;
  PL::Ref<UIPrevAutoCopyToData> mPrevAutoCopyToData;
  uint32_t mVersion = kCurrentVersion;

  LoadResult mLoadResult = LoadResult::NoFile;

 private:
  void MakeDefaults();
  // Every record at its defaults after the file at path could not be used (why, what became of it).
  void StartOver(LoadResult result, const std::string& path, const std::string& what);
};
