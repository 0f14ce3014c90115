// The account key table, the property-to-key maps and the account property set.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SM/BoxProps.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACSession.h"
#include "TACTestSupport.h"
#include "UAL/Data.h"

using SE_TACTest::Json;
using SE_TACTest::Prop;

namespace {

// Checks how account data is looked up by numeric property id: the key table that names JSON keys,
// the maps that tie ids to those keys, and the set that answers reads and writes over them. A read
// can be answered from a value written earlier, from a device store or from the JSON object, and
// the tests fix which source wins. Results are compared as text that begins with the value's kind,
// so a wrong type fails as surely as a wrong value. The last test repeats reads and writes from
// several threads at once.
constexpr SE::SE_Result kOk = SE::SE_TAC_OK;
constexpr SE::SE_Result kFail = SE::SE_TAC_FAIL;

// Makes a set over the station map. The local reference to the JSON object ends on return, so
// tests that read the result also rely on the set keeping what it needs from that object.
SE_Ref<TACPropset> Channel(const std::string& json) {
  auto kv = Json(json);
  return SE_Ref<TACPropset>::Adopt(
      TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows));
}

// Makes a set over the box map and then gives it a device store, which the device-only ids need
// before they can be written. The check is an EXPECT because a fatal ASSERT cannot be used in a
// function that returns a value.
SE_Ref<TACPropset> Device(const std::string& json) {
  auto kv = Json(json);
  auto set = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, kv.Get(), SE::kBoxPropIdRows));
  EXPECT_EQ(set->InitiateAsBoxProps(), 1);
  return set;
}

}  // namespace

// Each row's id must equal its index, so a row inserted or dropped without renumbering shows up at
// the first index that no longer matches.
TEST(TACKeyTable, RowsRunWithoutGapsAndPathsCarryTheWalkFlag) {
  const _KEY_VALUE_KEY_TABLE_X* t = SE::TacKeyValueTable();
  for (uint32_t i = 0; i < SE::SE_TACKey::End; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i].keyId, i);
    // Find gives a negative number when there is no colon. A key with a colon is a path through
    // nested objects and carries flags 6, which is the plain key's 2 plus the bit 4.
    const bool path = t[i].key.Find(':') >= 0;
    EXPECT_EQ(t[i].flags, path ? 6u : 2u);
  }
  // Two rows are pinned by number and text, because the loop above would still pass if two keys
  // had swapped places.
  EXPECT_EQ(SE_TACTest::Str(t[13].key), "membertavraboxes:membertavrabox");
  EXPECT_EQ(SE_TACTest::Str(t[46].key), "shortcutchannels:shortcutchannel");
}

TEST(TACKeyTable, NestedKeysAreReadThroughTheirPath) {
  // The address sits at the top level on purpose, while the port and finder id sit inside the
  // nested object.
  auto kv = Json(R"({"tavrabox":{"finderId":"00AB","remoteViewingPort":5001},"wanIpAddress":"10.0.0.9"})");
  ASSERT_TRUE(kv);
  CSE_UAL_Desc8 text;
  EXPECT_GE(kv->GetKeyValue(SE::SE_TACKey::BoxFinderId, text), 0);
  EXPECT_EQ(SE_TACTest::Str(text), "00AB");
  uint32_t port = 0;
  EXPECT_GE(kv->GetKeyValue(SE::SE_TACKey::BoxRemoteViewingPort, port), 0);
  EXPECT_EQ(port, 5001u);
  // The key table does not fall back to a top-level key of the same name, so this lookup fails.
  // The property set does have such a fallback, which the device test below shows for id 202.
  EXPECT_LT(kv->GetKeyValue(SE::SE_TACKey::BoxWanIpAddress, text), 0);
}

