// The shell's own records of the settings archive: the stored account login, the user's settings, and a
// miscellany of flags and counters.
//
// Each record is archived as an object of its class name with one member per field, under the field's
// name. A new record (the constructor) holds the defaults; a decoded one holds what the archive says, and
// a member the archive lacks decodes as 0, NO or an empty text (no default is applied: the archive's
// version upgrade restores the defaults that changed between versions). Fields are plain members that the
// user interface reads and changes; the change reaches the file at the archive's next write.
//
// The account password is kept as typed in memory and sealed in the file (Archive/ArchiveSecret.h). A
// password that an older archive held as plain text is read as it is, and the record remembers it so the
// archive is written back sealed. A sealed password that cannot be opened because the key file cannot be
// read is kept as stored and written back unchanged, so the stored sign-in returns once the key is readable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/KeyedArchive.h"

class NUITACLoginViewData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUITACLoginViewData";
  NUITACLoginViewData() = default;
  // The record of the object the unarchiver looks at.
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  std::string mTACLoginName;
  std::string mTACLoginPassWord;  // a secret: never logged
  // Set when the file held the password as plain text; cleared by the next write of the archive.
  bool mPasswordReadInClear = false;
  // The sealed password as stored, when it could not be opened because the key file could not be read, and
  // the login name it was stored with: written back as it is while the name stays and no new password can
  // be sealed (never logged).
  std::string mKeptSealedPassword;
  std::string mKeptPasswordName;
};

class NUISettingsViewData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUISettingsViewData";
  NUISettingsViewData() = default;
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  int32_t mLaunchPref = 2;  // after login: 0 the last device, 1 the guide, 2 home
  std::string mHomeChannelNumber;
  bool mShowStreamingControlBar = true;
  bool mEnableUpDownGesture = true;
  bool mIsFavGestureSupported = true;
  bool mIsStereoSoundOn = true;
  bool mIsLeftChannelOn = true;
  bool mIsRightChannelOn = true;
  bool mIsBypassScreenSaverOn = false;
  bool mIsPrivacyPolicyEnabled = true;  // usage analytics allowed
  bool mIsEPGFirstTime = true;
  int32_t mVideoQualityOnCellular = 0;
  int32_t mVideoQualityOnWifi = 0;
  // Channel of a guide reminder that launched the application; not archived (none after decoding).
  std::optional<std::string> mReminderChannelNumber = std::string();
};

class NUIMiscData final : public PL::Coding {
 public:
  static constexpr const char* kClassName = "NUIMiscData";
  // The boolean of older archives that stands for the start display mode.
  static constexpr const char* kLegacyLetterBoxKey = "mStartInLetterBoxMode";

  NUIMiscData() = default;
  static PL::Ref<PL::Coding> Decode(PL::KeyedUnarchiver& coder);

  std::string ClassName() const override { return kClassName; }
  void Encode(PL::KeyedArchiver& coder) const override;

  int64_t mLastStreamedBoxId = -1;  // -1: none
  bool mGestureViewShown = false;
  int32_t mStartVideoMode = 3;  // 0 4:3, 1 letterbox, 2 pillarbox, 3 automatic
  bool mEulaAccepted = false;
  bool mAssetLibraryRequired = false;
  uint32_t mUnSupportedBoxConnectionCount = 0;
  bool mIsVideoQualityHigh = true;
  bool mStandByMsgShown = false;
  uint32_t mRelayConnectionCount = 0;
  // Application version whose default configuration was copied last; none before the first copy.
  std::optional<std::string> mDefaultConfigVersion;
};
