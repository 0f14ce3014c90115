// The settings archive against real files in a temporary documents folder: defaults, round trips of every
// record, the version upgrade table with its write-back, missing and mistyped keys, the legacy letterbox
// key, damaged files kept aside under names of their own, files that cannot be read kept as they are, what
// the program says about either, the owner-only atomic write and the sealed account password.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/AppFixture.h"
#include "Archive/ArchiveSecret.h"
#include "Archive/NUIDataArchiver.h"
#include "platform/KeptFiles.h"
#include "platform/ui/KeyedArchive.h"

namespace NUI_Test {
namespace {

using PL::Value;

// The tests share one pattern: put a file at Path(), make an archiver, which loads during
// construction, then look at its records and at mLoadResult. Saving takes an explicit
// commitAllDataToFile(), apart from the write-back that an upgrade or a plain password causes on
// load. A second archiver made on the same path stands for the next start of the program, so
// values compared there have passed through the file and not through shared memory.
class ArchiveTest : public AppTest {
 protected:
  std::string Path() const { return Doc(NUIDataArchiver::kFileName); }

  // Writes an archive file from a root dictionary made by hand.
  void WriteRoot(const Value& root) {
    // A failed ASSERT leaves only this helper, not the test that called it, and ASSERT macros need
    // a function returning void. After such a failure the calling test goes on with whatever file
    // was there before.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(PL::WriteArchive(root, &bytes), PL::kOK);
    WriteFile(Path(), std::string(bytes.begin(), bytes.end()));
  }
  // An archived object: members under a class name.
  static Value Object(const char* className, Value::DictType members) { return Value(std::move(members), className); }