// Each map read through a set over one JSON object: value kinds, position plus one, the fallback keys.
TEST(TACPropset, MapsReadTheirKeysWithTheirTypes) {
  // One read: the map and its row count, the JSON text, the id asked for and the expected text. In
  // that text "a:" stands before 8-bit text, "w:" before 16-bit text and "i:" before an integer,
  // while "fail" means the read was refused.
  struct Case {
    const char* name;
    const _PROPKEY_MAP_X_* map;
    uint32_t rows;
    const char* json;
    int32_t id;
    std::string want;
  };
  // Position 0 is in here because it must read as 1, which also tells a stored zero from a missing
  // key. The "Y" must come back as the integer 1.
  const char* channel = R"({"callSign":"KQED","favouriteStationId":77,"networkAffiliateId":12,"stationNumber":"9.1",)"
                        R"("positionIndex":0,"stationName":"Public","stationId":4401,"isHdtv":"Y"})";
  const char* profile = R"({"dateRegistered":"2011-01-02","emailAddress":"a@b.test","memberId":"m-1",)"
                        R"("optInPromotions":"true","firstName":"Ann","lastName":"Lee","countryCode":"US"})";
  // Besides plain reads, the rows cover conversions (the text "42" read as the integer 42),
  // fallback keys used when an id's own key is absent, and three ways to fail: a missing key, an
  // object where a number is wanted, and an id outside the map.
  const std::vector<Case> cases = {
      {"call sign", SE::StationPropIdKeyTable, 8, channel, 510, "a:KQED"},
      {"favourite entry", SE::StationPropIdKeyTable, 8, channel, 507, "i:77"},
      {"affiliate", SE::StationPropIdKeyTable, 8, channel, 509, "i:12"},
      {"station number", SE::StationPropIdKeyTable, 8, channel, 505, "a:9.1"},
      {"position 0 reads 1", SE::StationPropIdKeyTable, 8, channel, 506, "i:1"},
      {"station name", SE::StationPropIdKeyTable, 8, channel, 504, "a:Public"},
      {"station id", SE::StationPropIdKeyTable, 8, channel, 508, "i:4401"},
      {"hd word", SE::StationPropIdKeyTable, 8, channel, 527, "i:1"},
      {"caption for name", SE::StationPropIdKeyTable, 8, R"({"caption":"CNN"})", 504, "a:CNN"},
      {"caption for call sign", SE::StationPropIdKeyTable, 8, R"({"caption":"CNN"})", 510, "a:CNN"},
      {"tms number", SE::StationPropIdKeyTable, 8, R"({"tmsChannelNo":"204"})", 505, "a:204"},
      {"shortcut affiliate", SE::StationPropIdKeyTable, 8, R"({"shortcutChannelId":31})", 509, "i:31"},
      {"own key wins over fallback", SE::StationPropIdKeyTable, 8, R"({"callSign":"A","caption":"B"})", 510, "a:A"},
      {"missing key", SE::StationPropIdKeyTable, 8, R"({"callSign":"A"})", 508, "fail"},
      {"wrong type", SE::StationPropIdKeyTable, 8, R"({"stationId":{"x":1}})", 508, "fail"},
      {"unknown id", SE::StationPropIdKeyTable, 8, channel, 4711, "fail"},
      {"list name", SE::FavListPropIdKeyTable, 3, R"({"favouriteListName":"Mine","favouriteListId":"42"})", 502, "a:Mine"},
      {"list id from text", SE::FavListPropIdKeyTable, 3, R"({"favouriteListId":"42"})", 501, "i:42"},
      {"logo base", SE::FavListPropIdKeyTable, 3, R"({"networkLogosBaseURI":"http://l/"})", 503, "a:http://l/"},
      {"profile e-mail", SE::MemberInfoPropIdKeyTable, 11, profile, 512, "a:a@b.test"},
      {"profile opt-in word", SE::MemberInfoPropIdKeyTable, 11, profile, 516, "i:1"},
      {"profile first name widened", SE::MemberInfoPropIdKeyTable, 11, profile, 528, "w:Ann"},
      {"profile country", SE::MemberInfoPropIdKeyTable, 11, profile, 515, "a:US"},
  };
  // Every case builds its own JSON object and set, so no written value or earlier failure can
  // carry over to the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kv = Json(c.json);
    ASSERT_TRUE(kv);
    auto set = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(c.map, kv.Get(), c.rows));
    ASSERT_TRUE(set);
    EXPECT_EQ(Prop(set.Get(), c.id), c.want);
  }
}

// The one is added only when the position comes from the JSON. Stored 0 reads as 1, but a written
// 5 reads back as 5 and not 6, so callers write the position as it is to be shown.
TEST(TACPropset, OverlayShadowsTheJsonValueWithoutTheExtraOne) {
  auto ch = Channel(R"({"positionIndex":0,"callSign":"A"})");
  EXPECT_EQ(Prop(ch.Get(), 506), "i:1");
  EXPECT_EQ(ch->SE_SetProperty(506, CSE_SMValue(int32_t{5})), kOk);
  EXPECT_EQ(Prop(ch.Get(), 506), "i:5");
  EXPECT_EQ(ch->SE_SetProperty(510, CSE_SMValue(CSE_UAL_Desc8("B"))), kOk);
  EXPECT_EQ(Prop(ch.Get(), 510), "a:B");
  // Any id can be written and read back through the overlay.
  EXPECT_EQ(ch->SE_SetProperty(9999, CSE_SMValue(int32_t{-3})), kOk);
  // The station map has no row for 9999, so this value can only have come from the overlay.
  EXPECT_EQ(Prop(ch.Get(), 9999), "i:-3");
}

