/*
 * Converts the login, settings and miscellaneous records to and from the keyed archive. Each
 * Decode starts from a new record and overwrites its archived members, so the keys in Encode and
 * Decode have to stay in step. The login record also passes its password through NUIArchiveSecret,
 * and flags it when the file held plain text so that the archiver's constructor can write it back
 * sealed. The miscellaneous record also accepts an older key for the start display mode.
 */
#include "Archive/SettingsRecords.h"

#include "Archive/ArchiveSecret.h"

namespace {
// Serves both as the archive key and as the name handed to Seal and Open. With another text here,
// passwords in existing files would no longer be found.
constexpr const char* kPassword = "mTACLoginPassWord";
}  // namespace

// ---- NUITACLoginViewData

void NUITACLoginViewData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeString("mTACLoginName", mTACLoginName);
  // Without a key to seal it with, the password is not stored at all (the user types it again).
  // A stored password that could not be opened for want of the key is kept as it was, for the same login name.
  const std::string& kept = mTACLoginName == mKeptPasswordName ? mKeptSealedPassword : std::string();
  // When sealing yields no value, an empty text is stored under the key, which the next Decode
  // takes as no password.
  coder.EncodeString(kPassword, NUIArchiveSecret::Seal(mTACLoginPassWord, kPassword, kept).value_or(std::string()));
}

PL::Ref<PL::Coding> NUITACLoginViewData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<NUITACLoginViewData>();
  r->mTACLoginName = coder.DecodeString("mTACLoginName").value_or(std::string());
  const std::string stored = coder.DecodeString(kPassword).value_or(std::string());
  // The new record's password is already empty, so the Empty form needs no work.
  switch (NUIArchiveSecret::Classify(stored)) {
    case NUIArchiveSecret::Form::Empty:
      break;
    case NUIArchiveSecret::Form::Sealed:
    {
      // A value sealed under a lost key, or changed, reads as no password; one whose key cannot be read now
      // is kept to be written back as it is.
      bool keyUnreadable = false;
      r->mTACLoginPassWord = NUIArchiveSecret::Open(stored, kPassword, &keyUnreadable).value_or(std::string());
      // The password in memory stays empty in this case. The stored text is remembered with its
      // login name, because Encode offers it for writing back only while that name is unchanged.
      if (keyUnreadable) {
        r->mKeptSealedPassword = stored;
        r->mKeptPasswordName = r->mTACLoginName;
      }
      break;
    }
    case NUIArchiveSecret::Form::Plain:
      r->mTACLoginPassWord = stored;
      // The archiver's constructor checks this flag after loading and commits at once, unless the
      // file is of a newer version.
      r->mPasswordReadInClear = true;
      break;
  }
  return r;
}

// ---- NUISettingsViewData

void NUISettingsViewData::Encode(PL::KeyedArchiver& coder) const {
  // A new member whose default is not 0, NO or empty also needs a step in the archiver's version
  // upgrade, since older files lack its key and decode it as zero.
  coder.EncodeInt32("mLaunchPref", mLaunchPref);
  coder.EncodeString("mHomeChannelNumber", mHomeChannelNumber);
  coder.EncodeBool("mShowStreamingControlBar", mShowStreamingControlBar);
  coder.EncodeBool("mEnableUpDownGesture", mEnableUpDownGesture);
  coder.EncodeBool("mIsFavGestureSupported", mIsFavGestureSupported);
  coder.EncodeBool("mIsStereoSoundOn", mIsStereoSoundOn);
  coder.EncodeBool("mIsLeftChannelOn", mIsLeftChannelOn);
  coder.EncodeBool("mIsRightChannelOn", mIsRightChannelOn);
  coder.EncodeBool("mIsBypassScreenSaverOn", mIsBypassScreenSaverOn);
  coder.EncodeBool("mIsPrivacyPolicyEnabled", mIsPrivacyPolicyEnabled);
  coder.EncodeBool("mIsEPGFirstTime", mIsEPGFirstTime);
  coder.EncodeInt32("mVideoQualityOnCellular", mVideoQualityOnCellular);
  coder.EncodeInt32("mVideoQualityOnWifi", mVideoQualityOnWifi);
}