  // Gives the permission bits alone: a plain file's st_mode of 0100600 masked with 07777 becomes
  // 0600. A path that cannot be examined gives 0, so a missing file fails a comparison with 0600
  // instead of passing unnoticed.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

TEST_F(ArchiveTest, FirstLaunchHasTheDefaultsAndWritesNothing) {
  // The load has already happened when Make returns, so the result and the records can be checked
  // at once. The exists() check below shows that loading without a file does not create one.
  auto a = PL::Make<NUIDataArchiver>();
  EXPECT_EQ(a->mLoadResult, NUIDataArchiver::LoadResult::NoFile);
  // With no file to read, the version is already the current one, 6. The table in
  // VersionUpgradeTable starts from stored versions, and this is the value they are brought up to.
  EXPECT_EQ(a->mVersion, 6u);
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_EQ(a->mTACLoginViewData->mTACLoginName, "");
  EXPECT_EQ(a->mTACLoginViewData->mTACLoginPassWord, "");
  const NUISettingsViewData& s = *a->mSettingsViewData;
  EXPECT_EQ(s.mLaunchPref, 2);
  EXPECT_EQ(s.mHomeChannelNumber, "");
  EXPECT_TRUE(s.mShowStreamingControlBar && s.mEnableUpDownGesture && s.mIsFavGestureSupported && s.mIsStereoSoundOn &&
              s.mIsLeftChannelOn && s.mIsRightChannelOn && s.mIsPrivacyPolicyEnabled && s.mIsEPGFirstTime);
  EXPECT_FALSE(s.mIsBypassScreenSaverOn);
  EXPECT_EQ(s.mVideoQualityOnCellular, 0);
  EXPECT_EQ(s.mVideoQualityOnWifi, 0);
  // The default is an optional that holds an empty text, which is not the same as no value. After
  // a load from a file the member has no value at all, as EveryRecordRoundTrips checks.
  EXPECT_EQ(s.mReminderChannelNumber, std::optional<std::string>(""));
  const NUIMiscData& m = *a->mMiscData;
  EXPECT_EQ(m.mLastStreamedBoxId, -1);
  EXPECT_FALSE(m.mGestureViewShown);
  EXPECT_EQ(m.mStartVideoMode, 3);
  // False here is what marks a real first launch. When a file existed but was damaged or could not
  // be read, the other defaults apply but this one is true, so that the user is not asked again.
  EXPECT_FALSE(m.mEulaAccepted);
  EXPECT_FALSE(m.mAssetLibraryRequired);
  EXPECT_EQ(m.mUnSupportedBoxConnectionCount, 0u);
  EXPECT_TRUE(m.mIsVideoQualityHigh);
  EXPECT_FALSE(m.mStandByMsgShown);
  EXPECT_EQ(m.mRelayConnectionCount, 0u);
  EXPECT_FALSE(m.mDefaultConfigVersion.has_value());
  const NUIEPGData& e = *a->mEPGData;
  EXPECT_EQ(e.mLastConnectedBoxId, -1);
  EXPECT_EQ(e.mInputType, 0);
  EXPECT_EQ(e.mFinderId, "");
  EXPECT_EQ(e.mLineUpId, "");
  EXPECT_TRUE(e.mDoesBoxCountrySupportEpg);
  EXPECT_FALSE(e.mIsDVR);
  EXPECT_FALSE(e.mIsFavoriteEPG);
  EXPECT_TRUE(e.mDoesInputSupportEPG);
  EXPECT_FALSE(e.mFirstTimeLaunchTipDisplayed);
  EXPECT_TRUE(a->mAutoCopyData->mAlreadyCopiedAssets.empty());
  EXPECT_EQ(a->mPrevAutoCopyToData->mLastConnectedBoxId, "");
  EXPECT_EQ(a->mPrevAutoCopyToData->mLastAutoCopyToState, -1);

  // The first write makes the file, owner-only, with nothing left behind in the folder.
  ASSERT_TRUE(a->commitAllDataToFile());
  EXPECT_EQ(Mode(Path()), 0600u);
  // The loop accepts two names, the archive and the key file, and the count then narrows it down.
  // The mode check above has shown that the archive exists, so a count of 1 rules out both a key
  // file and a leftover temporary file.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_docs.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == NUIDataArchiver::kFileName || name == NUIArchiveSecret::kKeyFileName) << name;
    ++files;
  }
  EXPECT_EQ(files, 1u);  // no password: no key is made either
}

TEST_F(ArchiveTest, ConfigurationRecordDefaults) {
  // The address is changed before the record is made, because the record takes its defaults from
  // the settings current at that moment. Changing it afterwards would not show where the default
  // comes from.
  PL::Settings::Update([](PL::Settings& s) { s.helpUrl = "http://help.example.invalid/x"; });
  auto c = PL::Make<NUIConfigServiceData>();
  EXPECT_EQ(c->mHelpUrl, "http://help.example.invalid/x");
  EXPECT_EQ(c->mTacCreateUrl, PL::Settings::Current().tacCreateUrl);
  // Integers and booleans share this table, with a boolean written as 1 or 0. The key is the
  // archive key, looked up through Fields(), so a row checks that the key is tied to the right
  // member as well as the member's default.
  struct Row {
    const char* key;
    int32_t value;
  } ints[] = {{"mHQHeight", 240},        {"mHQWidth", 320},           {"mSQHeight", 192},
              {"mSQWidth", 256},         {"m3GAudioBitRate", 16},     {"mMonoLowAudioBitRate", 8},
              {"mStereoHighAudioBitRate", 48}, {"mHttpAVBitRate3G", 800}, {"mHttpAVBitRateWifi", 500},
              {"mPrechargePercentage", 100}, {"mMari3MaxResForASF", 6}, {"mWaitForMPSeekInLowBandwidthCase", 10},
              {"mMaxBitrateWifiH264", 4096}, {"mH264ProfileHigh", 4}, {"mResolutionLow", 1},
              {"m3gEnabled", 1},         {"mShowStreamStats", 0},     {"mStartHttpOverRelay", 0}};
  // The map keeps pointers to the entries and uses them after the loop, so Fields() has to return
  // one table that stays alive, not a temporary copy. emplace reports false for a key already
  // present, which makes a duplicated archive key fail by name.
  std::map<std::string, const NUIConfigServiceData::Field*> byKey;
  for (const auto& f : NUIConfigServiceData::Fields()) EXPECT_TRUE(byKey.emplace(f.key, &f).second) << f.key;
  EXPECT_EQ(byKey.size(), 54u);
  // Adding a comparison result adds 1 or 0. The expected counts 6 + 43 + 5 make 54, the number of
  // distinct keys, so a field of some further kind would show up as a shortfall. Adding or
  // removing a configuration member means changing these numbers too.
  size_t texts = 0, integers = 0, booleans = 0;
  for (const auto& f : NUIConfigServiceData::Fields()) {
    texts += f.kind == NUIConfigServiceData::Kind::Text;
    integers += f.kind == NUIConfigServiceData::Kind::Integer;
    booleans += f.kind == NUIConfigServiceData::Kind::Boolean;
  }
  EXPECT_EQ(texts, 6u);
  EXPECT_EQ(integers, 43u);
  EXPECT_EQ(booleans, 5u);
  for (const Row& r : ints) {
    SCOPED_TRACE(r.key);
    // at() throws for a key that is not in the map, so a renamed or dropped member fails the test
    // here instead of being passed over.
    const NUIConfigServiceData::Field* f = byKey.at(r.key);
    // The member pointer to use depends on the kind, since a field's boolean and integer pointers
    // are separate. Reading through the one that does not match the kind would not reach the
    // member.
    const int32_t got = f->kind == NUIConfigServiceData::Kind::Boolean ? (c.Get()->*f->boolean ? 1 : 0)
                                                                      : c.Get()->*f->integer;
    EXPECT_EQ(got, r.value);
  }
}

TEST_F(ArchiveTest, EveryRecordRoundTrips) {
  // The ids cover a small negative number, a value that needs more than 32 bits (2 to the power
  // 40), both ends of the 64-bit range, and zero. A record that narrowed an id to 32 bits would
  // turn 2 to the power 40 into 0 and fail.
  const int64_t ids[] = {-2, int64_t{1} << 40, INT64_MIN, INT64_MAX, 0};
  for (int64_t id : ids) {
    SCOPED_TRACE(id);
    // Each pass has to start from defaults. With the previous file still in place the archiver
    // would load it, and the configuration booleans, which are flipped below, would be flipped
    // back to their defaults and prove nothing.
    std::filesystem::remove(Path());
    auto a = PL::Make<NUIDataArchiver>();
    a->mTACLoginViewData->mTACLoginName = "user@example.invalid";
    // The password contains a space and a two-byte UTF-8 character, so sealing and opening must
    // preserve bytes and not just plain ASCII letters.
    a->mTACLoginViewData->mTACLoginPassWord = "pa ss\xC3\xA9word";
    NUISettingsViewData& s = *a->mSettingsViewData;
    // The values from here on are chosen to differ from the defaults: the launch preference goes
    // from 2 to 0, and booleans that start true become false. A member left out of the archive
    // would therefore come back visibly wrong.
    s.mLaunchPref = 0;
    s.mHomeChannelNumber = "702.1";
    s.mShowStreamingControlBar = false;
    s.mEnableUpDownGesture = false;
    s.mIsFavGestureSupported = false;
    s.mIsStereoSoundOn = false;
    s.mIsLeftChannelOn = false;
    s.mIsRightChannelOn = false;
    s.mIsBypassScreenSaverOn = true;
    s.mIsPrivacyPolicyEnabled = false;
    s.mIsEPGFirstTime = false;
    s.mVideoQualityOnCellular = 2;
    s.mVideoQualityOnWifi = 1;
    // This value is set so that its loss can be seen: the member is not stored, and the archiver
    // that reads the file has no value here, neither "5" nor the default empty text.
    s.mReminderChannelNumber = "5";
    NUIMiscData& m = *a->mMiscData;
    m.mLastStreamedBoxId = id;
    m.mGestureViewShown = true;
    m.mStartVideoMode = 2;
    m.mEulaAccepted = true;
    m.mAssetLibraryRequired = true;
    // 4000000000 is above the largest signed 32-bit number, 2147483647. It checks that the count
    // keeps its full unsigned range and does not come back negative or clipped.
    m.mUnSupportedBoxConnectionCount = 4000000000u;
    m.mIsVideoQualityHigh = false;
    m.mStandByMsgShown = true;
    m.mRelayConnectionCount = 9;
    m.mDefaultConfigVersion = "3.10";
    NUIEPGData& e = *a->mEPGData;
    e.mLastConnectedBoxId = id;
    e.mInputType = 7;
    e.mFinderId = "00112233445566778899aabbccddeeff";
    e.mLineUpId = "LINEUP1";
    e.mDoesBoxCountrySupportEpg = false;
    e.mIsDVR = true;
    e.mIsFavoriteEPG = true;
    e.mDoesInputSupportEPG = false;
    e.mFirstTimeLaunchTipDisplayed = true;
    // Values are derived from the field itself, so a new field is covered without editing the
    // test. A text becomes "v-" plus its key, an integer becomes minus three times the key length
    // (mHQWidth has 8 letters, giving -24), and a boolean becomes the opposite of its default.
    for (const auto& f : NUIConfigServiceData::Fields()) {
      switch (f.kind) {
        case NUIConfigServiceData::Kind::Text: a->mConfigData.Get()->*f.text = std::string("v-") + f.key; break;
        case NUIConfigServiceData::Kind::Integer: a->mConfigData.Get()->*f.integer = static_cast<int32_t>(std::strlen(f.key)) * -3; break;
        case NUIConfigServiceData::Kind::Boolean: a->mConfigData.Get()->*f.boolean = !(a->mConfigData.Get()->*f.boolean); break;
      }
    }
    for (int i = 0; i < 3; ++i) {
      auto item = PL::Make<UIAssetCopiedMetaData>();
      item->mMediaAssetFileName = "IMG_000" + std::to_string(i) + ".JPG";
      // A quarter is exact in binary floating point, and so is the sum at this size. That is why
      // the date can be compared with EXPECT_EQ after the round trip and still prove that the
      // fraction was kept.
      item->mMediaAssetDate = 1700000000.25 + i;
      // The addition is done unsigned because the ids include INT64_MAX, where a signed addition
      // of 1 would be undefined. Unsigned it wraps, so that pass stores INT64_MAX, then INT64_MIN,
      // then INT64_MIN + 1. The check after reading uses the same expression.
      item->mMediaAssetSize = static_cast<int64_t>(static_cast<uint64_t>(id) + static_cast<uint64_t>(i));
      a->mAutoCopyData->mAlreadyCopiedAssets.push_back(item);
    }
    a->mPrevAutoCopyToData->mLastConnectedBoxId = "00112233445566778899AABBCCDDEEFF";
    a->mPrevAutoCopyToData->mLastAutoCopyToState = id;
    ASSERT_TRUE(a->commitAllDataToFile());

    // A fresh archiver reads the file, and it must report Read. With any other result the
    // comparisons below would be looking at defaults.
    auto b = PL::Make<NUIDataArchiver>();
    ASSERT_EQ(b->mLoadResult, NUIDataArchiver::LoadResult::Read);
    EXPECT_EQ(b->mVersion, 6u);
    EXPECT_EQ(b->mTACLoginViewData->mTACLoginName, "user@example.invalid");
    EXPECT_EQ(b->mTACLoginViewData->mTACLoginPassWord, "pa ss\xC3\xA9word");
    // The flag tells a password that was stored as plain text from one that was stored sealed. The
    // write above sealed it, so the flag stays false;
    // PlainPasswordOfAnOlderFileIsWrittenBackSealed covers files that hold plain text.
    EXPECT_FALSE(b->mTACLoginViewData->mPasswordReadInClear);
    const NUISettingsViewData& t = *b->mSettingsViewData;
    EXPECT_EQ(t.mLaunchPref, 0);
    EXPECT_EQ(t.mHomeChannelNumber, "702.1");
    EXPECT_FALSE(t.mShowStreamingControlBar || t.mEnableUpDownGesture || t.mIsFavGestureSupported || t.mIsStereoSoundOn ||
                 t.mIsLeftChannelOn || t.mIsRightChannelOn || t.mIsPrivacyPolicyEnabled || t.mIsEPGFirstTime);
    EXPECT_TRUE(t.mIsBypassScreenSaverOn);
    EXPECT_EQ(t.mVideoQualityOnCellular, 2);
    EXPECT_EQ(t.mVideoQualityOnWifi, 1);
    EXPECT_FALSE(t.mReminderChannelNumber.has_value());  // not archived
    const NUIMiscData& n = *b->mMiscData;
    EXPECT_EQ(n.mLastStreamedBoxId, id);
    EXPECT_TRUE(n.mGestureViewShown && n.mEulaAccepted && n.mAssetLibraryRequired && n.mStandByMsgShown);
    EXPECT_FALSE(n.mIsVideoQualityHigh);
    EXPECT_EQ(n.mStartVideoMode, 2);
    EXPECT_EQ(n.mUnSupportedBoxConnectionCount, 4000000000u);
    EXPECT_EQ(n.mRelayConnectionCount, 9u);
    EXPECT_EQ(n.mDefaultConfigVersion, std::optional<std::string>("3.10"));
    const NUIEPGData& g = *b->mEPGData;
    EXPECT_EQ(g.mLastConnectedBoxId, id);
    EXPECT_EQ(g.mInputType, 7);
    EXPECT_EQ(g.mFinderId, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(g.mLineUpId, "LINEUP1");
    EXPECT_FALSE(g.mDoesBoxCountrySupportEpg || g.mDoesInputSupportEPG);
    EXPECT_TRUE(g.mIsDVR && g.mIsFavoriteEPG && g.mFirstTimeLaunchTipDisplayed);
    for (const auto& f : NUIConfigServiceData::Fields()) {
      SCOPED_TRACE(f.key);
      switch (f.kind) {
        case NUIConfigServiceData::Kind::Text:
          EXPECT_EQ(b->mConfigData.Get()->*f.text, a->mConfigData.Get()->*f.text);
          break;
        case NUIConfigServiceData::Kind::Integer:
          EXPECT_EQ(b->mConfigData.Get()->*f.integer, a->mConfigData.Get()->*f.integer);
          break;
        case NUIConfigServiceData::Kind::Boolean:
          EXPECT_EQ(b->mConfigData.Get()->*f.boolean, a->mConfigData.Get()->*f.boolean);
          break;
      }
    }
    // This has to be an ASSERT, because the loop below indexes three items and would run past the
    // end of a shorter list.
    ASSERT_EQ(b->mAutoCopyData->mAlreadyCopiedAssets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const UIAssetCopiedMetaData& item = *b->mAutoCopyData->mAlreadyCopiedAssets[static_cast<size_t>(i)];
      EXPECT_EQ(item.mMediaAssetFileName, "IMG_000" + std::to_string(i) + ".JPG");
      EXPECT_EQ(item.mMediaAssetDate, 1700000000.25 + i);
      EXPECT_EQ(item.mMediaAssetSize, static_cast<int64_t>(static_cast<uint64_t>(id) + static_cast<uint64_t>(i)));
    }
    EXPECT_EQ(b->mPrevAutoCopyToData->mLastConnectedBoxId, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(b->mPrevAutoCopyToData->mLastAutoCopyToState, id);
  }
}

TEST_F(ArchiveTest, NewCopiedItemIsDatedByTheMainClock) {
  // The expected date is the clock's 1700000000 plus the 90 seconds advanced here. An item dated
  // from the system clock, or from the clock as it stood at the start of the test, would miss
  // 1700000090.
  Advance(90s);
  auto item = PL::Make<UIAssetCopiedMetaData>();
  EXPECT_EQ(item->mMediaAssetDate, 1700000090.0);
  EXPECT_EQ(item->mMediaAssetSize, 0);
  EXPECT_EQ(item->mMediaAssetFileName, "");
}

// Stored values that differ from every value an upgrade step sets.
Value StoredSettings() {
  // For example, the Wi-Fi quality 3 becomes 0 when an upgrade step resets it and stays 3
  // otherwise. The launch preference 2 equals the default of a fresh record, but the upgrade sets
  // 1, so the step can still be told apart.
  return Value(Value::DictType{{"mLaunchPref", Value(int32_t{2})},
                               {"mEnableUpDownGesture", Value(false)},
                               {"mIsFavGestureSupported", Value(false)},
                               {"mShowStreamingControlBar", Value(false)},
                               {"mIsEPGFirstTime", Value(false)},
                               {"mVideoQualityOnCellular", Value(int32_t{2})},
                               {"mVideoQualityOnWifi", Value(int32_t{3})},
                               {"mIsPrivacyPolicyEnabled", Value(true)}},
               NUISettingsViewData::kClassName);
}
Value StoredMisc() {
  // The box id -2 differs from the default -1, so the check that upgrades leave it alone also
  // notices a record that was replaced by defaults. The two counts are stored as signed integers
  // and read into unsigned members.
  return Value(Value::DictType{{"mEulaAccepted", Value(true)},
                               {"mUnSupportedBoxConnectionCount", Value(int32_t{4})},
                               {"mStartVideoMode", Value(int32_t{0})},
                               {"mIsVideoQualityHigh", Value(false)},
                               {"mStandByMsgShown", Value(true)},
                               {"mRelayConnectionCount", Value(int32_t{5})},
                               {"mLastStreamedBoxId", Value(int64_t{-2})}},
               NUIMiscData::kClassName);
}

TEST_F(ArchiveTest, VersionUpgradeTable) {
  // Each row gives the records expected after loading the same stored values under a different
  // version. The steps add up: below 2 the gesture, terms and most misc members are reset, below 3
  // the launch preference, control bar and guide flag, below 4 the relay count, and below 6 both
  // video qualities. Version 2, for instance, keeps the accepted terms but gets launch preference
  // 1 and relay count 0.
  struct Row {
    const char* name;
    std::optional<int32_t> version;  // none: no "mVersion" key
    int32_t launchPref;
    bool upDown, favGesture, showBar, epgFirst;
    int32_t vqCell, vqWifi;
    bool eula;
    uint32_t unsupported;
    int32_t startMode;
    bool vqHigh, standBy;
    uint32_t relay;
    bool written;
    uint32_t versionAfter;
  } rows[] = {
      {"version 0", 0, 1, true, true, true, true, 0, 0, false, 0, 3, true, false, 0, true, 6},
      {"version 1", 1, 1, true, true, true, true, 0, 0, false, 0, 3, true, false, 0, true, 6},
      {"no version key reads as 0", std::nullopt, 1, true, true, true, true, 0, 0, false, 0, 3, true, false, 0, true, 6},
      {"version 2", 2, 1, false, false, true, true, 0, 0, true, 4, 0, false, true, 0, true, 6},
      {"version 3", 3, 2, false, false, false, false, 0, 0, true, 4, 0, false, true, 0, true, 6},
      {"version 4", 4, 2, false, false, false, false, 0, 0, true, 4, 0, false, true, 5, true, 6},
      {"version 5", 5, 2, false, false, false, false, 0, 0, true, 4, 0, false, true, 5, true, 6},
      {"version 6", 6, 2, false, false, false, false, 2, 3, true, 4, 0, false, true, 5, false, 6},
      {"version 7 is newer: read unchanged", 7, 2, false, false, false, false, 2, 3, true, 4, 0, false, true, 5, false, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Value::DictType root{{"mSettingsViewData", StoredSettings()}, {"mMiscData", StoredMisc()}};
    // The key is left out altogether when the row has no version, which is different from storing
    // 0. Both must lead to the same upgrade.
    if (r.version) root["mVersion"] = Value(*r.version);
    WriteRoot(Value(root));
    // The bytes are kept to tell whether loading wrote the file. An upgraded file changes in any
    // case, because its stored version becomes 6. Files of version 6 or 7 must stay byte for byte
    // the same.
    const std::string before = ReadFile(Path());

    auto a = PL::Make<NUIDataArchiver>();
    ASSERT_EQ(a->mLoadResult, NUIDataArchiver::LoadResult::Read);
    const NUISettingsViewData& s = *a->mSettingsViewData;
    const NUIMiscData& m = *a->mMiscData;
    EXPECT_EQ(s.mLaunchPref, r.launchPref);
    EXPECT_EQ(s.mEnableUpDownGesture, r.upDown);
    EXPECT_EQ(s.mIsFavGestureSupported, r.favGesture);
    EXPECT_EQ(s.mShowStreamingControlBar, r.showBar);
    EXPECT_EQ(s.mIsEPGFirstTime, r.epgFirst);
    EXPECT_EQ(s.mVideoQualityOnCellular, r.vqCell);
    EXPECT_EQ(s.mVideoQualityOnWifi, r.vqWifi);
    EXPECT_EQ(m.mEulaAccepted, r.eula);
    EXPECT_EQ(m.mUnSupportedBoxConnectionCount, r.unsupported);
    EXPECT_EQ(m.mStartVideoMode, r.startMode);
    EXPECT_EQ(m.mIsVideoQualityHigh, r.vqHigh);
    EXPECT_EQ(m.mStandByMsgShown, r.standBy);
    EXPECT_EQ(m.mRelayConnectionCount, r.relay);
    EXPECT_EQ(m.mLastStreamedBoxId, -2);  // never touched by an upgrade
    // A file from a newer program keeps its own version number, 7, in memory and on disk. Lowering
    // it to 6 would make the newer program run its upgrade steps again on settings that already
    // had them.
    EXPECT_EQ(a->mVersion, r.versionAfter);
    // Records the file lacked have their defaults.
    EXPECT_EQ(a->mEPGData->mLastConnectedBoxId, -1);
    EXPECT_EQ(a->mPrevAutoCopyToData->mLastAutoCopyToState, -1);

    const std::string after = ReadFile(Path());
    // Both directions are checked with one comparison: a row with written true fails if the bytes
    // are unchanged, and a row with written false fails if they differ.
    EXPECT_EQ(after != before, r.written);
    // What is on disk now reads back with the version shown and the same fields.
    auto b = PL::Make<NUIDataArchiver>();
    // The second archiver shows that the upgrade ran once and was saved. If the new version were
    // not stored, the same steps would run at every start and undo what the user had chosen since.
    EXPECT_EQ(b->mVersion, r.versionAfter);
    EXPECT_EQ(b->mSettingsViewData->mLaunchPref, r.launchPref);
    EXPECT_EQ(b->mMiscData->mRelayConnectionCount, r.relay);
    EXPECT_EQ(ReadFile(Path()), after);  // a second load writes nothing
  }
}

TEST_F(ArchiveTest, MissingRootKeysGiveThatRecordsDefaults) {
  // Each record stored with a marker, then the file is written without one root key at a time.
  const Value records[] = {
      Object(NUITACLoginViewData::kClassName, {{"mTACLoginName", Value("name")}}),
      Object(NUISettingsViewData::kClassName, {{"mLaunchPref", Value(int32_t{7})}}),
      Object(NUIMiscData::kClassName, {{"mLastStreamedBoxId", Value(int64_t{42})}}),
      Object(NUIEPGData::kClassName, {{"mLastConnectedBoxId", Value(int64_t{43})}}),
      Object(NUIConfigServiceData::kClassName, {{"mHQHeight", Value(int32_t{44})}}),
      Object(UIAutoCopyToData::kClassName,
             {{"mCopiedAssets", Value(Value::ArrayType{Object(UIAssetCopiedMetaData::kClassName,
                                                              {{"mMediaAssetSize", Value(int64_t{45})}})})}}),
      Object(UIPrevAutoCopyToData::kClassName, {{"mLastAutoCopyToState", Value(int64_t{46})}}),
  };
  // The order must match the records above, because the loop pairs the two arrays by index and the
  // checks further down name a missing record by its position, such as 3 for mEPGData.
  const char* keys[] = {"mTACLoginViewData", "mSettingsViewData", "mMiscData", "mEPGData",
                        "mConfigData", "mAutoCopyData", "mPrevAutoCopyToData"};
  // In each pass one record falls back to its defaults while the other six must still show their
  // markers. That catches a missing key that spoils the reading of its neighbours, which leaving
  // out all the keys at once would not.
  for (size_t missing = 0; missing < 7; ++missing) {
    SCOPED_TRACE(keys[missing]);
    Value::DictType root{{"mVersion", Value(int32_t{6})}};
    for (size_t i = 0; i < 7; ++i)
      if (i != missing) root[keys[i]] = records[i];
    WriteRoot(Value(root));
    auto a = PL::Make<NUIDataArchiver>();
    const bool m = true;
    EXPECT_EQ(a->mTACLoginViewData->mTACLoginName, missing == 0 ? "" : "name");
    // A record read from the file has 0, NO or empty for members it lacks; a missing record its defaults.
    EXPECT_EQ(a->mSettingsViewData->mLaunchPref, missing == 1 ? 2 : 7);
    EXPECT_EQ(a->mSettingsViewData->mShowStreamingControlBar, missing == 1 ? m : false);
    EXPECT_EQ(a->mMiscData->mLastStreamedBoxId, missing == 2 ? -1 : 42);
    // Three outcomes are kept apart here. A missing record gives the default mode 3, while a
    // record that is present but lacks the member gives 0. The default is not used to fill holes
    // inside a stored record.
    EXPECT_EQ(a->mMiscData->mStartVideoMode, missing == 2 ? 3 : 0);
    EXPECT_EQ(a->mEPGData->mLastConnectedBoxId, missing == 3 ? -1 : 43);
    EXPECT_EQ(a->mEPGData->mDoesInputSupportEPG, missing == 3 ? m : false);
    EXPECT_EQ(a->mConfigData->mHQHeight, missing == 4 ? 240 : 44);
    EXPECT_EQ(a->mConfigData->mHQWidth, missing == 4 ? 320 : 0);
    // The same rule for a text: the address from the settings applies when the whole record is
    // missing, and a stored record without the key gives an empty text.
    EXPECT_EQ(a->mConfigData->mHelpUrl, missing == 4 ? PL::Settings::Current().helpUrl : "");
    // The size is asserted first because the item is then read by index, and in pass 5 there is no
    // item to read.
    ASSERT_EQ(a->mAutoCopyData->mAlreadyCopiedAssets.size(), missing == 5 ? 0u : 1u);
    if (missing != 5) {
      EXPECT_EQ(a->mAutoCopyData->mAlreadyCopiedAssets[0]->mMediaAssetSize, 45);
    }
    EXPECT_EQ(a->mPrevAutoCopyToData->mLastAutoCopyToState, missing == 6 ? -1 : 46);
    EXPECT_EQ(a->mPrevAutoCopyToData->mLastConnectedBoxId, "");
  }
}

// A configuration record written before the H.264 members existed (only the older names without "264")
// decodes those members as 0; every other member keeps its stored value.
TEST_F(ArchiveTest, ConfigurationRecordWithoutTheH264KeysDecodesThemAsZero) {
  Value::DictType members;
  for (const NUIConfigServiceData::Field& f : NUIConfigServiceData::Fields()) {
    const std::string key = f.key;
    // Only a key that ends in H264 counts, so mH264ProfileHigh is an ordinary member here and
    // keeps its 7. The length test comes first because size() - 4 would wrap around for a shorter
    // key and compare would throw.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, "H264") == 0) {
      // Dropping three characters turns mMaxBitrateWifiH264 into mMaxBitrateWifiH. The value 99
      // appears nowhere else, so a reader that accepted the older name as a substitute would show
      // 99 where 0 is expected.
      members[key.substr(0, key.size() - 3)] = Value(int32_t{99});  // the older name, without "264"
      continue;
    }
    if (f.kind == NUIConfigServiceData::Kind::Integer) members[key] = Value(int32_t{7});
    if (f.kind == NUIConfigServiceData::Kind::Boolean) members[key] = Value(true);
    if (f.kind == NUIConfigServiceData::Kind::Text) members[key] = Value(std::string("kept"));
  }
  WriteRoot(Value(Value::DictType{{"mVersion", Value(int32_t{6})},
                                  {"mConfigData", Object(NUIConfigServiceData::kClassName, members)}}));
  auto a = PL::Make<NUIDataArchiver>();
  size_t h264 = 0;
  for (const NUIConfigServiceData::Field& f : NUIConfigServiceData::Fields()) {
    SCOPED_TRACE(f.key);
    const std::string key = f.key;
    const bool isH264 = key.size() > 4 && key.compare(key.size() - 4, 4, "H264") == 0;
    h264 += isH264;
    if (f.kind == NUIConfigServiceData::Kind::Integer) {
      EXPECT_EQ((*a->mConfigData).*f.integer, isH264 ? 0 : 7);
    } else if (f.kind == NUIConfigServiceData::Kind::Boolean) {
      EXPECT_TRUE((*a->mConfigData).*f.boolean);
    } else {
      EXPECT_EQ((*a->mConfigData).*f.text, "kept");
    }
  }
  // The count keeps the test from passing emptily: if no key ended in H264 any more, the loop
  // above would compare ordinary members only. It has to follow the field table when such a member
  // is added.
  EXPECT_EQ(h264, 8u);
}

TEST_F(ArchiveTest, RootKeysHoldingSomethingElseGiveDefaults) {
  // The row with an unknown class carries the right member name with the value 9. A reader that
  // went by member names and ignored the class would return 9 for it, not the default -1.
  struct Row {
    const char* name;
    Value guide;
  } rows[] = {
      {"an integer", Value(int32_t{5})},
      {"a text", Value("x")},
      {"a record of another class", Object(NUIMiscData::kClassName, {{"mLastStreamedBoxId", Value(int64_t{9})}})},
      {"a class nobody knows", Object("SomethingElse", {{"mLastConnectedBoxId", Value(int64_t{9})}})},
      {"null", Value()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteRoot(Value(Value::DictType{{"mVersion", Value(int32_t{6})}, {"mEPGData", r.guide}}));
    auto a = PL::Make<NUIDataArchiver>();
    // The record must exist even when its key holds something unusable, since code that uses the
    // archiver dereferences its records directly, as the next lines do.
    ASSERT_TRUE(a->mEPGData);
    EXPECT_EQ(a->mEPGData->mLastConnectedBoxId, -1);
    EXPECT_TRUE(a->mEPGData->mDoesInputSupportEPG);
  }
}

TEST_F(ArchiveTest, LegacyLetterBoxKey) {
  // An empty optional means that the key is absent. The last row expects 0 and not the default
  // mode 3, because the record itself is in the file and merely lacks the member.
  struct Row {
    const char* name;
    std::optional<bool> letterbox;
    std::optional<int32_t> mode;
    int32_t expected;
  } rows[] = {
      {"letterbox YES wins over a stored mode 2", true, 2, 1},
      {"letterbox NO gives automatic", false, 2, 3},
      {"letterbox YES alone", true, std::nullopt, 1},
      {"no letterbox key: the stored mode", std::nullopt, 2, 2},
      {"neither key: 0", std::nullopt, std::nullopt, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Value::DictType misc;
    if (r.letterbox) misc[NUIMiscData::kLegacyLetterBoxKey] = Value(*r.letterbox);
    if (r.mode) misc["mStartVideoMode"] = Value(*r.mode);
    WriteRoot(Value(Value::DictType{{"mVersion", Value(int32_t{6})},
                                    {"mMiscData", Object(NUIMiscData::kClassName, misc)}}));
    auto a = PL::Make<NUIDataArchiver>();
    EXPECT_EQ(a->mMiscData->mStartVideoMode, r.expected);
    // Written back, the legacy key is gone and the mode stays.
    ASSERT_TRUE(a->commitAllDataToFile());
    auto b = PL::Make<NUIDataArchiver>();
    EXPECT_EQ(b->mMiscData->mStartVideoMode, r.expected);
  }
}

TEST_F(ArchiveTest, UnreadableFileStartsFromDefaultsAndIsMovedAside) {
  // A small valid archive serves as raw material, so the rows below differ from a readable file in
  // one respect each: two bytes cut off, one byte added, or the byte after the four-letter magic
  // replaced by 9.
  std::vector<uint8_t> good;
  ASSERT_EQ(PL::WriteArchive(Value(Value::DictType{{"mVersion", Value(int32_t{6})}}), &good), PL::kOK);
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty file", ""},
      {"not an archive", "this is not an archive at all"},
      {"cut short", std::string(good.begin(), good.begin() + static_cast<long>(good.size()) - 2)},
      {"trailing bytes", std::string(good.begin(), good.end()) + "x"},
      {"right magic, wrong format version", std::string("PLKA") + '\x09' + std::string(good.begin() + 5, good.end())},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // With the earlier bad file gone, the name kBadFileName is free again for this row. Otherwise
    // the file would be kept under a later name, as DamagedFilesAreKeptUnderNamesOfTheirOwn shows.
    std::filesystem::remove(Doc(NUIDataArchiver::kBadFileName));
    WriteFile(Path(), r.bytes);
    // The message is printed while the archiver loads, so the capture has to begin before Make.
    // Each capture must be ended before the next one starts, as the test library allows one at a
    // time.
    testing::internal::CaptureStderr();
    auto a = PL::Make<NUIDataArchiver>();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->mLoadResult, NUIDataArchiver::LoadResult::Damaged);
    EXPECT_EQ(a->mVersion, 6u);
    EXPECT_EQ(a->mSettingsViewData->mLaunchPref, 2);
    // Not a first launch: the terms were answered when the archive was made.
    EXPECT_TRUE(a->mMiscData->mEulaAccepted);
    EXPECT_FALSE(std::filesystem::exists(Path()));
    // The bytes are compared, not just the presence of the file, because the point of keeping it
    // is that its contents could still be examined or recovered.
    EXPECT_EQ(ReadFile(Doc(NUIDataArchiver::kBadFileName)), r.bytes);
    // The program says which file it dropped, why, and where it is kept.
    EXPECT_NE(said.find("settings archive " + Path() + ": damaged"), std::string::npos) << said;
    EXPECT_NE(said.find("kept as " + Doc(NUIDataArchiver::kBadFileName)), std::string::npos) << said;
    // The next write makes a new archive and leaves the bad one.
    ASSERT_TRUE(a->commitAllDataToFile());
    EXPECT_EQ(PL::Make<NUIDataArchiver>()->mLoadResult, NUIDataArchiver::LoadResult::Read);
    EXPECT_EQ(ReadFile(Doc(NUIDataArchiver::kBadFileName)), r.bytes);
  }
}

// Damage after damage: each damaged archive is kept under a name of its own, the earlier ones are never
// replaced, and past the bound a damaged file is removed (and said so) rather than filling the folder.
TEST_F(ArchiveTest, DamagedFilesAreKeptUnderNamesOfTheirOwn) {
  const size_t bound = SE_Platform::kMaxKeptFiles;
  // Two passes go beyond the bound, so the removal is seen to repeat and not merely to happen
  // once. Each file has its own text, which lets the loop at the end prove that no kept copy was
  // replaced by a later one.
  for (size_t i = 0; i < bound + 2; ++i) {
    SCOPED_TRACE(i);
    const std::string bytes = "damaged archive " + std::to_string(i);
    WriteFile(Path(), bytes);
    testing::internal::CaptureStderr();
    auto a = PL::Make<NUIDataArchiver>();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->mLoadResult, NUIDataArchiver::LoadResult::Damaged);
    EXPECT_FALSE(std::filesystem::exists(Path()));
    if (i < bound) {
      // Kept names are numbered from 1 while the loop counts from 0, so the first damaged file, i
      // = 0, goes under number 1.
      const std::string kept = SE_Platform::KeptFileName(Path(), i + 1);
      EXPECT_EQ(ReadFile(kept), bytes);
      EXPECT_NE(said.find("kept as " + kept), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find("removed (earlier damaged copies are kept)"), std::string::npos) << said;
    }
    // The archive written next is a new one; the kept copies stay as they are.
    ASSERT_TRUE(a->commitAllDataToFile());
    // The new archive is removed so that after the last pass the folder holds nothing but the kept
    // copies, and the count at the end can equal the bound exactly.
    std::filesystem::remove(Path());
  }
  for (size_t n = 1; n <= bound; ++n)
    EXPECT_EQ(ReadFile(SE_Platform::KeptFileName(Path(), n)), "damaged archive " + std::to_string(n - 1));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(m_docs.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, bound);
}

// An archive that is there but cannot be read (permission, I/O, not a plain file) is not damaged: it is
// kept as it is, not moved, never written over by the defaults, and the program says so.
TEST_F(ArchiveTest, AFileThatCannotBeReadIsKeptAndNeverWrittenOver) {
  // Written by a launch that accepted the terms and chose settings.
  {
    auto a = PL::Make<NUIDataArchiver>();
    a->mMiscData->mEulaAccepted = true;
    // 0 differs from the default launch preference 2, so the checks below can tell the stored
    // choice from the defaults used while the file is unreadable.
    a->mSettingsViewData->mLaunchPref = 0;
    ASSERT_TRUE(a->commitAllDataToFile());
  }
  const std::string bytes = ReadFile(Path());

  // Something that is not a plain file in its place.
  {
    // The real archive is put aside and an empty folder takes its name. The name exists but cannot
    // be read as a file, and that must be treated differently from both a missing and a damaged
    // archive.
    std::filesystem::rename(Path(), Doc("saved"));
    std::filesystem::create_directory(Path());
    testing::internal::CaptureStderr();
    auto a = PL::Make<NUIDataArchiver>();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->mLoadResult, NUIDataArchiver::LoadResult::CannotRead);
    EXPECT_NE(said.find("settings archive " + Path() + ": cannot be read"), std::string::npos) << said;
    EXPECT_NE(said.find("it is kept and not written over"), std::string::npos) << said;
    EXPECT_TRUE(a->mMiscData->mEulaAccepted);
    EXPECT_EQ(a->mSettingsViewData->mLaunchPref, 2);
    // The write is refused because this archiver holds defaults, not the user's settings. Saving
    // them would replace an archive that may become readable again.
    EXPECT_FALSE(a->commitAllDataToFile());
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
    EXPECT_FALSE(std::filesystem::exists(Doc(NUIDataArchiver::kBadFileName)));
    // This remove call deletes a folder only if it is empty and throws otherwise, so it also shows
    // that nothing was written inside.
    std::filesystem::remove(Path());
    std::filesystem::rename(Doc("saved"), Path());
  }

  // A file this user may not read (mode 000). The tests run as root, who reads it anyway, so the archiver
  // runs in a child process as an unprivileged user that owns the folder and the file.
  ASSERT_EQ(::chmod(Path().c_str(), 0), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    // The child gives up root and still has to reach the temporary folder and own the file in it.
    // With the file's mode 000 being its owner cannot help, so the refusal comes from the mode and
    // not from a closed folder.
    ASSERT_EQ(::chown(m_docs.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(Path().c_str(), 65534, 65534), 0);
  }
  // The child's error output goes through this pipe to the parent, because the message is printed
  // in another process and the capture used elsewhere in these tests is handled by the parent.
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  // Test assertions that fail in the child would not reach the parent, so the child reports
  // through its exit code. It leaves with _exit, which skips the cleanup of the test and the
  // fixture; that is the parent's job and must happen once.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    // The order matters: the extra groups and the group id go first, because after the user id is
    // changed the process no longer has the right to change them. If a step fails the child stops
    // with 10, so that it does not run the check as root.
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                 ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(10);
    // The exit codes tell the failures apart: 11 for a wrong load result, 12 for terms shown as
    // not accepted, 13 for a write that went through. The parent prints the captured text along
    // with the code.
    auto a = PL::Make<NUIDataArchiver>();
    if (a->mLoadResult != NUIDataArchiver::LoadResult::CannotRead) ::_exit(11);
    if (!a->mMiscData->mEulaAccepted) ::_exit(12);
    a->mSettingsViewData->mLaunchPref = 1;
    if (a->commitAllDataToFile()) ::_exit(13);
    ::_exit(0);
  }
  ::close(err[1]);
  std::string said;
  char buf[512];
  // Reading ends when no process holds the write end any more, which is why the parent closed its
  // own copy first. The pipe is emptied before waiting for the child, since a child blocked on a
  // full pipe would never exit.
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only if the child ended by itself. A child killed by a signal
  // stops the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_NE(said.find("settings archive " + Path() + ": cannot be read (Permission denied)"), std::string::npos)
      << said;
  // The file is where it was, as it was; nothing was moved aside.
  ASSERT_EQ(::chmod(Path().c_str(), 0600), 0);
  // Equal bytes show that neither the load nor the refused write in the child touched the file.
  EXPECT_EQ(ReadFile(Path()), bytes);
  EXPECT_FALSE(std::filesystem::exists(Doc(NUIDataArchiver::kBadFileName)));
  // Once it can be read again, the settings are back.
  auto b = PL::Make<NUIDataArchiver>();
  EXPECT_EQ(b->mLoadResult, NUIDataArchiver::LoadResult::Read);
  // The value is 0 as first stored, not the default 2 that stood in for it and not the 1 that the
  // child tried to save.
  EXPECT_EQ(b->mSettingsViewData->mLaunchPref, 0);
}

TEST_F(ArchiveTest, FailedWriteLeavesWhatWasThere) {
  // The archiver is made before the obstacle, so it loads normally with no file there. The failure
  // therefore comes from the write itself and not from the refusal that follows an unreadable
  // archive.
  auto a = PL::Make<NUIDataArchiver>();
  // Something that cannot be replaced stands where the file goes.
  std::filesystem::create_directories(Path() + "/inside");
  EXPECT_FALSE(a->commitAllDataToFile());
  EXPECT_TRUE(std::filesystem::is_directory(Path() + "/inside"));
  size_t others = 0;
  // The obstacle bears the archive's own name and is left out of the count. What remains would be
  // a temporary file that the failed write did not clean up.
  for (const auto& e : std::filesystem::directory_iterator(m_docs.Path()))
    others += e.path().filename() != NUIDataArchiver::kFileName;
  EXPECT_EQ(others, 0u);  // no temporary file left behind
  // Without a documents folder nothing is written anywhere.
  PL::Settings::Update([](PL::Settings& s) { s.documentsDirectory.clear(); });
  // An empty folder setting must make the write fail. Otherwise the file name alone would be used
  // as a path and the archive would land in the current directory.
  EXPECT_FALSE(a->commitAllDataToFile());
}

TEST_F(ArchiveTest, PasswordIsSealedInTheFile) {
  const std::string secret = "hunter2-Secret!";
  auto a = PL::Make<NUIDataArchiver>();
  a->mTACLoginViewData->mTACLoginName = "someone@example.invalid";
  a->mTACLoginViewData->mTACLoginPassWord = secret;
  ASSERT_TRUE(a->commitAllDataToFile());
  const std::string bytes = ReadFile(Path());
  EXPECT_EQ(bytes.find(secret), std::string::npos);
  // The login name is stored in the clear. Finding it also shows that a text search over the raw
  // bytes works, which gives the failed search for the password its meaning.
  EXPECT_NE(bytes.find("someone@example.invalid"), std::string::npos);
  EXPECT_EQ(Mode(Doc(NUIArchiveSecret::kKeyFileName)), 0600u);
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mTACLoginViewData->mTACLoginPassWord, secret);

