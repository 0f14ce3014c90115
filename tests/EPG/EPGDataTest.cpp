// Channel and programme data: programmes parsed from search replies, channels made from account list
// entries (real account property sets over JSON) and from typed channel numbers, and what the user
// interface reads of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EPG/ChannelData.h"
#include "EPG/ProgramData.h"
#include "EPGTestSupport.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACTestSupport.h"

using SE_EPGTest::Show;
using SE_EPGTest::Str;
using SE_EPGTest::T;

namespace {

// Runs search replies and channel descriptions through the programme and channel classes and
// compares what comes back with expected text. A reply is parsed into a list made here, each
// programme in it is flattened to one line by Describe, and Drain then releases the list's
// programmes. Channels are built either from a JSON account entry or from a typed number, and are
// read through both their own getters and the numbered properties. The last test joins the two
// halves by adding parsed programmes to a channel.
SE_Ref<SE_UAL::ISE_UAL_List> NewList() {
  return SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
}

// Releases the programmes a parse appended.
void Drain(SE_UAL::ISE_UAL_List* list) {
  while (auto* p = static_cast<CSE_ProgramData*>(list->SE_Remove(0u))) p->ReleaseRef();
}

// Keeps the low byte of each 16-bit unit, so the comparison is exact only for characters up to
// 0xff. A value that yields no 16-bit text gives an empty string.
std::string Text16(const CSE_SMValue& v) {
  const CSE_UAL_Desc16* t = v;
  std::string s;
  for (uint32_t i = 0; t && i < t->Length(); ++i) s += static_cast<char>(t->Data()[i] & 0xff);
  return s;
}

// "number|start|end|id|station|title|description" of a programme.
std::string Describe(CSE_ProgramData* p) {
  CSE_SMValue title, description;
  // Property 2 is the title and 3 the description. Both must read with 0 even when the reply left
  // them out; they are then empty.
  EXPECT_EQ(p->SE_GetProperty(2, title), 0);
  EXPECT_EQ(p->SE_GetProperty(3, description), 0);
  _SSE_Time s, e;
  p->SE_GetProgStartTime(s);
  p->SE_GetProgEndTime(e);
  return Str(p->ChannelNumber()) + "|" + Show(s) + "|" + Show(e) + "|" + Str(p->Id()) + "|" +
         std::to_string(p->StationId()) + "|" + Text16(title) + "|" + Text16(description);
}

SE_Ref<ISE_SMPropSet> Entry(const std::string& json) {
  auto kv = SE_TACTest::Json(json);
  EXPECT_TRUE(kv);
  return SE_Ref<ISE_SMPropSet>::Adopt(
      TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows));
}

}  // namespace

