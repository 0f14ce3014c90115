// The report counts: the counter table, the counted lists and the reset.
#include <algorithm>
#include <array>

#include "Analytics/NUIReporterCount.h"

namespace {

// Tallies one session in two ways: fixed counters picked by index, and lists of names that each
// carry a count. A key's position here is the index of its counter in mIntPropArray, so the two
// orders must change together. Amounts add up until resetAll. A ranked list is a new vector,
// leaving the recorded order alone, but it shares its entries with the source, so later additions
// to them show in both.
constexpr std::array<const char*, NUIReporterCount::kCounterCount> kCounterKeys = {
    "up_down_gestures_count",
    "left_right_gestures_channel_change_count",
    "numeric_keypad_count",
    "double_tap_gestures_count",
    "favorite_saved_count",
    "guide_by_ir_count",
    "guide_by_epg_count",
    "dvr_mainbar_count",
    "dvr_epg_screen_count",
    "epg_screen_count",
    "epg_show_on_now_count",
    "epg_show_on_later_count",
    "epg_refresh_clicked_count",
    "favorite_added_removed_count",
    "video_resolution_change_count",
    "apple_hls_bitrate_drop_count",
    "manual_copyto_count",
    "auto_copyto_count",
    "playto_count",
};

bool InRange(int32_t index) { return index >= 0 && static_cast<size_t>(index) < NUIReporterCount::kCounterCount; }

}  // namespace

int32_t NUIReporterCountObj::sortMethod(const NUIReporterCountObj* other) const {
  if (!other) return -1;
  if (mCount == other->mCount) return 0;
  return mCount < other->mCount ? 1 : -1;
}

std::vector<PL::Ref<NUIReporterCountObj>> NUIReporterCountObj::SortedByCount(
    const std::vector<PL::Ref<NUIReporterCountObj>>& list) {
  std::vector<PL::Ref<NUIReporterCountObj>> sorted;
  for (const auto& e : list)
    if (e) sorted.push_back(e);
  // The test is strictly below 0, so equal counts compare false both ways, as the sort requires.
  // Counts 2, 5, 2 come out as 5, then the two 2s in recorded order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->sortMethod(b.Get()) < 0; });
  return sorted;
}

void NUIReporterCountObj::AddTo(std::vector<PL::Ref<NUIReporterCountObj>>& list, const std::string& name,
                                int32_t amount) {
  // Adding "up" with 1 and then with 2 leaves one entry of 3; a different letter case would start
  // a new entry.
  for (const auto& e : list) {
    if (e && e->mString == name) {
      e->mCount += amount;
      return;
    }
  }
  auto entry = PL::Make<NUIReporterCountObj>();
  entry->mString = name;
  entry->mCount = amount;
  list.push_back(entry);
}

const char* NUIReporterCount::KeyForIndex(int32_t index) { return InRange(index) ? kCounterKeys[index] : nullptr; }

void NUIReporterCount::setIntProp(int32_t index, int32_t count) {
  // Adds rather than replaces: calls with 2 and then 3 leave 5.
  if (InRange(index)) mIntPropArray[index] += count;
}

int32_t NUIReporterCount::getIntPropCount(int32_t index) const { return InRange(index) ? mIntPropArray[index] : 0; }

void NUIReporterCount::resetAll() {
  mRemoteControlArray.clear();
  mFavoriteArray.clear();
  mMultipleCmdArray.clear();
  mCallSignsArray.clear();
  mEpgShowsArray.clear();
  mChannelNumberArray.clear();
  m_TimeWhenTheUserStartsStreaming = 0;
  m_TimeTillPlay = 0;
  mTimeWhenFirstFrameRendered = 0;
  mSessionLength = 0;
  mIntPropArray.fill(0);
  mFirstAction.reset();
  mUserFavoriteStatus = false;
}
