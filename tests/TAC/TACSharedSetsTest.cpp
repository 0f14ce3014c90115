// The sets the account session hands to other threads, read there while the account thread writes them:
// the channels of a channel list, the session's device records, its favourite channels (as the service
// sent them, and as the plain copies a replaced list holds) and the member profile. The application's
// main thread keeps the sets it was handed and reads them with no lock of the session's, so each set must
// stay whole while the list renumbers it, an edit copies into it or a reply replaces what it reads.
// Bounded counts; the ThreadSanitizer run of this program checks the interleavings.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SM/BoxProps.h"
#include "TAC/TACBoxOps.h"
#include "TAC/TACChListsOps.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACLogin.h"
#include "TAC/TACPropset.h"
#include "TAC/TACRequest.h"
#include "TACFakeFixture.h"
#include "UAL/Data.h"

namespace SE_TACSharedSetsTest {

using SE_TACTest::Json;
using SE_TACTest::Show;

constexpr SE::SE_Result kOk = SE::SE_TAC_OK;
constexpr int kSteps = 120;  // writes of the account thread per case
constexpr int kReaders = 2;

// A favourite list reply: list 7 with channels 11..10+n at positions 1..n.
std::string FavouriteReply(int n) {
  std::string json = R"({"favouriteListId":7,"memberMobileFavouriteChannels":{"membermobilefavouritechannel":[)";
  for (int i = 1; i <= n; ++i)
    json += std::string(i > 1 ? "," : "") + R"({"favouriteStationId":)" + std::to_string(10 + i) +
            R"(,"callSign":"C)" + std::to_string(i) + R"(","stationNumber":")" + std::to_string(i) +
            R"(","networkAffiliateId":3,"positionIndex":)" + std::to_string(i - 1) + "}";
  return json + "]}}";
}

// A channel over JSON (one reference for the caller).
SE_Ref<ISE_SMPropSet> Channel(const std::string& json) {
  auto kv = Json(json);
  return SE_Ref<ISE_SMPropSet>::Adopt(
      TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows));
}

// Every channel of list, each with a reference: what a reader that was handed the list keeps.
std::vector<SE_Ref<ISE_SMPropSet>> ChannelsOf(SE::ISE_TACChannelList* list) {
  std::vector<SE_Ref<ISE_SMPropSet>> out;
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return out;
  for (uint32_t i = 0; i < n; ++i) {
    SE_Ref<ISE_SMPropSet> c;
    if (SE::SE_Succeeded(list->GetAt(i, c.Out()))) out.push_back(std::move(c));
  }
  return out;
}

// True when v is a 16-byte buffer whose bytes are all equal.
bool WholeFinderId(const CSE_SMValue& v) {
  ISE_SMData* d = v.GetData();
  if (!d || d->SE_Size() != 16 || !d->SE_Data()) return false;
  for (uint32_t k = 1; k < 16; ++k)
    if (d->SE_Data()[k] != d->SE_Data()[0]) return false;
  return true;
}

class TACSharedSetsTest : public SE_TACTest::TACFakeTest {
 protected:
  void SetUp() override {
    TACFakeTest::SetUp();
    LoginWithTicket();
  }
  SE_Ref<SE::ISE_TACChannelList> FirstFavourites() {
    SE::ISE_TACChannelList* l = nullptr;
    if (Impl()->GetFavChannelList(0, &l) != SE::SE_TAC_FAV_LIST) return {};
    return SE_Ref<SE::ISE_TACChannelList>::Adopt(l);
  }
  void LoadFavourites(int n) {
    ASSERT_EQ(Impl()->ChListsOps()->CreateListTACFavorites(CSE_KeyValueSet::FromInterface(Json(FavouriteReply(n)).Get())),
              kOk);
  }
};

// One row: how the session's state is made, what the reader keeps (taken the way the application takes
// it), one step of the account thread, which ids the reader reads and what a whole value looks like.
struct Row {
  const char* name;
  std::function<void()> fill;
  std::function<std::vector<SE_Ref<ISE_SMPropSet>>()> handOut;
  std::function<void(int step)> write;
  std::vector<int32_t> ids;
  std::function<bool(int32_t id, SE::SE_Result r, const CSE_SMValue& v)> whole;
  // After the writes: the shape of what the session holds, checked by the row.
  std::function<void()> after;
};

