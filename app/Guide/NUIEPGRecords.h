// The small records the guide screens and the guide controller pass around: the parameters of a guide
// query (view command 108), a chosen programme row (view command 114), one channel of a guide response,
// and one entry of the channel-number index bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Base/Base.h"
#include "EPG/EPG.h"
#include "OSAL/Sys.h"
#include "TAC/TACSession.h"
#include "platform/ui/Object.h"

class ISE_SMData;

class NUIEPGQueryParams final : public PL::Object {
 public:
  int32_t mFilterType = 0;          // 0 on air at the start, 1 starting at or after it, 2 overlapping the window
  int32_t mChannelsType = 0;        // 0 the master list, 1 the user's favourites
  int32_t mMinDurationInMins = 25;  // window length after the start time
  int32_t mCacheDurationInMins = 0; // further minutes prefetched after the window (favourites source)
  int32_t mMinChannelsNo = 0;       // channels with data before the first data callback (at most 20)
  _SSE_Time mUTCTime{};             // the start time as UTC calendar fields
  int32_t mLocalTime = 0;           // start of the shown half-hour slot, seconds since 1970
  bool mIsValid = false;            // a start time has been chosen
  bool mHDListOnly = false;
  int32_t mEPGMainViewMode = 2;     // the list's segment: 0 all, 1 HD, 2 my favourites
};

class NUIEPGCellItem final : public PL::Object {
 public:
  std::string mChannelNumber;  // station number, "major.minor" or the major number alone
  int32_t mNoOfRightClicks = 0;
  std::string mCallSign;
  std::string mShowTitle;
};

// One channel of a guide response; holds one reference to the channel data.
class NUIChannelDataItem final : public PL::Object {
 public:
  SE_Ref<SE::ISE_ChannelData> mChannelData;
};

// One range of the channel-number index bar and the list position it scrolls to.
class NUIEPGNumberBarItem final : public PL::Object {
 public:
  std::string mFirstChannelNumber;
  std::string mSecondChannelNumber;
  int32_t mIndexInMasterList = 0;
};

// The number of channels of a list; 0 without a list or when it cannot be read.
inline uint32_t UIChannelListCount(SE::ISE_TACChannelList* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

// The channel at index with one reference held; none out of range.
inline SE_Ref<ISE_SMPropSet> UIChannelListAt(SE::ISE_TACChannelList* list, uint32_t index) {
  ISE_SMPropSet* raw = nullptr;
  if (!list || SE::SE_Failed(list->GetAt(index, &raw)) || !raw) return {};
  return SE_Ref<ISE_SMPropSet>::Adopt(raw);
}

// A text property (UTF-16 or 8-bit; a number is written in decimal) as UTF-8; none when it cannot be read.
std::optional<std::string> UIPropText(ISE_SMPropSet* set, int32_t id);
// A number property (a text is read as its leading integer); none when it cannot be read.
std::optional<int64_t> UIPropNumber(ISE_SMPropSet* set, int32_t id);
// A finder id's 16 bytes as 32 lower-case hexadecimal digits; none for data of any other length.
std::optional<std::string> UIFinderIdText(ISE_SMData* data);
