// The analytics recorder: recording into the report counts, the usage-analytics fields and the send step, the
// usage counters with their privacy guard and the connection's fields. Main thread only.
#include "Analytics/NUIAnalyticsRecorder.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <sys/time.h>

#include "Archive/NUIDataArchiver.h"
#include "Base/Base.h"
#include "TAC/TACSession.h"
#include "ViewManager/SMText.h"
#include "platform/RunLoop.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/Reachability.h"
#include "platform/ui/Settings.h"

namespace {

// These are bits, so one field can go to several records at once: kRecordPath | kRecordConnection
// is 1 | 2 = 3.
constexpr int32_t kRecordPath = 1;
constexpr int32_t kRecordConnection = 2;
constexpr int32_t kRecordUsage = 4;
constexpr int32_t kRecordFeedback = 8;

constexpr int32_t kPropAnalyticsAllowed = 5501;
constexpr int32_t kPropAnalyticsCapture = 5502;
constexpr int32_t kPropOutcome = 5514;
constexpr int32_t kPropClientId = 5521;
constexpr int32_t kPropAppVersion = 5522;
constexpr int32_t kPropPlayerInstanceId = 5524;
constexpr int32_t kBoxPropAddress = 202;
constexpr int32_t kMemberPropId = 519;
constexpr int32_t kPropPartner = 5523;
constexpr int32_t kPropClientName = 5520;

constexpr const char* kAnalyticsClientId = "tpm-iphone";

std::string Decimal(int64_t v) { return std::to_string(v); }

}  // namespace

// Engine handles are looked up through the source at each use and not kept here, so an object
// created or released in between is noticed at the next call.
NUIAnalyticsRecorder::NUIAnalyticsRecorder(NUIAnalyticsSource& source)
    : mSource(source),
      mReporterCount(PL::Make<NUIReporterCount>()),
      mDeviceUsageLog(SE_MakeUnique<NUIDeviceUsageLog>(source)) {}

// ---- Recording into the report counts

void NUIAnalyticsRecorder::remoteControlPressed(const std::string& key, int32_t count) {
  // Only fills a list in memory. The consent check that decides whether the list is logged comes
  // in sendAnalyticsData.
  if (mReporterCount) NUIReporterCountObj::AddTo(mReporterCount->mRemoteControlArray, key, count);
}

void NUIAnalyticsRecorder::setFavoriteName(const std::string& name, int32_t count) {
  if (mReporterCount) NUIReporterCountObj::AddTo(mReporterCount->mFavoriteArray, name, count);
}

void NUIAnalyticsRecorder::setMultipleArrayCmd(const std::string& command) {
  if (mReporterCount) NUIReporterCountObj::AddTo(mReporterCount->mMultipleCmdArray, command, 1);
}

void NUIAnalyticsRecorder::setCallSignName(const std::string& callSign, int32_t method) {
  if (!mReporterCount) return;
  auto& list = mReporterCount->mCallSignsArray;
  // A full list drops later call signs, and a repeated one keeps the method of its first entry. A
  // by method 0, B by 1, then A by 2 leaves A with 0 and B with 1.
  if (list.size() >= NUIReporterCount::kMaxCallSigns) return;
  for (const auto& e : list)
    if (e && e->mString == callSign) return;
  auto entry = PL::Make<NUICallSignUsageObj>();
  entry->mString = callSign;
  entry->mMethod = method;
  list.push_back(entry);
}

void NUIAnalyticsRecorder::setEpgShowName(const std::string& show) {
  if (!mReporterCount) return;
  auto& list = mReporterCount->mEpgShowsArray;
  if (list.size() >= NUIReporterCount::kMaxEpgShows) return;
  // Appending keeps the order of arrival, which later decides which show is logged as first,
  // second and third. X, Y, X leaves X, Y.
  if (std::find(list.begin(), list.end(), show) == list.end()) list.push_back(show);
}

