// The view manager's usage-analytics fields and the send step.
//
// The engine's analytics loggers own the records and their upload; the user interface names fields, gives
// their values as text, chooses the records each field goes into (mask: 1 connection path, 2 connection,
// 4 usage, 8 feedback) and asks the player to send. The send step and the connection report do nothing
// beyond handing the switch to the player (property 5501) while the user has switched usage analytics off.
// Main thread only.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "Player/RuvuvIvizud.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/SMText.h"
#include "platform/RunLoop.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/Reachability.h"
#include "platform/ui/Settings.h"

namespace {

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

constexpr const char* kClientId = "tpm-iphone";

std::string Decimal(int64_t v) { return std::to_string(v); }

}  // namespace

// ---- Times

uint64_t NUIViewManager::currentTimeMillis() {
  const double now = SE_Platform::RunLoop::Main().WallNow();
  if (!(now > 0)) return 0;
  const double seconds = std::floor(now);
  const uint64_t micros = static_cast<uint64_t>((now - seconds) * 1e6);
  return static_cast<uint64_t>(seconds) * 1000 + micros / 1000;
}

uint64_t NUIViewManager::getTimeElapsedSince(uint64_t since) {
  const uint64_t now = currentTimeMillis();
  // A clock set back gives 0, not a wrapped-around number.
  return now >= since ? now - since : 0;
}

