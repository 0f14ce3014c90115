#include "Guide/NUIEPGSubViews.h"

std::vector<PL::Ref<NUIEPGNumberBarItem>> UIMakeNumberBarEntries(const std::vector<int32_t>& numbers,
                                                                 int32_t unreached) {
  std::vector<PL::Ref<NUIEPGNumberBarItem>> out;
  if (numbers.empty()) return out;
  constexpr int kEntries = 6;
  const int64_t last = numbers.back();
  const int64_t step = static_cast<int64_t>(numbers.size()) / kEntries;
  int64_t start = numbers.front();
  for (int k = 0; k < kEntries; ++k) {
    const int64_t end = k == kEntries - 1 ? last : start + step;
    auto e = PL::Make<NUIEPGNumberBarItem>();
    e->mFirstChannelNumber = std::to_string(start);
    e->mSecondChannelNumber = std::to_string(end);
    e->mIndexInMasterList = unreached;
    for (size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] >= start || k == 0) {
        e->mIndexInMasterList = static_cast<int32_t>(i);
        break;
      }
    out.push_back(e);
    start = end + 1;
  }
  return out;
}