void NUIAnalyticsRecorder::setChannelNumber(const std::string& number) {
  if (!mReporterCount) return;
  auto& list = mReporterCount->mChannelNumberArray;
  // Unlike call signs and shows, repeated numbers are kept: 5, 7, 5 takes three places.
  if (list.size() < NUIReporterCount::kMaxChannelNumbers) list.push_back(number);
}

// ---- Times

uint64_t NUIAnalyticsRecorder::currentTimeMillis() {
  const double now = SE_Platform::RunLoop::Main().WallNow();
  // Written as a negation so that NaN is turned away too, along with zero and negative times,
  // before the conversion to unsigned.
  if (!(now > 0)) return 0;
  const double seconds = std::floor(now);
  // The fraction to the nearest microsecond: a seconds value in a double is not exact, and cutting it off
  // read a clock standing at .234 s as 233 ms.
  const uint64_t micros = static_cast<uint64_t>(std::llround((now - seconds) * 1e6));
  // For 12.234 s this is 12 * 1000 + 234000 / 1000 = 12234. A fraction that rounds up to 1000000
  // microseconds adds 1000 ms and so carries into the next second.
  return static_cast<uint64_t>(seconds) * 1000 + micros / 1000;
}

uint64_t NUIAnalyticsRecorder::getTimeElapsedSince(uint64_t since) {
  const uint64_t now = currentTimeMillis();
  // A clock set back gives 0, not a wrapped-around number.
  return now >= since ? now - since : 0;
}

