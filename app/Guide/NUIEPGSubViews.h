// The guide container's protocol for its sub-views, and the sub-views that come with a later change (the
// no-guide page, the date-time picker, the two favourites editors, the index bar and the segment control)
// in their smallest working form: each keeps what it is given and reports back through the protocol only
// when the guide's own code asks it to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Guide/NUIEPGRecords.h"
#include "platform/ui/View.h"

// What a guide sub-view reports to the guide container.
class NUIEpgSubViewProtcol {
 public:
  virtual ~NUIEpgSubViewProtcol() = default;
  // Event numbers as the container documents them; data as each event says.
  virtual void epgSubViewEvent(int32_t event, void* data) = 0;
  virtual int64_t getCurrentTavraBoxId() = 0;
};

// One channel of the favourites editors: the channel, whether it is ticked, and the number typed for an
// input without a guide.
class NUIEPGChannelItem final : public PL::Object {
 public:
  SE_Ref<ISE_SMPropSet> mChannelPtr;
  bool mChecked = false;
  std::string mChannelNoForNonEPG;
};

// The no-guide page.
class NUIBlankEPGView final : public PL::View {
 public:
  explicit NUIBlankEPGView(NUIEpgSubViewProtcol* parent) : mParent(parent) {}
  std::string ClassName() const override { return "NUIBlankEPGView"; }
  NUIEpgSubViewProtcol* mParent;
};

// The date-time picker.
class NUIEPGDateTimeView final : public PL::View {
 public:
  explicit NUIEPGDateTimeView(NUIEpgSubViewProtcol* parent) : mParent(parent) {}
  std::string ClassName() const override { return "NUIEPGDateTimeView"; }
  NUIEpgSubViewProtcol* mParent;
  std::string mRefreshTimeText;  // the text of mRefreshTimeLabel
};

// The favourites list editor.
class NUIEPGEditFavDeleteView final : public PL::View {
 public:
  explicit NUIEPGEditFavDeleteView(NUIEpgSubViewProtcol* parent) : mParent(parent) {}
  std::string ClassName() const override { return "NUIEPGEditFavDeleteView"; }
  void setFavListArray(const std::vector<PL::Ref<PL::Object>>& items) { mItems = items; }
  NUIEpgSubViewProtcol* mParent;
  std::vector<PL::Ref<PL::Object>> mItems;
};

// The add-favourites editor.
class NUIEPGEditFavAddView final : public PL::View {
 public:
  NUIEPGEditFavAddView(NUIEpgSubViewProtcol* parent, std::vector<PL::Ref<PL::Object>> items,
                       std::vector<PL::Ref<NUIEPGNumberBarItem>> bar, bool epgEnabled)
      : mParent(parent), mItems(std::move(items)), mBar(std::move(bar)), mEPGEnabled(epgEnabled) {}
  std::string ClassName() const override { return "NUIEPGEditFavAddView"; }
  void updateUIList(std::vector<PL::Ref<PL::Object>> items, std::vector<PL::Ref<NUIEPGNumberBarItem>> bar) {
    mItems = std::move(items);
    mBar = std::move(bar);
  }
  NUIEpgSubViewProtcol* mParent;
  std::vector<PL::Ref<PL::Object>> mItems;
  std::vector<PL::Ref<NUIEPGNumberBarItem>> mBar;
  bool mEPGEnabled;
};

// The channel-number index bar: a touched entry is reported by its index.
class NUIEPGBarView final : public PL::View {
 public:
  NUIEPGBarView(std::function<void(int32_t)> touched, PL::Rect frame, std::vector<PL::Ref<NUIEPGNumberBarItem>> entries)
      : PL::View(frame), mTouched(std::move(touched)), mEntries(std::move(entries)) {}
  std::string ClassName() const override { return "NUIEPGBarView"; }
  void labelTouchedWithIndex(int32_t index) {
    if (mTouched) mTouched(index);
  }
  std::function<void(int32_t)> mTouched;
  std::vector<PL::Ref<NUIEPGNumberBarItem>> mEntries;
};

// Index entries over a list of channel numbers (integer values of the station numbers): six ranges from
// the first to the last number, each step = count / 6 wide (the sixth ends at the last number), numbers
// written with "%d". Each entry's position is the first list position whose number reaches the entry's
// first number; an entry no number reaches gets unreached. No entries for an empty list.
std::vector<PL::Ref<NUIEPGNumberBarItem>> UIMakeNumberBarEntries(const std::vector<int32_t>& numbers,
                                                                 int32_t unreached);