std::string NUIViewManager::getCurrentTime() {
  const time_t now = static_cast<time_t>(std::floor(SE_Platform::RunLoop::Main().WallNow()));
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

// ---- Fields

void NUIViewManager::logFieldWithKey(const std::string& key, const std::string& value, int32_t flags) {
  if (!mSDK_RuvuvIvizud) return;
  mSDK_RuvuvIvizud->SE_LogField(CSE_UAL_Desc8(key.c_str()), CSE_UAL_Desc8(value.c_str()), flags, 0);
}

std::string NUIViewManager::analyticsConfigValue(const char* resource, const char* fallback) {
  if (mConfigService) {
    CSE_UAL_Desc8 value;
    if (SE::SE_Succeeded(mConfigService->SE_GetResource(CSE_UAL_Desc8("analytics"), CSE_UAL_Desc8(resource),
                                                        CSE_UAL_Desc8("content"), value)) &&
        value.Length() > 0)
      return std::string(value.Data(), value.Length());
  }
  return fallback;
}

void NUIViewManager::sendAnalyticsData(bool sendFlag) {
  if (!mSDK_RuvuvIvizud) return;
  const bool allowed = isUsageCountingAllowed();
  mSDK_RuvuvIvizud->SE_SetProperty(kPropAnalyticsAllowed, CSE_SMValue(static_cast<uint32_t>(allowed ? 1 : 0)));
  if (!allowed) return;
  setOSDetails();
  logTimeRelatedFields();
  logFieldWithKey("device_model", PL::DeviceInfo::Machine(), kRecordUsage);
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
  if (mReporterCount) mReporterCount->resetAll();
  if (!m_ReviewPromptFieldLogged) logFieldWithKey("review_prompt_code", "0", kRecordUsage);
  mSDK_RuvuvIvizud->SE_SendAnalytics(kRecordPath | kRecordConnection | kRecordUsage, sendFlag ? 1 : 0,
                                     static_cast<_teSEAnalyticsUserState>(eSEAnalyticsUserState), nullptr);
  eSEAnalyticsUserState = 0;
  m_bFirstFrameRendered = false;
  m_ReviewPromptFieldLogged = false;
}

void NUIViewManager::setOSDetails() {
  const std::string name = PL::DeviceInfo::SystemName();
  if (!name.empty()) logFieldWithKey("os_name", name, kRecordPath | kRecordUsage);
  const std::string version = PL::DeviceInfo::SystemVersion();
  if (!version.empty()) logFieldWithKey("os_ver", version, kRecordPath | kRecordUsage);
}

void NUIViewManager::logTimeRelatedFields() {
  logFieldWithKey("local_end_time", getCurrentTime(), kRecordConnection);
  logFieldWithKey("time_type", "local", kRecordPath);
}

void NUIViewManager::logCountForProp(int32_t index, const std::string& key) {
  if (mReporterCount) logFieldWithKey(key, Decimal(mReporterCount->getIntPropCount(index)), kRecordUsage);
}

void NUIViewManager::logCountsAndUserFavStatus() {
  if (!mReporterCount) return;
  auto counter = [this](int32_t index) { logCountForProp(index, NUIReporterCount::KeyForIndex(index)); };
  for (int32_t i : {0, 3, 2, 1}) counter(i);
  logDPADCmdNameAndCount();
  logFieldWithKey("user_fav_status", mReporterCount->mUserFavoriteStatus ? "true" : "false", kRecordUsage);
  for (int32_t i = 5; i <= 13; ++i) counter(i);
  counter(4);
  for (int32_t i = 14; i <= 18; ++i) counter(i);
}

void NUIViewManager::logDPADCmdNameAndCount() {
  if (!mReporterCount) return;
  const auto sorted = NUIReporterCountObj::SortedByCount(mReporterCount->mMultipleCmdArray);
  int64_t total = 0;
  for (const auto& e : sorted) total += e->mCount;
  logFieldWithKey("multiple_arrow_count", Decimal(total), kRecordUsage);
  if (!sorted.empty()) logFieldWithKey("max_multiple_arrow_command", sorted.front()->mString, kRecordUsage);
}

void NUIViewManager::logRemoteRelatedFields() {
  if (!mReporterCount) return;
  const auto sorted = NUIReporterCountObj::SortedByCount(mReporterCount->mRemoteControlArray);
  static const char* const kNames[] = {"popular_remote_1", "popular_remote_2", "popular_remote_3"};
  static const char* const kCounts[] = {"remote_1_count", "remote_2_count", "remote_3_count"};
  for (int i = 2; i >= 0; --i) {
    if (sorted.size() <= static_cast<size_t>(i)) continue;
    logFieldWithKey(kNames[i], sorted[i]->mString, kRecordUsage);
    logFieldWithKey(kCounts[i], Decimal(sorted[i]->mCount), kRecordUsage);
  }
  int64_t total = 0;
  for (const auto& e : sorted) total += e->mCount;
  logFieldWithKey("total_remote_count", Decimal(total), kRecordUsage);
}

void NUIViewManager::logCallSignsAtIndex(size_t index, const std::string& callSignKey, const std::string& methodKey) {
  if (!mReporterCount || index >= mReporterCount->mCallSignsArray.size()) return;
  const auto& entry = mReporterCount->mCallSignsArray[index];
  if (!entry) return;
  logFieldWithKey(callSignKey, entry->mString, kRecordUsage);
  const char* method = entry->mMethod == 0 ? "epg" : entry->mMethod == 1 ? "favorite" : "swipe";
  logFieldWithKey(methodKey, method, kRecordUsage);
}

void NUIViewManager::logFirstThreeCallSigns() {
  logCallSignsAtIndex(0, "first_call_sign", "first_call_sign_method");
  logCallSignsAtIndex(1, "second_call_sign", "second_call_sign_method");
  logCallSignsAtIndex(2, "third_call_sign", "third_call_sign_method");
}

void NUIViewManager::logValueFromArray(const std::vector<std::string>& list, size_t index, const std::string& key) {
  if (index < list.size()) logFieldWithKey(key, list[index], kRecordUsage);
}

void NUIViewManager::logFirstThreeEPGShows() {
  if (!mReporterCount) return;
  const auto& list = mReporterCount->mEpgShowsArray;
  logValueFromArray(list, 0, "first_epg_show");
  logValueFromArray(list, 1, "second_epg_show");
  logValueFromArray(list, 2, "third_epg_show");
}

void NUIViewManager::logFirstFiveChannelNumbers() {
  if (!mReporterCount) return;
  const auto& list = mReporterCount->mChannelNumberArray;
  static const char* const kKeys[] = {"first_channel_number", "second_channel_number", "third_channel_number",
                                      "forth_channel_number", "fifth_channel_number"};
  for (size_t i = 0; i < 5; ++i) logValueFromArray(list, i, kKeys[i]);
}

// ---- Connection report

void NUIViewManager::doConnectTimeStatReporting() {
  if (!mSDK_RuvuvIvizud || !isUsageCountingAllowed()) return;
  const NUIMiscData* misc = mDataArchiver ? mDataArchiver->mMiscData.Get() : nullptr;
  const NUISettingsViewData* settings = mDataArchiver ? mDataArchiver->mSettingsViewData.Get() : nullptr;
  if (misc) {
    const char* mode = misc->mStartVideoMode == 1   ? "LetterBox"
                       : misc->mStartVideoMode == 2 ? "PillarBox"
                       : misc->mStartVideoMode == 3 ? "Auto"
                                                    : "Standard";
    logFieldWithKey("aspect_ratio_at_launch", mode, kRecordUsage);
  }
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

void NUIViewManager::setConnectionType() {
  if (!mSDK_TavraBox) return;
  std::string address = PL::Settings::Current().routeCheckAddress;
  CSE_SMValue v;
  if (SE::SE_Succeeded(mSDK_TavraBox->SE_GetProperty(kBoxPropAddress, v))) {
    if (std::optional<std::string> text = UISMValueText(v); text && !text->empty()) address = *text;
  }
  const std::optional<PL::Reachability::Flags> flags = PL::Reachability::FlagsForAddress(address);
  const char* type = !flags ? "6" : flags->cellular ? "3" : "1";
  logFieldWithKey("client_connection_type", type, kRecordPath | kRecordUsage);
}

void NUIViewManager::setLocalStartTime() {
  if (mReporterCount) mReporterCount->m_TimeWhenTheUserStartsStreaming = currentTimeMillis();
  logFieldWithKey("local_start_time", getCurrentTime(), kRecordPath | kRecordConnection);
}

// ---- Client details

void NUIViewManager::setClientDetails() {
  logPlayerInstanceId();
  if (mSDK_RuvuvIvizud) mSDK_RuvuvIvizud->SE_SetProperty(kPropClientId, CSE_SMValue(CSE_UAL_Desc8(kClientId)));
  logClientIdForKey("client_id", kRecordUsage);
  logClientVersion();
}

void NUIViewManager::logPlayerInstanceId() {
  const std::string id = PL::DeviceInfo::UniqueIdentifier();
  if (id.empty()) return;
  if (mSDK_RuvuvIvizud)
    mSDK_RuvuvIvizud->SE_SetProperty(kPropPlayerInstanceId, CSE_SMValue(CSE_UAL_Desc8(id.c_str())));
  logFieldWithKey("player_instance_id", id, kRecordPath | kRecordConnection);
}

void NUIViewManager::logClientIdForKey(const std::string& key, int32_t flags) { logFieldWithKey(key, kClientId, flags); }

void NUIViewManager::logClientVersion() {
  if (!mSDK_RuvuvIvizud) return;
  const std::string version = PL::Bundle::Main().InfoString("CFBundleVersion");
  mSDK_RuvuvIvizud->SE_SetProperty(kPropAppVersion, CSE_SMValue(CSE_UAL_Desc8(version.c_str())));
}

// ---- Table names, feedback, review prompt, time till play

void NUIViewManager::setTableNames() {
  logFieldWithKey("table_name", analyticsConfigValue("cps-table-name", "veruzore_cps_v2"), kRecordPath);
  logFieldWithKey("table_name", analyticsConfigValue("disconnect-table-name", "veruzore_connection_v2"),
                  kRecordConnection);
  logFieldWithKey("table_name", analyticsConfigValue("business-table-name", "tpm_ios_v2"), kRecordUsage);
}

void NUIViewManager::setAnalyticsStatus(int32_t status) {
  if (!mSDK_RuvuvIvizud) return;
  mSDK_RuvuvIvizud->SE_SetProperty(kPropAnalyticsAllowed, CSE_SMValue(status));
  logFieldWithKey("table_name", analyticsConfigValue("feedback-table-name", "mobile_feedback"), kRecordFeedback);
}

void NUIViewManager::setAnalyticsDataAfterReviewPrompt(int32_t code) {
  if (!mSDK_RuvuvIvizud || m_ReviewPromptFieldLogged) return;
  logFieldWithKey("review_prompt_code", Decimal(code), kRecordUsage);
  m_ReviewPromptFieldLogged = true;
}

void NUIViewManager::logTimeTillPlay(bool flag) {
  if (m_bFirstFrameRendered) return;
  m_bFirstFrameRendered = true;
  if (!mReporterCount || mReporterCount->m_TimeWhenTheUserStartsStreaming == 0) return;
  const uint64_t elapsed = getTimeElapsedSince(mReporterCount->m_TimeWhenTheUserStartsStreaming);
  const uint64_t tillPlay = mReporterCount->m_TimeTillPlay;
  const uint64_t total = tillPlay == 0 ? elapsed : flag ? tillPlay : tillPlay + elapsed;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(total / 1000));
  logFieldWithKey("time_till_play", text, kRecordPath);
}

void NUIViewManager::logOutcomeAndFirstFrameRendered() {
  if (mSDK_RuvuvIvizud) mSDK_RuvuvIvizud->SE_SetProperty(kPropOutcome, CSE_SMValue(CSE_UAL_Desc8("0")));
  if (mReporterCount) mReporterCount->mTimeWhenFirstFrameRendered = currentTimeMillis();
}

void NUIViewManager::setTPEKAnalyticsCapture(int32_t value) {
  if (!mSDK_RuvuvIvizud) return;
  mSDK_RuvuvIvizud->SE_SetProperty(kPropAnalyticsAllowed, CSE_SMValue(value));
  mSDK_RuvuvIvizud->SE_SetProperty(kPropAnalyticsCapture, CSE_SMValue(value));
}

bool NUIViewManager::isCurrentConnectionTypeWifi() {
  const std::optional<PL::Reachability::Flags> flags =
      PL::Reachability::FlagsForAddress(PL::Settings::Current().routeCheckAddress);
  return !(flags && flags->cellular);
}