std::string NUIAnalyticsRecorder::getCurrentTime() {
  const time_t now = static_cast<time_t>(std::floor(SE_Platform::RunLoop::Main().WallNow()));
  std::tm t{};
  localtime_r(&now, &t);
  // The format gives 19 characters for a four-digit year, so 32 leaves room for the text and its
  // terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

// ---- Fields

void NUIAnalyticsRecorder::logFieldWithKey(const std::string& key, const std::string& value, int32_t flags) {
  // Without a player the field is dropped, not queued, so the player has to exist before anything
  // is logged.
  if (SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get())
    player->SE_LogField(CSE_UAL_Desc8(key.c_str()), CSE_UAL_Desc8(value.c_str()), flags, 0);
}

std::string NUIAnalyticsRecorder::analyticsConfigValue(const char* resource, const char* fallback) {
  ISE_ConfigService* config = mSource.handles().mConfigService.Get();
  if (config) {
    CSE_UAL_Desc8 value;
    // The service's value counts only when the call succeeds and the text is not empty. A missing
    // service, a failed call and an empty resource all end at the fallback.
    if (SE::SE_Succeeded(config->SE_GetResource(CSE_UAL_Desc8("analytics"), CSE_UAL_Desc8(resource),
                                                CSE_UAL_Desc8("content"), value)) &&
        value.Length() > 0)
      return std::string(value.Data(), value.Length());
  }
  return fallback;
}

void NUIAnalyticsRecorder::sendAnalyticsData(bool sendFlag) {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  const bool allowed = isUsageCountingAllowed();
  // The player is told the answer even when it is no, so this comes before the early return.
  player->SE_SetProperty(kPropAnalyticsAllowed, CSE_SMValue(static_cast<uint32_t>(allowed ? 1 : 0)));
  // Without consent the method stops before the reset further down, so counts and flags stay as
  // they are.
  if (!allowed) return;
  setOSDetails();
  logTimeRelatedFields();
  logFieldWithKey("device_model", PL::DeviceInfo::Machine(), kRecordUsage);
  // mFirstAction is optional; when no action was recorded the field is left out and not sent
  // empty.
  if (mReporterCount && mReporterCount->mFirstAction)
    logFieldWithKey("first_action", *mReporterCount->mFirstAction, kRecordUsage);
  logCountsAndUserFavStatus();
  logRemoteRelatedFields();
  logFirstThreeCallSigns();
  logFirstThreeEPGShows();
  logFirstFiveChannelNumbers();
  int64_t favourites = 0;
  if (mReporterCount)
    for (const auto& e : mReporterCount->mFavoriteArray) favourites += e ? e->mCount : 0;
  logFieldWithKey("total_favorite_count", Decimal(favourites), kRecordUsage);
  // Has to follow the last read of the counts, including the favourites total just above; any
  // earlier and the fields would be built from cleared data.
  if (mReporterCount) mReporterCount->resetAll();
  // Supplies the default code when setAnalyticsDataAfterReviewPrompt has logged none since the
  // last send.
  if (!m_ReviewPromptFieldLogged) logFieldWithKey("review_prompt_code", "0", kRecordUsage);
  // The mask is 1 | 2 | 4 = 7, so the feedback record is not part of this send.
  player->SE_SendAnalytics(kRecordPath | kRecordConnection | kRecordUsage, sendFlag ? 1 : 0,
                           static_cast<_teSEAnalyticsUserState>(eSEAnalyticsUserState), nullptr);
  // Cleared only after the call above has used the user state. The two flags let logTimeTillPlay
  // and setAnalyticsDataAfterReviewPrompt log once more for the next round.
  eSEAnalyticsUserState = 0;
  m_bFirstFrameRendered = false;
  m_ReviewPromptFieldLogged = false;
}

void NUIAnalyticsRecorder::setOSDetails() {
  const std::string name = PL::DeviceInfo::SystemName();
  if (!name.empty()) logFieldWithKey("os_name", name, kRecordPath | kRecordUsage);
  const std::string version = PL::DeviceInfo::SystemVersion();
  if (!version.empty()) logFieldWithKey("os_ver", version, kRecordPath | kRecordUsage);
}

void NUIAnalyticsRecorder::logTimeRelatedFields() {
  // The clock is read here, so the end time is the moment of sending.
  logFieldWithKey("local_end_time", getCurrentTime(), kRecordConnection);
  logFieldWithKey("time_type", "local", kRecordPath);
}

void NUIAnalyticsRecorder::logCountForProp(int32_t index, const std::string& key) {
  if (mReporterCount) logFieldWithKey(key, Decimal(mReporterCount->getIntPropCount(index)), kRecordUsage);
}

void NUIAnalyticsRecorder::logCountsAndUserFavStatus() {
  if (!mReporterCount) return;
  // One index yields both the key and the count, which keeps the two paired. The calls below cover
  // 0 to 18 once each, with 4 held back until after 13. A new counter needs its own place here or
  // it is not logged.
  auto counter = [this](int32_t index) { logCountForProp(index, NUIReporterCount::KeyForIndex(index)); };
  for (int32_t i : {0, 3, 2, 1}) counter(i);
  logDPADCmdNameAndCount();
  logFieldWithKey("user_fav_status", mReporterCount->mUserFavoriteStatus ? "true" : "false", kRecordUsage);
  for (int32_t i = 5; i <= 13; ++i) counter(i);
  counter(4);
  for (int32_t i = 14; i <= 18; ++i) counter(i);
}

void NUIAnalyticsRecorder::logDPADCmdNameAndCount() {
  if (!mReporterCount) return;
  const auto sorted = NUIReporterCountObj::SortedByCount(mReporterCount->mMultipleCmdArray);
  int64_t total = 0;
  for (const auto& e : sorted) total += e->mCount;
  logFieldWithKey("multiple_arrow_count", Decimal(total), kRecordUsage);
  // Relies on SortedByCount putting the largest count first. Counts of 4 and 2 give a total of 6
  // and the name of the entry with 4; an empty list logs a total of 0 and no name.
  if (!sorted.empty()) logFieldWithKey("max_multiple_arrow_command", sorted.front()->mString, kRecordUsage);
}

void NUIAnalyticsRecorder::logRemoteRelatedFields() {
  if (!mReporterCount) return;
  const auto sorted = NUIReporterCountObj::SortedByCount(mReporterCount->mRemoteControlArray);
  static const char* const kNames[] = {"popular_remote_1", "popular_remote_2", "popular_remote_3"};
  static const char* const kCounts[] = {"remote_1_count", "remote_2_count", "remote_3_count"};
  // Goes from third place to first and skips places the list does not reach: with two keys
  // pressed, i = 2 is passed over, then 1 and 0 are logged. The total further down covers the
  // whole list, not just these three.
  for (int i = 2; i >= 0; --i) {
    if (sorted.size() <= static_cast<size_t>(i)) continue;
    logFieldWithKey(kNames[i], sorted[i]->mString, kRecordUsage);
    logFieldWithKey(kCounts[i], Decimal(sorted[i]->mCount), kRecordUsage);
  }
  int64_t total = 0;
  for (const auto& e : sorted) total += e->mCount;
  logFieldWithKey("total_remote_count", Decimal(total), kRecordUsage);
}

void NUIAnalyticsRecorder::logCallSignsAtIndex(size_t index, const std::string& callSignKey,
                                               const std::string& methodKey) {
  // An index past the end logs nothing, which lets logFirstThreeCallSigns ask for three entries
  // without checking how many there are.
  if (!mReporterCount || index >= mReporterCount->mCallSignsArray.size()) return;
  const auto& entry = mReporterCount->mCallSignsArray[index];
  if (!entry) return;
  logFieldWithKey(callSignKey, entry->mString, kRecordUsage);
  // Every value other than 0 and 1 is reported as a swipe.
  const char* method = entry->mMethod == 0 ? "epg" : entry->mMethod == 1 ? "favorite" : "swipe";
  logFieldWithKey(methodKey, method, kRecordUsage);
}

void NUIAnalyticsRecorder::logFirstThreeCallSigns() {
  logCallSignsAtIndex(0, "first_call_sign", "first_call_sign_method");
  logCallSignsAtIndex(1, "second_call_sign", "second_call_sign_method");
  logCallSignsAtIndex(2, "third_call_sign", "third_call_sign_method");
}

void NUIAnalyticsRecorder::logValueFromArray(const std::vector<std::string>& list, size_t index,
                                             const std::string& key) {
  // A short list simply gives fewer fields: with two shows the key for the third is not logged.
  if (index < list.size()) logFieldWithKey(key, list[index], kRecordUsage);
}

void NUIAnalyticsRecorder::logFirstThreeEPGShows() {
  if (!mReporterCount) return;
  const auto& list = mReporterCount->mEpgShowsArray;
  logValueFromArray(list, 0, "first_epg_show");
  logValueFromArray(list, 1, "second_epg_show");
  logValueFromArray(list, 2, "third_epg_show");
}

void NUIAnalyticsRecorder::logFirstFiveChannelNumbers() {
  if (!mReporterCount) return;
  const auto& list = mReporterCount->mChannelNumberArray;
  static const char* const kKeys[] = {"first_channel_number", "second_channel_number", "third_channel_number",
                                      "forth_channel_number", "fifth_channel_number"};
  // The bound must stay equal to the number of entries in kKeys.
  for (size_t i = 0; i < 5; ++i) logValueFromArray(list, i, kKeys[i]);
}

// ---- Connection report

void NUIAnalyticsRecorder::doConnectTimeStatReporting() {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  NUIDataArchiver* archive = mSource.handles().mDataArchiver.Get();
  // Consent can be found only with an archive and its settings record, so past this line both
  // exist; mMiscData may still be missing and is checked on its own.
  if (!player || !isUsageCountingAllowed()) return;
  const NUIMiscData* misc = archive ? archive->mMiscData.Get() : nullptr;
  const NUISettingsViewData* settings = archive ? archive->mSettingsViewData.Get() : nullptr;
  if (misc) {
    // Any mode outside 1 to 3, 0 included, is reported as Standard.
    const char* mode = misc->mStartVideoMode == 1   ? "LetterBox"
                       : misc->mStartVideoMode == 2 ? "PillarBox"
                       : misc->mStartVideoMode == 3 ? "Auto"
                                                    : "Standard";
    logFieldWithKey("aspect_ratio_at_launch", mode, kRecordUsage);
  }
  // Stored as 0 to 2 but reported as 1 to 3, so a stored 0 is logged as 1. Values outside the
  // range leave the field out.
  if (settings && settings->mLaunchPref >= 0 && settings->mLaunchPref <= 2)
    logFieldWithKey("launch_preference", Decimal(settings->mLaunchPref + 1), kRecordUsage);
  setConnectionType();
  const bool homeChannel = settings && !settings->mHomeChannelNumber.empty();
  logFieldWithKey("home_channel_enabled", homeChannel ? "true" : "false", kRecordUsage);
  logFieldWithKey("show_control_bar_setting", settings && settings->mShowStreamingControlBar ? "true" : "false",
                  kRecordUsage);
  setLocalStartTime();
  logUniqueUserIdAndPartnerName();
}

void NUIAnalyticsRecorder::setConnectionType() {
  SE::ISE_Tavrabox* device = mSource.handles().mSDK_TavraBox.Get();
  if (!device) return;
  std::string address = PL::Settings::Current().routeCheckAddress;
  CSE_SMValue v;
  if (SE::SE_Succeeded(device->SE_GetProperty(kBoxPropAddress, v))) {
    // The device's own address replaces the configured one only when the property can be read as
    // non-empty text; otherwise the configured address stays in use.
    if (std::optional<std::string> text = UISMValueText(v); text && !text->empty()) address = *text;
  }
  const std::optional<PL::Reachability::Flags> flags = PL::Reachability::FlagsForAddress(address);
  // The optional is tested before it is read, so an address without flags gets its own code, "6".
  const char* type = !flags ? "6" : flags->cellular ? "3" : "1";
  logFieldWithKey("client_connection_type", type, kRecordPath | kRecordUsage);
}

void NUIAnalyticsRecorder::setLocalStartTime() {
  // Sets the moment from which recordTimeTillPlay and logTimeTillPlay measure. The counts keep
  // milliseconds, while the field below gets readable local time.
  if (mReporterCount) mReporterCount->m_TimeWhenTheUserStartsStreaming = currentTimeMillis();
  logFieldWithKey("local_start_time", getCurrentTime(), kRecordPath | kRecordConnection);
}

// ---- Client details

void NUIAnalyticsRecorder::setClientDetails() {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  logPlayerInstanceId();
  // The id reaches the player twice, as this property and as the client_id field. Without a player
  // the property is skipped and logFieldWithKey drops the field.
  if (player) player->SE_SetProperty(kPropClientId, CSE_SMValue(CSE_UAL_Desc8(kAnalyticsClientId)));
  logClientIdForKey("client_id", kRecordUsage);
  logClientVersion();
}

void NUIAnalyticsRecorder::logPlayerInstanceId() {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  const std::string id = PL::DeviceInfo::UniqueIdentifier();
  // With no identifier neither the property nor the field is written, so no empty id is reported.
  if (id.empty()) return;
  if (player) player->SE_SetProperty(kPropPlayerInstanceId, CSE_SMValue(CSE_UAL_Desc8(id.c_str())));
  logFieldWithKey("player_instance_id", id, kRecordPath | kRecordConnection);
}

void NUIAnalyticsRecorder::logClientIdForKey(const std::string& key, int32_t flags) {
  logFieldWithKey(key, kAnalyticsClientId, flags);
}

void NUIAnalyticsRecorder::logClientVersion() {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  const std::string version = PL::Bundle::Main().InfoString("CFBundleVersion");
  player->SE_SetProperty(kPropAppVersion, CSE_SMValue(CSE_UAL_Desc8(version.c_str())));
}

// ---- Table names, feedback, review prompt, time till play

void NUIAnalyticsRecorder::setTableNames() {
  // The same key is logged three times; the flag decides which record gets which table name. Each
  // name comes from the configuration service, with the second argument as fallback.
  logFieldWithKey("table_name", analyticsConfigValue("cps-table-name", "veruzore_cps_v2"), kRecordPath);
  logFieldWithKey("table_name", analyticsConfigValue("disconnect-table-name", "veruzore_connection_v2"),
                  kRecordConnection);
  logFieldWithKey("table_name", analyticsConfigValue("business-table-name", "tpm_ios_v2"), kRecordUsage);
}

void NUIAnalyticsRecorder::setAnalyticsStatus(int32_t status) {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  // sendAnalyticsData and setTPEKAnalyticsCapture write this same property, so whichever ran last
  // determines its value.
  player->SE_SetProperty(kPropAnalyticsAllowed, CSE_SMValue(status));
  logFieldWithKey("table_name", analyticsConfigValue("feedback-table-name", "mobile_feedback"), kRecordFeedback);
}

void NUIAnalyticsRecorder::setAnalyticsDataAfterReviewPrompt(int32_t code) {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  // The first code after a send wins and later ones are ignored. Without a player the flag stays
  // clear, so a later call can still log its code.
  if (!player || m_ReviewPromptFieldLogged) return;
  logFieldWithKey("review_prompt_code", Decimal(code), kRecordUsage);
  m_ReviewPromptFieldLogged = true;
}

void NUIAnalyticsRecorder::logTimeTillPlay(bool flag) {
  if (m_bFirstFrameRendered) return;
  // Set before the checks below, so the first call uses up the one chance even if no start time is
  // known.
  m_bFirstFrameRendered = true;
  // A start of 0 means none was noted; measuring from it would give the whole time since 1970.
  if (!mReporterCount || mReporterCount->m_TimeWhenTheUserStartsStreaming == 0) return;
  const uint64_t elapsed = getTimeElapsedSince(mReporterCount->m_TimeWhenTheUserStartsStreaming);
  const uint64_t tillPlay = mReporterCount->m_TimeTillPlay;
  // With no stored value the time since the start is used. With 2000 stored and 1500 elapsed, a
  // true flag gives 2000 and a false one 3500. The division below drops the remainder, so these
  // are logged as 2 and 3 seconds.
  const uint64_t total = tillPlay == 0 ? elapsed : flag ? tillPlay : tillPlay + elapsed;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(total / 1000));
  logFieldWithKey("time_till_play", text, kRecordPath);
}