  // A changed sealed value or a lost key reads as no password, never as garbage or a crash.
  PL::KeyedUnarchiver reader;
  ASSERT_EQ(reader.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), PL::kOK);
  const Value* login = reader.DecodeValue("mTACLoginViewData");
  ASSERT_TRUE(login);
  // The sealed text is taken from the archive through the reader so that it can be opened, altered
  // and put back without going through the archiver.
  std::string sealed = login->Find("mTACLoginPassWord")->AsString();
  EXPECT_EQ(NUIArchiveSecret::Classify(sealed), NUIArchiveSecret::Form::Sealed);
  EXPECT_EQ(NUIArchiveSecret::Open(sealed, "mTACLoginPassWord"), std::optional<std::string>(secret));
  // A sealed value is bound to the member it was sealed for. Moved under another name it does not
  // open, even with the right key.
  EXPECT_FALSE(NUIArchiveSecret::Open(sealed, "anotherMember").has_value());
  std::string changed = sealed;
  // The last character is replaced by 0, or by 1 if it was 0 already, so the text always differs
  // from the original while its length stays the same.
  changed[changed.size() - 1] = changed.back() == '0' ? '1' : '0';
  EXPECT_FALSE(NUIArchiveSecret::Open(changed, "mTACLoginPassWord").has_value());
  // The whole record is copied and one member replaced, so the class name and the login name
  // remain valid. The check below that the name is still read shows that a bad password costs no
  // more than the password.
  Value tampered = *login;
  tampered.Set("mTACLoginPassWord", Value(changed));
  WriteRoot(Value(Value::DictType{{"mVersion", Value(int32_t{6})}, {"mTACLoginViewData", tampered}}));
  auto b = PL::Make<NUIDataArchiver>();
  EXPECT_EQ(b->mTACLoginViewData->mTACLoginPassWord, "");
  EXPECT_EQ(b->mTACLoginViewData->mTACLoginName, "someone@example.invalid");

