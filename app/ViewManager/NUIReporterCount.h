// NUIReporterCount: what the usage-analytics record reports about one viewing session, made with the view
// manager. This holds the record's data; the operations that count into it and reset it come with the
// usage-analytics sending.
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