void NUIAnalyticsRecorder::logOutcomeAndFirstFrameRendered() {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  if (player) player->SE_SetProperty(kPropOutcome, CSE_SMValue(CSE_UAL_Desc8("0")));
  // Noted even when there is no player to take the outcome.
  if (mReporterCount) mReporterCount->mTimeWhenFirstFrameRendered = currentTimeMillis();
}

void NUIAnalyticsRecorder::setTPEKAnalyticsCapture(int32_t value) {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return;
  player->SE_SetProperty(kPropAnalyticsAllowed, CSE_SMValue(value));
  player->SE_SetProperty(kPropAnalyticsCapture, CSE_SMValue(value));
}

bool NUIAnalyticsRecorder::isCurrentConnectionTypeWifi() {
  const std::optional<PL::Reachability::Flags> flags =
      PL::Reachability::FlagsForAddress(PL::Settings::Current().routeCheckAddress);
  // Only a connection known to be cellular gives false; an address without flags counts as Wi-Fi
  // here, where setConnectionType reports it separately. The configured address is used, not the
  // device's.
  return !(flags && flags->cellular);
}

// ---- Usage counters, the privacy guard and the stream's records

bool NUIAnalyticsRecorder::isUsageCountingAllowed() const {
  NUIEngineHandles& handles = mSource.handles();
  // Each link is tested before the next is read, and a missing archive or settings record means no
  // consent.
  return handles.mDataArchiver && handles.mDataArchiver->mSettingsViewData &&
         handles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled;
}