TEST(EPGProgramData, ParseReplies) {
  struct Case {
    const char* name;
    std::string reply;
    int32_t result;
    std::vector<std::string> programmes;
  };
  // The %s stands outside quotes so that a case can supply a bare number, such as 2, or a quoted
  // text, such as "3", as the minor number.
  const char* doc7 = R"({"tms_channel_no":"7","tms_minor_channel_no":%s,"station_id":42,"id":"p1",)"
                     R"("start_date_time":"2012-11-05T08:30:00Z","end_date_time":"2012-11-05T09:00:00Z",)"
                     R"("title":"News","description":"Local"})";
  auto with = [&](const char* minor) {
    char buf[512];
    std::snprintf(buf, sizeof buf, doc7, minor);
    return std::string(R"({"response":{"numFound":1,"docs":[)") + buf + "]}}";
  };
  // Everything Describe prints after the channel number, so a case only puts "7" or "7.2" in front
  // of it.
  const std::string news = "|2012-11-05 08:30:00|2012-11-05 09:00:00|p1|42|News|Local";
  // A minor number of 0, or one that is no number, leaves just the major one. Dates are read field
  // by field: "2012-11" gives year and month and leaves the day 00, while "garbage" leaves all
  // fields zero. A well-formed reply with no programmes returns 9, which keeps it apart from the
  // -1 of a reply that can't be used.
  const std::vector<Case> cases = {
      {"minor number 0", with("0"), 0, {"7" + news}},
      {"minor number 2", with("2"), 0, {"7.2" + news}},
      {"minor number as text", with("\"3\""), 0, {"7.3" + news}},
      {"minor number not a number", with("\"x\""), 0, {"7" + news}},
      {"numbers as text and order kept",
       R"({"response":{"docs":[{"tms_channel_no":702,"id":12,"station_id":"9"},{"tms_channel_no":"5","id":"b"}]}})",
       0,
       {"702|0000-00-00 00:00:00|0000-00-00 00:00:00|12|9||", "5|0000-00-00 00:00:00|0000-00-00 00:00:00|b|0||"}},
      {"malformed dates keep what reads",
       R"({"response":{"docs":[{"start_date_time":"2012-11","end_date_time":"garbage","id":"m"}]}})",
       0,
       {"|2012-11-00 00:00:00|0000-00-00 00:00:00|m|0||"}},
      {"other separators",
       R"({"response":{"docs":[{"start_date_time":"2012/11/05 08.30.15","id":"s"}]}})",
       0,
       {"|2012-11-05 08:30:15|0000-00-00 00:00:00|s|0||"}},
      {"empty docs", R"({"response": {"docs": []}})", 9, {}},
      {"not JSON", "<html>busy</html>", -1, {}},
      {"no response", R"({"responseHeader":{"status":0}})", -1, {}},
      {"response not an object", R"({"response":[1]})", -1, {}},
      {"no docs", R"({"response":{"numFound":0}})", -1, {}},
      {"docs not an array", R"({"response":{"docs":{"id":"x"}}})", -1, {}},
      {"truncated", R"({"response":{"docs":[{"id":"x"})", -1, {}},
      {"empty body", "", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = SE_EPGTest::Data(c.reply);
    auto list = NewList();
    EXPECT_EQ(CSE_ProgramData::SE_Parse(reply.Get(), list.Get()), c.result);
    // The list is inspected after this second parse, so the call must also leave the programmes of
    // the first one as they were.
    EXPECT_EQ(CSE_ProgramData::SE_Parse(reply.Get(), nullptr), c.result);  // checking only
    std::vector<std::string> got;
    for (uint32_t i = 0; i < list->SE_Count(); ++i) got.push_back(Describe(static_cast<CSE_ProgramData*>((*list)[i])));
    EXPECT_EQ(got, c.programmes);
    Drain(list.Get());
  }
  // The cast gives the null pointer its type. A missing reply fails like an unreadable one.
  EXPECT_EQ(CSE_ProgramData::SE_Parse(static_cast<ISE_SMData*>(nullptr), nullptr), -1);
}

TEST(EPGProgramData, ReadOnlyProperties) {
  auto p = SE_Ref<CSE_ProgramData>::Adopt(CSE_ProgramData::SE_Create());
  int32_t id = 0;
  EXPECT_EQ(p->SE_EnumProperties(0, id), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(p->SE_EnumProperties(1, id), 0);
  EXPECT_EQ(id, 3);
  // Enumeration goes by position, not by id: positions 0 and 1 give ids 2 and 3, and the first
  // position past them returns -1.
  EXPECT_EQ(p->SE_EnumProperties(2, id), -1);
  CSE_SMValue v;
  EXPECT_EQ(p->SE_GetProperty(4, v), -1);
  EXPECT_EQ(p->SE_SetProperty(2, CSE_SMValue(CSE_UAL_Desc8("x"))), -1);
  void* out = nullptr;
  EXPECT_EQ(p->SE_GetOtherInterface(1, &out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST(EPGChannelData, FromAccountEntries) {
  struct Case {
    const char* name;
    std::string json;
    // An affiliate of "fail" means that property 5 can't be read, as opposed to being read as
    // empty.
    std::string number, id, key, callSign, affiliate;
    int hd;
  };
  // The id is the number up to its dot, and the key is the station id, a comma and the full
  // number: "7.2" with station 42 gives "7" and "42,7.2". Without a station id the key is empty,
  // but without a number it is still "5,".
  const std::vector<Case> cases = {
      {"split number with station id and call sign", R"({"stationNumber":"7.2","stationId":42,"callSign":"WXYZ"})",
       "7.2", "7", "42,7.2", "WXYZ", "fail", 0},
      {"whole number", R"({"stationNumber":"12","stationId":7,"networkAffiliateId":3,"isHdtv":"Y"})", "12", "12",
       "7,12", "", "3", 1},
      {"no station id: no key", R"({"stationNumber":"702.1","callSign":"KQED","isHdtv":"N"})", "702.1", "702", "",
       "KQED", "fail", 0},
      {"no station number", R"({"stationId":5,"callSign":"X"})", "", "", "5,", "X", "fail", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = Entry(c.json);
    auto ch = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromEntry(entry.Get()));
    ASSERT_TRUE(ch);
    EXPECT_EQ(Str(ch->Number()), c.number);
    EXPECT_EQ(Str(ch->ChannelId()), c.id);
    EXPECT_EQ(Str(ch->Key()), c.key);
    CSE_SMValue v;
    EXPECT_EQ(ch->SE_GetProperty(2, v), 0);
    EXPECT_EQ(SE_TACTest::Show(v), "a:" + c.number);
    EXPECT_EQ(ch->SE_GetProperty(3, v), 0);
    // Property 3 reads successfully but stays empty for these entries, even when a call sign is
    // present.
    EXPECT_EQ(SE_TACTest::Show(v), "a:");
    EXPECT_EQ(ch->SE_GetProperty(4, v), 0);
    EXPECT_EQ(SE_TACTest::Show(v), "w:" + c.callSign);
    // Prop returns a bare "fail" for a refused read, so only real values get the "i:" tag:
    // affiliate 3 is expected as "i:3".
    EXPECT_EQ(SE_TACTest::Prop(ch.Get(), 5), c.affiliate == "fail" ? "fail" : "i:" + c.affiliate);
    EXPECT_EQ(SE_TACTest::Prop(ch.Get(), 6), "i:" + std::to_string(c.hd));
  }
  EXPECT_EQ(CSE_ChannelData::SE_CreateFromEntry(nullptr), nullptr);
}

TEST(EPGChannelData, FromTypedNumbers) {
  // A number that starts with the dot has nothing before it, so ".3" still makes a channel, but
  // one with an empty id.
  const std::vector<std::pair<std::string, std::string>> cases = {{"702.1", "702"}, {"5", "5"}, {".3", ""}};
  for (const auto& [piece, id] : cases) {
    SCOPED_TRACE(piece);
    auto ch = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromNumber(CSE_UAL_Desc8(piece.c_str())));
    ASSERT_TRUE(ch);
    EXPECT_EQ(Str(ch->Number()), piece);
    EXPECT_EQ(Str(ch->ChannelId()), id);
    // A typed number brings no station id, so there is no key, just as for an account entry
    // without one.
    EXPECT_EQ(Str(ch->Key()), "");
    EXPECT_EQ(SE_TACTest::Prop(ch.Get(), 5), "fail");
    EXPECT_EQ(SE_TACTest::Prop(ch.Get(), 6), "i:0");
  }
}

TEST(EPGChannelData, ProgrammesAndReadOnlyProperties) {
  auto ch = SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromNumber(CSE_UAL_Desc8("7")));
  auto reply = SE_EPGTest::Data(R"({"response":{"docs":[{"id":"a"},{"id":"b"}]}})");
  auto list = NewList();
  ASSERT_EQ(CSE_ProgramData::SE_Parse(reply.Get(), list.Get()), 0);
  for (uint32_t i = 0; i < list->SE_Count(); ++i)
    EXPECT_EQ(ch->SE_AddProgram(static_cast<CSE_ProgramData*>((*list)[i])), 0);
  // The list's references go before the channel is read, so the checks below hold only if the
  // channel keeps its own reference to each programme.
  Drain(list.Get());
  EXPECT_EQ(ch->SE_GetProgramCount(), 2u);
  SE::ISE_ProgramData* p = nullptr;
  ASSERT_EQ(ch->SE_GetProgramAt(1, &p), 0);
  EXPECT_EQ(Str(static_cast<CSE_ProgramData*>(p)->Id()), "b");
  // SE_GetProgramAt hands out a reference that the caller has to release.
  p->ReleaseRef();
  // A marker address that is never dereferenced. It shows that an index past the end leaves the
  // caller's pointer unchanged instead of clearing it.
  SE::ISE_ProgramData* untouched = reinterpret_cast<SE::ISE_ProgramData*>(0x1);
  EXPECT_EQ(ch->SE_GetProgramAt(2, &untouched), -1);
  EXPECT_EQ(untouched, reinterpret_cast<SE::ISE_ProgramData*>(0x1));
  EXPECT_EQ(ch->SE_GetProgramAt(0, nullptr), -1);
  int32_t id = 0;
  std::vector<int32_t> ids;
  for (int32_t pos = 0; ch->SE_EnumProperties(pos, id) == 0; ++pos) ids.push_back(id);
  // Properties 5 and 6 can be read by id, but enumeration stops after 4.
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(ch->SE_SetProperty(2, CSE_SMValue(CSE_UAL_Desc8("9"))), -1);
  EXPECT_EQ(SE_TACTest::Prop(ch.Get(), 7), "fail");
  void* out = nullptr;
  EXPECT_EQ(ch->SE_GetOtherInterface(0, &out), -1);
  // Still 0 with two programmes added, so SE_AddProgram alone does not set this; use
  // SE_GetProgramCount to learn whether there are programmes.
  EXPECT_EQ(ch->HasData(), 0);
}
