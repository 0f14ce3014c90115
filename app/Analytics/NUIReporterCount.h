// NUIReporterCount: what the usage-analytics record reports about one viewing session, made with the
// analytics recorder (Analytics/NUIAnalyticsRecorder.h): 19 counters, counted lists of remote keys,
// favourites and repeated arrow commands, the first call signs, guide shows and channel numbers, the first
// action and the session's times. The recorder and the view manager record into it and the recorder's send
// step logs and resets it. It does not check the analytics switch itself.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Object.h"

// A text with a count (remote keys, favourites, repeated arrow commands).
class NUIReporterCountObj final : public PL::Object {
 public:
  std::string mString;
  int32_t mCount = 0;

  // Orders by count, highest first: -1 when other is null or this count is higher, 0 for equal counts, 1
  // when this count is lower.
  int32_t sortMethod(const NUIReporterCountObj* other) const;
  // The entries by count, highest first (entries with equal counts keep their order).
  static std::vector<PL::Ref<NUIReporterCountObj>> SortedByCount(const std::vector<PL::Ref<NUIReporterCountObj>>& list);
  // Adds amount to the entry of list whose text equals name exactly, or appends {name, amount}.
  static void AddTo(std::vector<PL::Ref<NUIReporterCountObj>>& list, const std::string& name, int32_t amount);
};

// A call sign and how it was chosen (0 in the guide, 1 from favourites, other values by swiping).
class NUICallSignUsageObj final : public PL::Object {
 public:
  std::string mString;
  int32_t mMethod = 0;
};

class NUIReporterCount final : public PL::Object {
 public:
  static constexpr size_t kCounterCount = 19;  // indexed by EReporterCountIndex 0-18
  static constexpr size_t kMaxCallSigns = 3;
  static constexpr size_t kMaxEpgShows = 3;
  static constexpr size_t kMaxChannelNumbers = 5;
  // The analytics key of a counter; null for an index outside 0-18.
  static const char* KeyForIndex(int32_t index);

  // Adds count to the counter; an index outside 0-18 is ignored.
  void setIntProp(int32_t index, int32_t count);
  // The counter; 0 for an index outside 0-18.
  int32_t getIntPropCount(int32_t index) const;
  // Empties the lists and sets every counter and time to 0, the first action to none and the favourite
  // status to NO.
  void resetAll();

  std::array<int32_t, kCounterCount> mIntPropArray{};
  std::vector<PL::Ref<NUIReporterCountObj>> mRemoteControlArray;
  std::vector<PL::Ref<NUIReporterCountObj>> mFavoriteArray;
  std::vector<PL::Ref<NUIReporterCountObj>> mMultipleCmdArray;
  std::vector<PL::Ref<NUICallSignUsageObj>> mCallSignsArray;
  std::vector<std::string> mEpgShowsArray;
  std::vector<std::string> mChannelNumberArray;
  std::optional<std::string> mFirstAction;
  bool mUserFavoriteStatus = false;
  uint64_t m_TimeWhenTheUserStartsStreaming = 0;  // ms since 1970
  uint64_t m_TimeTillPlay = 0;                    // ms
  uint32_t mSessionLength = 0;
  uint64_t mTimeWhenFirstFrameRendered = 0;  // ms since 1970
};