bool NUIAnalyticsRecorder::isPrivacyPolicyEnabled() const {
  NUIEngineHandles& handles = mSource.handles();
  // Stricter than isUsageCountingAllowed: it also demands the report counts, so a true result
  // means mReporterCount can be used.
  if (!handles.mDataArchiver || !handles.mDataArchiver->mSettingsViewData || !mReporterCount) return false;
  return handles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled;
}

NUIReporterCount* NUIAnalyticsRecorder::allowedUsageCounter() {
  // Null covers both missing consent and missing counts, so callers need just one check before
  // they count.
  return isPrivacyPolicyEnabled() ? mReporterCount.Get() : nullptr;
}

void NUIAnalyticsRecorder::countUsage(int32_t n) {
  // Numbers outside 0 to kCounterCount - 1 are ignored, which keeps the increment inside the
  // array.
  if (!isUsageCountingAllowed() || !mReporterCount || n < 0 ||
      static_cast<size_t>(n) >= NUIReporterCount::kCounterCount)
    return;
  ++mReporterCount->mIntPropArray[static_cast<size_t>(n)];
}

void NUIAnalyticsRecorder::recordFirstAction(const std::string& action) {
  bool& recorded = mSource.session().mFirstActionAfterStreamingOn;
  // Returns before the flag is set, so an action without consent does not take the place of the
  // first one. The flag is a reference into the session, so setting it marks the session itself.
  if (!isUsageCountingAllowed() || recorded || !mReporterCount) return;
  recorded = true;
  mReporterCount->mFirstAction = action;
}

