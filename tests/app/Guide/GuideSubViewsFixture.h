// The fixture of the guide sub-view tests (index bar, no-guide page, date-time picker, favourites editors,
// reminders): the application fixture on the manual clock in UTC with the C locale, a landscape key window
// with a root view, channel lists made by the account client's own parser (name, call sign, affiliate and
// station id as the account service sends them), guide channels made by the engine's own parser, and
// recorders for the container's view commands and for a sub-view's events.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/ScopedTimeZone.h"
#include "Directory/NUITavraBoxItem.h"
#include "EPG/ChannelData.h"
#include "EPG/EPGQueryFixture.h"
#include "EPG/ProgramData.h"
#include "Guide/NUIEPGMainView.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGView.h"
#include "TAC/TACTestSupport.h"
#include "app/AppFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace NUI_Test {

// One channel of a channel list as the account service describes it.
struct Station {
  std::string number;
  std::string callSign;
  std::string name;  // empty: no name
  int stationId = 0;
  int affiliate = 0;  // 0: none
  std::string Json() const {
    std::string j = R"({"stationNumber":")" + number + R"(","callSign":")" + callSign + "\"";
    if (!name.empty()) j += R"(,"stationName":")" + name + "\"";
    if (stationId) j += R"(,"stationId":)" + std::to_string(stationId);
    if (affiliate) j += R"(,"networkAffiliateId":)" + std::to_string(affiliate);
    return j + R"(,"isHdtv":"N"})";
  }
};

inline SE_Ref<SE::ISE_TACChannelList> StationList(const std::vector<Station>& stations) {
  auto header = SE_TACTest::Json(R"({"favouriteListId":7})");
  auto list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, header.Get(), SE::kFavListPropIdRows));
  for (const Station& s : stations) {
    auto kv = SE_TACTest::Json(s.Json());
    TACPropset* channel = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
    EXPECT_EQ(list->AddChannel(*channel, 0), SE::SE_TAC_OK);
  }
  return SE_Ref<SE::ISE_TACChannelList>(list.Get());
}

// n stations numbered from first, call signs "K<number>", names "Name <number>", station ids 5000 + number.
inline std::vector<Station> Stations(int n, int first = 2) {
  std::vector<Station> out;
  for (int i = 0; i < n; ++i) {
    const std::string no = std::to_string(first + i);
    out.push_back({no, "K" + no, "Name " + no, 5000 + first + i, 100 + i});
  }
  return out;
}

// The call signs (property 510) of an editing array.
inline std::vector<std::string> CallSigns(const std::vector<PL::Ref<PL::Object>>& items) {
  std::vector<std::string> out;
  for (const auto& o : items) {
    auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get());
    out.push_back(item ? UIPropText(item->mChannelPtr.Get(), 510).value_or("?") : "not an item");
  }
  return out;
}

// The guide controller's side of the container (its delegate): each command, with the favourites array of
// command 107.
class GuideCommandRecorder final : public NUIEPGViewDelegate {
 public:
  struct Command {
    int32_t command = 0;
    std::optional<std::vector<std::string>> callSigns;  // 107: the array sent
    std::optional<std::vector<std::string>> numbers;    // 107: the numbers (property 505)
    std::string text;                                   // 132
  };
  void handleCommand(int32_t command, NUICommandData data) override {
    Command c{command, std::nullopt, std::nullopt, {}};
    const auto* change = data.As<const std::vector<PL::Ref<PL::Object>>>();
    if (command == EEPGViewUpdateFavoritesCmd && change) {
      const auto& items = *change;
      c.callSigns = CallSigns(items);
      std::vector<std::string> numbers;
      for (const auto& o : items)
        if (auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get()))
          numbers.push_back(UIPropText(item->mChannelPtr.Get(), 505).value_or("?"));
      c.numbers = numbers;
    }
    if (const auto* text = data.As<const std::string>(); command == ELogEventCmd && text) c.text = *text;
    commands.push_back(c);
  }
  int64_t getCurrentTavraBoxId() override { return boxId; }
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> out;
    for (const Command& c : commands) out.push_back(c.command);
    return out;
  }
  const Command* Last(int32_t command) const {
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
      if (it->command == command) return &*it;
    return nullptr;
  }
  std::vector<Command> commands;
  int64_t boxId = 7;
};

// A sub-view's parent: the events with their dates (11 and 12) and the device id it answers.
class SubViewEventRecorder final : public NUIEpgSubViewProtcol {
 public:
  void epgSubViewEvent(int32_t event, void* data) override {
    events.push_back(event);
    if ((event == 11 || event == 12) && data) dates.push_back(*static_cast<const double*>(data));
    if (event == 18 && data) logs.push_back(*static_cast<const std::string*>(data));
  }
  int64_t getCurrentTavraBoxId() override { return boxId; }
  std::vector<int32_t> events;
  std::vector<double> dates;
  std::vector<std::string> logs;
  int64_t boxId = 7;
};

class GuideSubViewsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    PL::AlertView::ClearVisible();
  }
  void TearDown() override {
    if (m_window) {
      m_window->SetRootViewController(nullptr);
      m_window.Reset();
    }
    PL::AlertView::ClearVisible();
    AppTest::TearDown();
  }
  // Sets the manual clock's calendar time (UTC).
  static void At(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    Loop().UseManualClock(std::chrono::system_clock::from_time_t(timegm(&t)));
  }
  static double Utc(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<double>(timegm(&t));
  }
  // A landscape key window whose root view fills it.
  PL::View* RootView() {
    if (!m_window) {
      m_window = PL::Make<PL::Window>(PL::Rect(0, 0, 480, 320));
      m_window->SetRootViewController(PL::Make<PL::ViewController>());
      m_window->MakeKeyAndVisible();
      Turn();
    }
    return m_window->RootViewController()->GetView();
  }
  PL::Window* GetWindow() const { return m_window.Get(); }
  // A guide channel made from a channel-list entry, with programmes {start, end, title} ("" for no title).
  static SE_Ref<SE::ISE_ChannelData> Channel(const Station& station,
                                             const std::vector<std::tuple<std::string, std::string, std::string>>& shows) {
    SE_Ref<SE::ISE_TACChannelList> one = StationList({station});
    SE_Ref<ISE_SMPropSet> entry = UIChannelListAt(one.Get(), 0);
    auto channel = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromEntry(entry.Get()));
    std::string docs;
    for (const auto& [start, end, title] : shows) {
      docs += (docs.empty() ? "" : ",") + std::string(R"({"tms_channel_no":")") + station.number +
              R"(","start_date_time":")" + start + R"(","end_date_time":")" + end + "\"" +
              (title.empty() ? std::string() : R"(,"title":")" + title + R"(","description":"About )" + title + "\"") + "}";
    }
    const std::string reply = R"({"response":{"docs":[)" + docs + "]}}";
    auto list = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
    CSE_ProgramData::SE_Parse(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()), list.Get());
    while (auto* p = static_cast<CSE_ProgramData*>(list->SE_Remove(0u))) {
      channel->SE_AddProgram(p);
      p->ReleaseRef();
    }
    return SE_Ref<SE::ISE_ChannelData>(channel.Get());
  }
  static std::vector<PL::Ref<PL::AlertView>> Alerts() { return PL::AlertView::Visible(); }

  SE_Test::ScopedTimeZone m_tz{"UTC"};
};

}  // namespace NUI_Test