// Shows the order of sources for a device: a value in the store wins, and the JSON serves ids such
// as the name until they are written. Id 205 reads 0 although the JSON says "true", and changes
// only when it is set.
TEST(TACPropset, DeviceEntriesReadTheStoreBeforeTheJson) {
  auto dev = Device(R"({"displayName":"Den","lookupByFinderId":"true","wanIpAddress":"10.1.2.3",)"
                    R"("remoteViewingPort":5001,"isOwner":"Y"})");
  EXPECT_EQ(Prop(dev.Get(), 202), "w:10.1.2.3");  // "wanIpAddress" when the nested key is missing
  EXPECT_EQ(Prop(dev.Get(), 203), "i:5001");
  EXPECT_EQ(Prop(dev.Get(), 204), "w:Den");
  EXPECT_EQ(Prop(dev.Get(), 205), "i:0");          // the store's flag, not the JSON word
  EXPECT_EQ(Prop(dev.Get(), 237), "i:1");
  // Ids only the engine may write go through the store's privileged setter.
  EXPECT_EQ(dev->SE_SetProperty(214, CSE_SMValue(int32_t{31})), kOk);
  EXPECT_EQ(Prop(dev.Get(), 214), "i:31");
  EXPECT_EQ(dev->SE_SetProperty(209, CSE_SMValue(int32_t{1})), kOk);
  EXPECT_EQ(Prop(dev.Get(), 209), "i:1");
  EXPECT_EQ(dev->SE_SetProperty(205, CSE_SMValue(int32_t{1})), kOk);
  EXPECT_EQ(Prop(dev.Get(), 205), "i:1");
  EXPECT_EQ(dev->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("Attic"))), kOk);
  EXPECT_EQ(Prop(dev.Get(), 204), "w:Attic");

  // The same ids on a set without a store fail.
  auto plain = Channel("{}");
  // A set without a store takes an unknown id such as 9999 into its overlay, yet must refuse these
  // five. Accepting them would report success for a write that reached no device store.
  for (int32_t id : {200, 201, 209, 211, 214}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(plain->SE_SetProperty(id, CSE_SMValue(int32_t{1})), kFail);
  }
}

// The ticket (525) and member id (526) can be written and read while the set has no JSON object at
// all, and attaching one later must not disturb them.
TEST(TACPropset, TicketAndMemberIdAreHeldApart) {
  auto profile = SE_Ref<TACPropset>::Adopt(
      TACPropset::SE_CreateInstance(SE::MemberInfoPropIdKeyTable, nullptr, SE::kMemberInfoPropIdRows));
  // A mapped id before the profile's JSON arrived: success, value untouched.
  CSE_SMValue v(CSE_UAL_Desc8("untouched"));
  // Having no JSON object differs from having one that lacks the key: here the read succeeds and
  // leaves the value alone, while a missing key in a present object fails. Callers therefore
  // cannot take success as proof that a value was filled in.
  EXPECT_EQ(profile->SE_GetProperty(512, v), kOk);
  EXPECT_EQ(SE_TACTest::Show(v), "a:untouched");
  EXPECT_EQ(profile->SE_SetProperty(525, CSE_SMValue(CSE_UAL_Desc8("TGT-1"))), kOk);
  // Written as 16-bit text but read back as 8-bit text, so the set narrows the member id.
  EXPECT_EQ(profile->SE_SetProperty(526, CSE_SMValue(CSE_UAL_Desc16("m-9"))), kOk);
  EXPECT_EQ(Prop(profile.Get(), 525), "a:TGT-1");
  EXPECT_EQ(Prop(profile.Get(), 526), "a:m-9");
  // The JSON arrives later.
  auto kv = Json(R"({"emailAddress":"x@y.test"})");
  profile->SE_SetKeyValueSet(CSE_KeyValueSet::FromInterface(kv.Get()));
  EXPECT_EQ(Prop(profile.Get(), 512), "a:x@y.test");
  EXPECT_EQ(Prop(profile.Get(), 525), "a:TGT-1");
}