TEST_F(TACSharedSetsTest, HandedOutSetsStayWholeWhileTheAccountThreadWritesThem) {
  // A channel's position and call sign.
  const auto channelWhole = [](int32_t id, SE::SE_Result r, const CSE_SMValue& v) {
    if (SE::SE_Failed(r)) return false;  // a plain copy answers 0, an account set 0xa0000
    if (id == SE::SE_TACProp::Position) return v.Type() == CSE_SMValue::SE_TYPE_INT && static_cast<int32_t>(v) >= 1;
    if (id == SE::SE_TACProp::FavStationId) return v.Type() == CSE_SMValue::SE_TYPE_INT && static_cast<int32_t>(v) > 10;
    return Show(v).rfind("a:C", 0) == 0;
  };
  const std::vector<int32_t> channelIds = {SE::SE_TACProp::Position, SE::SE_TACProp::FavStationId,
                                           SE::SE_TACProp::CallSign};
  // Moves favourite 11 + step % 6 of list 7 to position 1 + (step * 5) % 6: every position is written.
  const auto reorder = [this](int step) {
    auto moved = Channel(R"({"favouriteStationId":)" + std::to_string(11 + step % 6) + R"(,"positionIndex":)" +
                         std::to_string((step * 5) % 6) + "}");
    Impl()->ReorderFavorites("7", moved.Get());
  };
  const auto favouritesAfter = [this] {
    auto list = FirstFavourites();
    ASSERT_TRUE(list);
    // Still six channels at positions 1..6, whatever order the moves left.
    std::vector<int> seen(7, 0);
    for (auto& c : ChannelsOf(list.Get())) {
      CSE_SMValue v;
      ASSERT_TRUE(SE::SE_Succeeded(c->SE_GetProperty(SE::SE_TACProp::Position, v)));
      const int p = static_cast<int32_t>(v);
      ASSERT_TRUE(p >= 1 && p <= 6) << p;
      ++seen[p];
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 1, 1, 1}));
  };

  SE_Ref<CSE_TACChannelList> bare;  // the channel list of the first row
  const std::vector<Row> rows = {
      {"channel list: removals and ordered adds renumber every channel",
       [&] {
         auto kv = Json("{}");
         bare = SE_Ref<CSE_TACChannelList>::Adopt(
             CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, kv.Get(), SE::kFavListPropIdRows));
         for (int i = 1; i <= 20; ++i) {
           auto c = Channel(R"({"favouriteStationId":)" + std::to_string(10 + i) + R"(,"callSign":"C)" +
                            std::to_string(i) + R"(","positionIndex":)" + std::to_string(i - 1) + "}");
           ASSERT_EQ(bare->AddChannel(*c, 0), kOk);
           c.Detach();
         }
       },
       [&] { return ChannelsOf(bare.Get()); },
       [&](int step) {
         // The front channel leaves (the rest move down), a new one comes in at the front (the rest move up).
         bare->RemoveChannel(0);
         auto c = Channel(R"({"favouriteStationId":)" + std::to_string(100 + step) + R"(,"callSign":"C)" +
                          std::to_string(100 + step) + R"(","positionIndex":0})");
         if (bare->AddChannel(*c, 1) == kOk) c.Detach();
       },
       channelIds, channelWhole,
       [&] {
         uint32_t n = 0;
         EXPECT_EQ(bare->GetCount(n), kOk);
         EXPECT_EQ(n, 20u);
       }},
      {"device list: an edit copies a record into the stored one and moves it to the front",
       [&] {
         std::string reply = R"({"membertavraboxes":{"membertavrabox":[)";
         for (int i = 1; i <= 3; ++i)
           reply += std::string(i > 1 ? "," : "") + R"({"memberTavraBoxId":)" + std::to_string(i) +
                    R"(,"displayName":"Den","tavrabox":{"finderId":")" + std::string(32, static_cast<char>('0' + i)) +
                    R"(","wanIpAddress":"192.0.2.1"}})";
         reply += "]}}";
         ASSERT_EQ(Impl()->BoxOps()->CreateListTACBoxes(CSE_KeyValueSet::FromInterface(Json(reply).Get())), kOk);
       },
       [&] {
         // What the listener was handed: the session's device list, each record kept with a reference.
         std::vector<SE_Ref<ISE_SMPropSet>> out;
         SE_UAL::ISE_UAL_List* list = Impl()->BoxList();
         for (uint32_t i = 0; i < list->SE_Count(); ++i)
           out.emplace_back(static_cast<SE::ISE_TB_BoxProps*>((*list)[i]));
         return out;
       },
       [&](int step) {
         auto edited = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
         edited->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(int32_t{1 + step % 3}), 1);
         edited->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16("Attic")));
         edited->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16("192.0.2.9")));
         SE_Ref<ISE_SMData> finder;
         ISE_SMData::SE_SMNewData(finder.Out());
         uint8_t bytes[16];
         std::fill(std::begin(bytes), std::end(bytes), static_cast<uint8_t>(step));
         finder->SE_SetData(bytes, sizeof bytes);
         edited->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(finder.Get()));
         EXPECT_EQ(Impl()->EditBox(edited.Get()), kOk);
       },
       {SE::SE_BoxProp::FinderId, SE::SE_BoxProp::Name, SE::SE_BoxProp::Address, SE::SE_BoxProp::AccountDeviceId},
       [](int32_t id, SE::SE_Result r, const CSE_SMValue& v) {
         if (SE::SE_Failed(r)) return false;  // a plain copy answers 0, an account set 0xa0000
         const std::string shown = Show(v);
         switch (id) {
           case SE::SE_BoxProp::FinderId:
             return WholeFinderId(v);
           case SE::SE_BoxProp::Name:
             return shown == "w:Den" || shown == "w:Attic";
           case SE::SE_BoxProp::Address:
             return shown == "w:192.0.2.1" || shown == "w:192.0.2.9";
           default:
             return shown == "i:1" || shown == "i:2" || shown == "i:3";
         }
       },
       [&] { EXPECT_EQ(Impl()->BoxList()->SE_Count(), 3u); }},
      {"favourites: moves renumber the channels the service sent",
       [&] { LoadFavourites(6); },
       [&] { return ChannelsOf(FirstFavourites().Get()); },
       reorder, channelIds, channelWhole, favouritesAfter},
      {"favourites: moves renumber the plain copies of a replaced list",
       [&] {
         LoadFavourites(6);
         // The list is replaced by copies of its channels, as a replace-list update leaves it.
         auto originals = ChannelsOf(FirstFavourites().Get());
         std::vector<const ISE_SMPropSet*> channels;
         for (auto& c : originals) channels.push_back(c.Get());
         CSE_UAL_Desc8 body;
         ASSERT_EQ(Impl()->ChListsOps()->GetHttpBodyForUpdateFav(channels.data(), static_cast<int32_t>(channels.size()),
                                                                 0, body),
                   kOk);
         auto record = SE_Ref<STACRequest>::Adopt(
             STACRequest::SE_Create(nullptr, nullptr, SE::TAC_OP_REPLACE_FAV_LIST, nullptr, nullptr, nullptr, 1, 0));
         record->m_pListId = new CSE_UAL_Desc8("7");
         ASSERT_EQ(Impl()->SE_AddNewFavList(record.Get()), kOk);
         auto copies = ChannelsOf(FirstFavourites().Get());
         ASSERT_EQ(copies.size(), 6u);
         void* out = nullptr;
         ASSERT_LT(copies[0]->SE_GetOtherInterface(SE_IID::TACPropSet, &out), 0);  // a plain set
       },
       [&] { return ChannelsOf(FirstFavourites().Get()); },
       reorder, channelIds, channelWhole, favouritesAfter},
      {"member profile: login replies set the ticket, profile replies replace the JSON object",
       [&] {},
       [&] { return std::vector<SE_Ref<ISE_SMPropSet>>{}; },  // the reader asks the session each time
       [&](int step) {
         const std::string n = std::to_string(step);
         if (step % 2 == 0) {
           auto login = Json(R"({"ticket":"TGT-)" + n + R"(","identity":"m)" + n + "\"}");
           Impl()->LoginHelper()->SetTicketAndMemberId(CSE_KeyValueSet::FromInterface(login.Get()));
         } else {
           auto profile = Json(R"({"emailAddress":"e)" + n + R"(@x.test"})");
           Impl()->LoginHelper()->SetMemberInfo(CSE_KeyValueSet::FromInterface(profile.Get()));
         }
       },
       {SE::SE_TACProp::Ticket, SE::SE_TACProp::MemberId, SE::SE_TACProp::EmailAddress},
       [](int32_t id, SE::SE_Result r, const CSE_SMValue& v) {
         if (SE::SE_Failed(r)) return false;  // a plain copy answers 0, an account set 0xa0000
         const std::string shown = Show(v);
         // A profile read between its making and its first write reads empty.
         if (shown == "a:" || shown == "-") return true;
         if (id == SE::SE_TACProp::Ticket) return shown.rfind("a:TGT-", 0) == 0;
         if (id == SE::SE_TACProp::MemberId) return shown.rfind("a:m", 0) == 0;
         return shown.rfind("a:e", 0) == 0;
       },
       [&] {
         SE_Ref<ISE_SMPropSet> profile;
         ASSERT_EQ(m_session->SE_GetMemberInfo(profile.Out()), kOk);
         CSE_SMValue v;
         ASSERT_EQ(profile->SE_GetProperty(SE::SE_TACProp::EmailAddress, v), kOk);
         EXPECT_EQ(Show(v), "a:e" + std::to_string(kSteps - 1) + "@x.test");
       }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.fill();
    if (HasFatalFailure()) return;
    const std::vector<SE_Ref<ISE_SMPropSet>> kept = row.handOut();
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::thread account([&] {
      while (!go.load()) std::this_thread::yield();
      for (int step = 0; step < kSteps; ++step) row.write(step);
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < kSteps; ++round) {
          std::vector<SE_Ref<ISE_SMPropSet>> sets = kept;
          if (sets.empty()) {
            SE_Ref<ISE_SMPropSet> profile;
            if (SE::SE_Succeeded(m_session->SE_GetMemberInfo(profile.Out()))) sets.push_back(std::move(profile));
          }
          for (auto& set : sets) {
            for (int32_t id : row.ids) {
              CSE_SMValue v;
              const SE::SE_Result result = set->SE_GetProperty(id, v);
              if (!row.whole(id, result, v)) ++bad;
            }
          }
        }
      });
    }
    go.store(true);
    account.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    row.after();
  }
}

}  // namespace SE_TACSharedSetsTest