PL::Ref<PL::Coding> NUISettingsViewData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<NUISettingsViewData>();
  r->mLaunchPref = coder.DecodeInt32("mLaunchPref");
  r->mHomeChannelNumber = coder.DecodeString("mHomeChannelNumber").value_or(std::string());
  r->mShowStreamingControlBar = coder.DecodeBool("mShowStreamingControlBar");
  r->mEnableUpDownGesture = coder.DecodeBool("mEnableUpDownGesture");
  r->mIsFavGestureSupported = coder.DecodeBool("mIsFavGestureSupported");
  r->mIsStereoSoundOn = coder.DecodeBool("mIsStereoSoundOn");
  r->mIsLeftChannelOn = coder.DecodeBool("mIsLeftChannelOn");
  r->mIsRightChannelOn = coder.DecodeBool("mIsRightChannelOn");
  r->mIsBypassScreenSaverOn = coder.DecodeBool("mIsBypassScreenSaverOn");
  r->mIsPrivacyPolicyEnabled = coder.DecodeBool("mIsPrivacyPolicyEnabled");
  r->mIsEPGFirstTime = coder.DecodeBool("mIsEPGFirstTime");
  r->mVideoQualityOnCellular = coder.DecodeInt32("mVideoQualityOnCellular");
  r->mVideoQualityOnWifi = coder.DecodeInt32("mVideoQualityOnWifi");
  // A new record holds an empty text here, which still counts as a value; the reset leaves the
  // optional without one.
  r->mReminderChannelNumber.reset();
  return r;
}

// ---- NUIMiscData

void NUIMiscData::Encode(PL::KeyedArchiver& coder) const {
  coder.EncodeInt64("mLastStreamedBoxId", mLastStreamedBoxId);
  coder.EncodeBool("mGestureViewShown", mGestureViewShown);
  coder.EncodeInt32("mStartVideoMode", mStartVideoMode);
  coder.EncodeBool("mEulaAccepted", mEulaAccepted);
  coder.EncodeBool("mAssetLibraryRequired", mAssetLibraryRequired);
  // The counters are unsigned but stored as signed 32-bit numbers. The casts keep the bits, so
  // 4294967295 is stored as -1 and Decode turns it back into 4294967295.
  coder.EncodeInt32("mUnSupportedBoxConnectionCount", static_cast<int32_t>(mUnSupportedBoxConnectionCount));
  coder.EncodeBool("mIsVideoQualityHigh", mIsVideoQualityHigh);
  coder.EncodeBool("mStandByMsgShown", mStandByMsgShown);
  coder.EncodeInt32("mRelayConnectionCount", static_cast<int32_t>(mRelayConnectionCount));
  coder.EncodeString("mDefaultConfigVersion", mDefaultConfigVersion);
}

PL::Ref<PL::Coding> NUIMiscData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<NUIMiscData>();
  r->mLastStreamedBoxId = coder.DecodeInt64("mLastStreamedBoxId");
  r->mGestureViewShown = coder.DecodeBool("mGestureViewShown");
  // The older boolean wins when present: YES gives 1 (letterbox) and NO gives 3 (automatic).
  // Encode writes only mStartVideoMode, so the old key is gone after the next write.
  if (coder.Contains(kLegacyLetterBoxKey))
    r->mStartVideoMode = coder.DecodeBool(kLegacyLetterBoxKey) ? 1 : 3;
  else
    r->mStartVideoMode = coder.DecodeInt32("mStartVideoMode");
  r->mEulaAccepted = coder.DecodeBool("mEulaAccepted");
  r->mAssetLibraryRequired = coder.DecodeBool("mAssetLibraryRequired");
  r->mUnSupportedBoxConnectionCount = static_cast<uint32_t>(coder.DecodeInt32("mUnSupportedBoxConnectionCount"));
  r->mIsVideoQualityHigh = coder.DecodeBool("mIsVideoQualityHigh");
  r->mStandByMsgShown = coder.DecodeBool("mStandByMsgShown");
  r->mRelayConnectionCount = static_cast<uint32_t>(coder.DecodeInt32("mRelayConnectionCount"));
  // Kept as an optional, without value_or, so that no version stored stays distinct from an empty
  // text.
  r->mDefaultConfigVersion = coder.DecodeString("mDefaultConfigVersion");
  return r;
}