// The JSON is empty, so the ids come from the map's rows and not from the values present. Walking
// positions from 0 until the first failure yields all eight; 8 is one past the end, and a negative
// position must be refused too.
TEST(TACPropset, EnumerationGivesTheMapInOrder) {
  auto ch = Channel("{}");
  std::vector<int32_t> ids;
  int32_t id = 0;
  for (int32_t p = 0; ch->SE_EnumProperties(p, id) == kOk; ++p) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int32_t>{510, 507, 509, 505, 506, 504, 508, 527}));
  EXPECT_EQ(ch->SE_EnumProperties(8, id), kFail);
  EXPECT_EQ(ch->SE_EnumProperties(-1, id), kFail);
}

// Id 7 is answered by the account set and refused by a plain device record, which lets code
// holding either one find out which it has. Ids 0 and 1 work on both, and 2 stands for an unknown
// id.
TEST(TACPropset, InterfaceSevenTellsAnAccountSetFromADeviceRecord) {
  auto ch = Channel("{}");
  struct Case {
    uint32_t id;
    bool onAccountSet;
    bool onDeviceRecord;
  };
  auto record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  for (const Case& c : {Case{0, true, true}, Case{1, true, true}, Case{7, true, false}, Case{2, false, false}}) {
    SCOPED_TRACE(c.id);
    void* out = nullptr;
    SE::SE_Result r = ch->SE_GetOtherInterface(c.id, &out);
    EXPECT_EQ(r >= 0, c.onAccountSet);
    // A successful query adds a reference, which is given back here; after a refusal there is none
    // to release.
    if (r >= 0) ch->ReleaseRef();
    out = nullptr;
    r = record->SE_GetOtherInterface(c.id, &out);
    EXPECT_EQ(r >= 0, c.onDeviceRecord);
    if (r >= 0) record->ReleaseRef();
  }
  void* out = nullptr;
  ASSERT_EQ(ch->SE_GetOtherInterface(7, &out), kOk);
  // The pointer comes back as void*, so the cast is right only if the query stored the address of
  // the TACPropset itself and not that of one of its bases.
  EXPECT_EQ(static_cast<TACPropset*>(out), ch.Get());
  ch->ReleaseRef();
  EXPECT_EQ(ch->SE_GetOtherInterface(7, nullptr), kFail);
}