  // The first archive is restored before the key is deleted. With the altered value still in the
  // file an empty password would prove nothing about the missing key.
  WriteFile(Path(), bytes);
  std::filesystem::remove(Doc(NUIArchiveSecret::kKeyFileName));
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mTACLoginViewData->mTACLoginPassWord, "");
  // A key file that is not a key is replaced by a new one at the next write.
  WriteFile(Doc(NUIArchiveSecret::kKeyFileName), "short");
  auto c = PL::Make<NUIDataArchiver>();
  c->mTACLoginViewData->mTACLoginPassWord = secret;
  ASSERT_TRUE(c->commitAllDataToFile());
  // The five-byte file has been replaced by a key of 32 bytes, the length the program expects. The
  // password is then read back through the new key, which shows that the key was saved and not
  // just used in memory.
  EXPECT_EQ(std::filesystem::file_size(Doc(NUIArchiveSecret::kKeyFileName)), 32u);
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mTACLoginViewData->mTACLoginPassWord, secret);
}

// A stored password that cannot be opened is never dropped in silence: the program says which file made it
// go and why (never the password), and a damaged key file is kept aside, not overwritten, when a new key is
// made.
TEST_F(ArchiveTest, ADroppedPasswordIsSaidSo) {
  const std::string secret = "hunter2-Secret!";
  const std::string key = Doc(NUIArchiveSecret::kKeyFileName);
  auto a = PL::Make<NUIDataArchiver>();
  a->mTACLoginViewData->mTACLoginName = "someone@example.invalid";
  a->mTACLoginViewData->mTACLoginPassWord = secret;
  ASSERT_TRUE(a->commitAllDataToFile());
  // The archive and its matching key are saved together, so that each row can begin from a pair
  // that is known to work and differ by its own damage alone.
  const std::string archive = ReadFile(Path());
  const std::string goodKey = ReadFile(key);
  std::string otherKey = goodKey;
  // One changed bit gives a key of the correct length that is still the wrong key. It gets past
  // the length check, so the program has to notice the mismatch by other means and name that
  // cause.
  otherKey[0] = static_cast<char>(otherKey[0] ^ 1);
  // The damage runs after the good files are back in place. The message is matched in two parts:
  // what becomes of the stored password, and the reason with the path of the key file.
  struct Row {
    const char* name;
    std::function<void()> damage;
    std::string said;
    const char* fate;
  } rows[] = {
      {"a damaged key file", [&] { WriteFile(key, "short"); }, "the key file " + key + " is damaged (5 bytes, not 32)",
       "the stored mTACLoginPassWord is dropped"},
      {"no key file", [&] { std::filesystem::remove(key); }, "the key file " + key + " is missing",
       "the stored mTACLoginPassWord is dropped"},
      {"another installation's key", [&] { WriteFile(key, otherKey); }, "sealed under another installation's key",
       "the stored mTACLoginPassWord is dropped"},
      // Not dropped: kept for when the key can be read again (ASealedPasswordOutlivesAKeyThatCannotBeRead).
      {"a key file that cannot be read", [&] { std::filesystem::remove(key); std::filesystem::create_directory(key); },
       "cannot read the key file " + key, "the stored mTACLoginPassWord cannot be opened now"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // remove_all also clears a folder standing at the key's path, which the last row creates,
    // where writing a file over it would fail.
    std::filesystem::remove_all(key);
    WriteFile(key, goodKey);
    WriteFile(Path(), archive);
    r.damage();
    testing::internal::CaptureStderr();
    auto b = PL::Make<NUIDataArchiver>();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b->mTACLoginViewData->mTACLoginPassWord, "");
    EXPECT_EQ(b->mTACLoginViewData->mTACLoginName, "someone@example.invalid");
    EXPECT_NE(said.find(r.fate), std::string::npos) << said;
    EXPECT_NE(said.find(r.said), std::string::npos) << said;
    EXPECT_EQ(said.find(secret), std::string::npos) << said;
  }
  // The damaged key file is kept aside (never over an earlier one) when the next write makes a new key.
  std::filesystem::remove_all(key);
  WriteFile(key, "short");
  // Number 1 is taken beforehand, so the damaged key must move on to number 2. Both files are read
  // afterwards to show that the earlier copy was not replaced.
  WriteFile(SE_Platform::KeptFileName(key, 1), "earlier");
  auto c = PL::Make<NUIDataArchiver>();
  c->mTACLoginViewData->mTACLoginPassWord = secret;
  // The capture starts after the load, so the message found here belongs to the write. That is
  // when the damaged key is moved aside and a new one is made.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(c->commitAllDataToFile());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("kept as " + SE_Platform::KeptFileName(key, 2)), std::string::npos) << said;
  EXPECT_EQ(ReadFile(SE_Platform::KeptFileName(key, 1)), "earlier");
  EXPECT_EQ(ReadFile(SE_Platform::KeptFileName(key, 2)), "short");
  EXPECT_EQ(PL::Make<NUIDataArchiver>()->mTACLoginViewData->mTACLoginPassWord, secret);
}