void NUIAnalyticsRecorder::recordTimeTillPlay() {
  if (NUIReporterCount* counts = mReporterCount.Get())
    counts->m_TimeTillPlay = getTimeElapsedSince(counts->m_TimeWhenTheUserStartsStreaming);
}

void NUIAnalyticsRecorder::recordStreamingStartTime() {
  if (NUIReporterCount* counts = mReporterCount.Get()) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    // The same unit as currentTimeMillis: 12 s and 234567 microseconds give 12234. The seconds are
    // widened first because present-day values times 1000 do not fit in 32 bits.
    counts->m_TimeWhenTheUserStartsStreaming = static_cast<uint64_t>(static_cast<int64_t>(tv.tv_sec) * 1000 +
                                                                     tv.tv_usec / 1000);
  }
}

// ---- The connection's fields

void NUIAnalyticsRecorder::logUniqueUserIdAndPartnerName() {
  NUIEngineHandles& handles = mSource.handles();
  if (!handles.mSDK_RuvuvIvizud || !isPrivacyPolicyEnabled()) return;
  if (handles.mSDK_TACSession) {
    SE_Ref<ISE_SMPropSet> member;
    // A failed call or an empty result skips only the unique_user field; the partner and client
    // names below are still set.
    if (SE::SE_Succeeded(handles.mSDK_TACSession->SE_GetMemberInfo(member.Out())) && member) {
      CSE_SMValue id;
      if (SE::SE_Succeeded(member->SE_GetProperty(kMemberPropId, id))) {
        std::optional<std::string> text = UISMValueText(id);
        // The id may arrive as text or as a number. When it has no text form it is read as an
        // unsigned 32-bit value and written in decimal.
        if (!text) text = std::to_string(static_cast<uint32_t>(id));
        logFieldWithKey("unique_user", *text, 1);
      }
    }
  }
  handles.mSDK_RuvuvIvizud->SE_SetProperty(kPropPartner, CSE_SMValue(CSE_UAL_Desc8("tavra")));
  handles.mSDK_RuvuvIvizud->SE_SetProperty(kPropClientName, CSE_SMValue(CSE_UAL_Desc8("tpm-iphone")));
  setClientDetails();
}

void NUIAnalyticsRecorder::logDisconnectMethod(int32_t method) {
  if (!mSource.handles().mSDK_RuvuvIvizud || !isPrivacyPolicyEnabled()) return;
  // The 6 is kRecordConnection | kRecordUsage, that is 2 | 4.
  logFieldWithKey("disconnect_method", std::to_string(method), 6);
}

void NUIAnalyticsRecorder::logConnectionErrorMessage(int32_t code) {
  SE::ISE_RuvuvIvizud* player = mSource.handles().mSDK_RuvuvIvizud.Get();
  if (!player || !isPrivacyPolicyEnabled()) return;
  // Calls the player directly because logFieldWithKey fixes the last argument at 0 and this field
  // passes 1. The 4 is kRecordUsage.
  player->SE_LogField(CSE_UAL_Desc8("connection_error_message"), CSE_UAL_Desc8(std::to_string(code).c_str()), 4, 1);
}