// A set handed to other threads is read while the account thread writes it: each row writes one kind of
// state (the overlay made at the first write, the two texts, the JSON object replaced, the device store
// made again, the store's finder id rewritten) from one thread while two others read it, from the first
// write on. Every value read must be whole. Bounded counts; ThreadSanitizer checks the interleavings.
TEST(TACPropset, ReadWhileAnotherThreadWritesIt) {
  using Check = std::function<bool(int32_t id, SE::SE_Result r, const CSE_SMValue& v)>;
  // rfind with start position 0 can match only at the beginning, so this tests the prefix without
  // searching the rest of the text.
  const auto startsWith = [](const CSE_SMValue& v, const std::string& prefix) {
    return SE_TACTest::Show(v).rfind(prefix, 0) == 0;
  };
  // A 16-byte buffer whose bytes all equal b.
  const auto pattern = [](uint8_t b) {
    SE_Ref<ISE_SMData> d;
    ISE_SMData::SE_SMNewData(d.Out());
    uint8_t bytes[16];
    std::fill(std::begin(bytes), std::end(bytes), b);
    d->SE_SetData(bytes, sizeof bytes);
    return d;
  };
  // make builds a new set, write performs the i-th change on the writer thread, ids are what the
  // readers ask for, and good decides whether a result is acceptable at any moment before, during
  // or after the writes.
  struct Case {
    const char* name;
    std::function<SE_Ref<TACPropset>()> make;
    std::function<void(TACPropset*, int)> write;
    std::vector<int32_t> ids;
    Check good;
  };
  const std::vector<Case> cases = {
      {"positions: the overlay is made at the first write",
       [] { return Channel(R"({"positionIndex":0,"callSign":"A"})"); },
       [](TACPropset* s, int i) { s->SE_SetProperty(506, CSE_SMValue(int32_t{i + 2})); },
       {506, 510},
       [&](int32_t id, SE::SE_Result r, const CSE_SMValue& v) {
         // Id 506 may show the JSON's 1 or any written number from 2 to 201, so only its kind is
         // checked. Id 510 is never written and must stay "A" while the overlay appears beside it.
         return r == kOk && startsWith(v, id == 506 ? "i:" : "a:A");
       }},
      {"ticket and member id",
       [] {
         return SE_Ref<TACPropset>::Adopt(
             TACPropset::SE_CreateInstance(SE::MemberInfoPropIdKeyTable, nullptr, SE::kMemberInfoPropIdRows));
       },
       [](TACPropset* s, int i) {
         s->SE_SetProperty(525, CSE_SMValue(CSE_UAL_Desc8(("TGT-" + std::to_string(i)).c_str())));
         s->SE_SetProperty(526, CSE_SMValue(CSE_UAL_Desc16(("m-" + std::to_string(i)).c_str())));
       },
       {525, 526},
       [&](int32_t id, SE::SE_Result r, const CSE_SMValue& v) {
         const std::string shown = SE_TACTest::Show(v);
         // An empty text is what a reader gets before the first write. The two ids are written one
         // after the other, so a reader may see a new ticket with an older member id; each is
         // judged alone.
         return r == kOk && (shown == "a:" || startsWith(v, id == 525 ? "a:TGT-" : "a:m-"));
       }},
      {"the profile's JSON object replaced",
       [] {
         return SE_Ref<TACPropset>::Adopt(
             TACPropset::SE_CreateInstance(SE::MemberInfoPropIdKeyTable, nullptr, SE::kMemberInfoPropIdRows));
       },
       [](TACPropset* s, int i) {
         auto kv = Json(R"({"emailAddress":"e)" + std::to_string(i) + R"(@x.test"})");
         s->SE_SetKeyValueSet(CSE_KeyValueSet::FromInterface(kv.Get()));
       },
       {512},
       [&](int32_t, SE::SE_Result r, const CSE_SMValue& v) {
         // Before the first object the value stays as passed (empty).
         return r == kOk && (v.Type() == CSE_SMValue::SE_TYPE_EMPTY || startsWith(v, "a:e"));
       }},
      {"the device store made again",
       [] { return Device(R"({"displayName":"Den"})"); },
       [](TACPropset* s, int i) {
         // Making the store again drops the written name, so id 204 falls back to "Den" from the
         // JSON until "Attic" is written again. That is why the check accepts both names.
         s->InitiateAsBoxProps();
         s->SE_SetProperty(214, CSE_SMValue(int32_t{i}));
         s->SE_SetProperty(204, CSE_SMValue(CSE_UAL_Desc16("Attic")));
       },
       {214, 204},
       [&](int32_t id, SE::SE_Result r, const CSE_SMValue& v) {
         const std::string shown = SE_TACTest::Show(v);
         return r == kOk && (id == 214 ? startsWith(v, "i:") : shown == "w:Den" || shown == "w:Attic");
       }},
      {"the device store's finder id rewritten",
       [&] {
         auto d = Device("{}");
         // Written before the threads start, since the check rejects a value without data and a
         // reader may get in before the first write.
         d->SE_SetProperty(201, CSE_SMValue(pattern(0).Get()));
         return d;
       },
       [&](TACPropset* s, int i) { s->SE_SetProperty(201, CSE_SMValue(pattern(static_cast<uint8_t>(i)).Get())); },
       {201},
       [](int32_t, SE::SE_Result r, const CSE_SMValue& v) {
         // The bytes are read after the get returned, while the writer goes on.
         ISE_SMData* d = v.GetData();
         // Checked before the bytes are touched, so a failed read counts as bad instead of
         // crashing. If a rewrite reached a buffer already handed out, say eight bytes of 5
         // followed by eight of 6, the comparison below would fail at k = 8.
         if (r != kOk || !d || d->SE_Size() != 16 || !d->SE_Data()) return false;
         for (uint32_t k = 1; k < 16; ++k)
           if (d->SE_Data()[k] != d->SE_Data()[0]) return false;
         return true;
       }},
  };
  // Staying below 256 keeps the byte patterns distinct, as the write number is cast to a single
  // byte.
  constexpr int kWrites = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<TACPropset> set = c.make();
    // Must come before any thread starts: a fatal check returns at once, and destroying a
    // std::thread that is still joinable ends the process.
    ASSERT_TRUE(set);
    // Holds all three threads until they exist, so the first write, which creates some of the
    // state, overlaps with reads.
    std::atomic<bool> go{false};
    // Readers only count bad values, and the total is checked once after the joins.
    std::atomic<int> bad{0};
    std::thread writer([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kWrites; ++i) c.write(set.Get(), i);
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
      readers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kWrites; ++i) {
          for (int32_t id : c.ids) {
            // A new value for each read, because a get may succeed without filling it in, and a
            // leftover from the previous read would then pass for a fresh result.
            CSE_SMValue v;
            const SE::SE_Result result = set->SE_GetProperty(id, v);
            if (!c.good(id, result, v)) ++bad;
          }
        }
      });
    }
    go.store(true);
    // All threads are joined before the set, the counters and the case go out of scope, since the
    // threads use them by reference or raw pointer.
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
  }
}