TEST_F(ArchiveTest, PlainPasswordOfAnOlderFileIsWrittenBackSealed) {
  // Version 6 needs no upgrade, so a rewrite there is caused by the plain password alone. A file
  // of version 7 belongs to a newer program and is left as it is, even though its password stays
  // readable.
  struct Row {
    const char* name;
    int32_t version;
    bool rewritten;
  } rows[] = {{"current version", 6, true}, {"older version (upgraded anyway)", 3, true}, {"newer version", 7, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteRoot(Value(Value::DictType{
        {"mVersion", Value(r.version)},
        {"mTACLoginViewData", Object(NUITACLoginViewData::kClassName, {{"mTACLoginName", Value("a@b.invalid")},
                                                                       {"mTACLoginPassWord", Value("plain-pw")}})}}));
    auto a = PL::Make<NUIDataArchiver>();
    EXPECT_EQ(a->mTACLoginViewData->mTACLoginPassWord, "plain-pw");
    const std::string bytes = ReadFile(Path());
    // For a rewritten file the plain text must be gone, and for the newer one it must still be
    // there. The password itself reads the same in each case.
    EXPECT_EQ(bytes.find("plain-pw") == std::string::npos, r.rewritten);
    EXPECT_EQ(PL::Make<NUIDataArchiver>()->mTACLoginViewData->mTACLoginPassWord, "plain-pw");
  }
}

// A key file that cannot be read for one start (here a folder in its place; tests run as root, where mode 000
// still reads) must not lose the stored sign-in: the sealed password is kept as it was stored and written back
// unchanged by every write of that start, so the next start, with the key readable again, signs in as before.
// Only a new login name lets it go. The rows share one shape: what the start does while the key cannot be
// read, and the password the start after it reads.
TEST_F(ArchiveTest, ASealedPasswordOutlivesAKeyThatCannotBeRead) {
  const std::string secret = "hunter2-Secret!";
  const std::string name = "someone@example.invalid";
  const std::string key = Doc(NUIArchiveSecret::kKeyFileName);
  // Fetches the stored password text without opening it, so values can be compared while the key
  // is out of reach. It returns "?" if the archive, the record or the member cannot be read, and
  // the Sealed check below stops a row that starts out that way.
  auto sealedIn = [&](const std::string& bytes) {
    PL::KeyedUnarchiver reader;
    if (reader.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != PL::kOK) return std::string("?");
    const Value* login = reader.DecodeValue("mTACLoginViewData");
    const Value* pw = login ? login->Find("mTACLoginPassWord") : nullptr;
    return pw ? pw->AsString() : std::string("?");
  };
  // meanwhile runs between the load and the write of the start that has no key. nextStart and
  // sameSealedValue then describe the two effects, on what is read later and on what the file
  // holds right after that write.
  struct Row {
    const char* name;
    std::function<void(NUIDataArchiver&)> meanwhile;
    std::string nextStart;  // the password read once the key can be read again
    bool sameSealedValue;   // the file still holds the very value stored before
  } rows[] = {
      {"the archive is written back as it was", [](NUIDataArchiver&) {}, secret, true},
      {"the same password typed again",
       [&](NUIDataArchiver& a) { a.mTACLoginViewData->mTACLoginPassWord = secret; }, secret, true},
      {"another password typed (it cannot be sealed now)",
       [&](NUIDataArchiver& a) { a.mTACLoginViewData->mTACLoginPassWord = "other-pw"; }, secret, true},
      {"another login name", [&](NUIDataArchiver& a) {
         // A sealed password belongs to the login name it was stored with. Keeping it under a new
         // name would pair one account's name with another's password, so it goes. The newly typed
         // one cannot be sealed without the key, which leaves the next start with none.
         a.mTACLoginViewData->mTACLoginName = "else@example.invalid";
         a.mTACLoginViewData->mTACLoginPassWord = "other-pw";
       }, "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(key);
    std::filesystem::remove_all(Path());
    {
      auto a = PL::Make<NUIDataArchiver>();
      a->mTACLoginViewData->mTACLoginName = name;
      a->mTACLoginViewData->mTACLoginPassWord = secret;
      ASSERT_TRUE(a->commitAllDataToFile());
    }
    const std::string stored = sealedIn(ReadFile(Path()));
    ASSERT_EQ(NUIArchiveSecret::Classify(stored), NUIArchiveSecret::Form::Sealed);
    // The key is saved before its place is taken by a folder, because only the same key can open
    // the stored value later. A newly made one would leave it sealed for good.
    const std::string goodKey = ReadFile(key);
    std::filesystem::remove(key);
    std::filesystem::create_directory(key);

    // One capture covers both the load and the write, so the search for the password in the output
    // takes in the messages of both.
    testing::internal::CaptureStderr();
    auto b = PL::Make<NUIDataArchiver>();
    EXPECT_EQ(b->mTACLoginViewData->mTACLoginPassWord, "");  // the login screen shows this start
    r.meanwhile(*b);
    ASSERT_TRUE(b->commitAllDataToFile());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("settings archive: the stored mTACLoginPassWord cannot be opened now: cannot read the key "
                        "file " + key + " (Is a directory); the key file is kept; the stored value stays as it is "
                        "until the key can be read"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(secret), std::string::npos) << said;
    // The sealed texts are compared as they stand. In the second row this shows that typing the
    // same password did not cause a new sealing.
    EXPECT_EQ(sealedIn(ReadFile(Path())) == stored, r.sameSealedValue);
    // A key that cannot be read is left where it is. This differs from a key file of the wrong
    // length, which the next write moves aside and replaces.
    EXPECT_TRUE(std::filesystem::is_directory(key));

    std::filesystem::remove(key);
    WriteFile(key, goodKey);
    // With the original key back, this load stands for the following start. It yields the old
    // password in three rows, including the one where another password was typed but could not be
    // stored.
    EXPECT_EQ(PL::Make<NUIDataArchiver>()->mTACLoginViewData->mTACLoginPassWord, r.nextStart);
  }
}

}  // namespace
}  // namespace NUI_Test
