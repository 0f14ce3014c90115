// Copy-to/play-to key-value sets and key tables, and the error classes of device error ids.
#include <gtest/gtest.h>

#include "C2P2/C2P2KeyValueSet.h"
#include "C2P2/C2P2Notify.h"
#include "C2P2/C2P2Results.h"
#include "C2P2TestSupport.h"

using namespace SE_C2P2;
using SE_C2P2_Test::ParseJson;

namespace {

// Callers check the returned reference with ASSERT_TRUE before they use it, so a literal that does
// not parse ends the test there instead of at a null dereference.
SE_Ref<CSE_KeyValueSet> Reply(const char* json) { return ParseJson(json); }

// Folds a failed lookup and a null data pointer into the text "<fail>", so a std::string is never
// built from null and a mismatch prints readably in EXPECT_EQ. The text is copied by length, so it
// need not end in a zero byte.
std::string Read(ISE_KeyValueSet* set, uint32_t id) {
  CSE_UAL_Desc8 out;
  if (SE::SE_Failed(set->GetKeyValue(id, out)) || !out.Data()) return "<fail>";
  return std::string(out.Data(), out.Length());
}

}  // namespace

// Every row of every table reads the member it names from a document that holds them all.
TEST(C2P2KeyTables, EveryRowReadsItsMember) {
  // One table with its exclusive end id, a document holding the members it names, and the text
  // expected for each id.
  struct Case {
    const _KEY_VALUE_KEY_TABLE_X* table;
    uint32_t end;
    const char* json;
    std::vector<std::pair<uint32_t, std::string>> reads;
  };
  // In the two link tables several ids lead to the same member. In the play-to document ids 3 and
  // 5 both give "/s1/p", and 2, 9 and 15 all give "/s1/p/l". The copy-to document gets its links
  // through 7, 11 and 14 where play-to uses 5, 9 and 15.
  const Case cases[] = {
      {C2P2CapsKeyTable, kC2P2CapsKeyEnd,
       R"({"capabilities":{"playto":{"capabilities":"photo","maxsizeinmb":"64","maxcopylistsize":"9"}}})",
       {{18, "photo"}, {19, "64"}, {20, "9"}}},
      {C2P2ConfigKeyTable, kC2P2ConfigKeyEnd,
       R"({"config":{"slideshowinterval":"5","showprogressbarwhileplayback":"1","sessiontimeout":"300","eventtimeout":"15","nbitemsperplaylistpage":"20"}})",
       {{22, "5"}, {23, "1"}, {24, "300"}, {25, "15"}, {26, "20"}}},
      {C2P2ErrorKeyTable, kC2P2ErrorKeyEnd, R"({"errorid":"201","errorstring":"x","description":"d"})",
       {{28, "201"}, {29, "x"}, {30, "d"}}},
      {C2P2PlayerStatusKeyTable, kC2P2PlayerStatusKeyEnd,
       R"({"state":"paused","playbacktimeinsecs":"3","totalplaybacktime":"9","currentfileid":"2","seeksupported":"1","autoadvance":"1"})",
       {{32, "paused"}, {33, "3"}, {34, "9"}, {35, "2"}, {36, "1"}, {37, "1"}}},
      {C2P2CopierStatusKeyTable, kC2P2CopierStatusKeyEnd, R"({"state":"copying","currentfileid":"4","copypercentage":"50"})",
       {{39, "copying"}, {40, "4"}, {41, "50"}}},
      {C2P2SessionClosedKeyTable, kC2P2SessionClosedKeyEnd, R"({"reason":"timeout"})", {{43, "timeout"}}},
      {C2P2PlaylistEndKeyTable, kC2P2PlaylistEndKeyEnd, R"({"endofplaylist":"1"})", {{45, "1"}}},
      {C2P2CopylistEndKeyTable, kC2P2CopylistEndKeyEnd, R"({"endofcopylist":"1"})", {{47, "1"}}},
      {C2P2PlayToLinkKeyTable, kC2P2LinkKeyEnd,
       R"({"session":{"link":"/s1","config":"/s1/c","events":{"link":"/s1/e"},"player":{"link":"/s1/p","playlist":{"link":"/s1/p/l"}}}})",
       {{2, "/s1/p/l"}, {3, "/s1/p"}, {4, "/s1/c"}, {5, "/s1/p"}, {9, "/s1/p/l"}, {12, "/s1"}, {13, "/s1/e"}, {15, "/s1/p/l"}}},
      {C2P2CopyToLinkKeyTable, kC2P2LinkKeyEnd,
       R"({"session":{"link":"/s2","config":"/s2/c","events":{"link":"/s2/e"},"copier":{"link":"/s2/k","copylist":{"link":"/s2/k/l"}}}})",
       {{2, "/s2/k/l"}, {3, "/s2/k"}, {4, "/s2/c"}, {7, "/s2/k"}, {11, "/s2/k/l"}, {12, "/s2"}, {13, "/s2/e"}, {14, "/s2/k/l"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A new set is parsed for every row, so a table given to one document cannot answer for the
    // next.
    SE_Ref<CSE_KeyValueSet> set = Reply(c.json);
    ASSERT_TRUE(set);
    ASSERT_GE(set->SetLocalKeyDetails(c.table, c.end), 0);
    for (const auto& [id, want] : c.reads) {
      SCOPED_TRACE(id);
      EXPECT_EQ(Read(set.Get(), id), want);
    }
    // One past the end and one before the first id are outside the table.
    CSE_UAL_Desc8 out;
    EXPECT_LT(set->GetKeyValue(c.end, out), 0);
    // The id is unsigned, so this needs a first id of at least 1; a table starting at 0 would wrap
    // round to the largest id instead of asking for the one before.
    EXPECT_LT(set->GetKeyValue(c.table[0].keyId - 1, out), 0);
  }
}

// Id 47 names "events" in the events table and "endofcopylist" in the copy-list-end table.
TEST(C2P2KeyTables, SharedIdFollowsTheTableGiven) {
  // Both members sit in one document, so only the change of table can explain the two different
  // answers for id 47.
  SE_Ref<CSE_KeyValueSet> events = Reply(R"({"events":[{"sessionclosed":{"reason":"x"}}],"endofcopylist":"1"})");
  ASSERT_TRUE(events);
  events->SetLocalKeyDetails(C2P2EventsKeyTable, kC2P2EventsKeyEnd);
  ISE_KeyValueSet* list = nullptr;
  // The list is handed out with a reference that the test must give back, which the ReleaseRef
  // below does.
  ASSERT_GE(events->GetKeyValue(C2P2_KEY_EVENTS, list), 0);
  EXPECT_TRUE(list->IsList());
  EXPECT_EQ(list->Size(), 1u);
  list->ReleaseRef();
  // The table given last must win: if the events table stayed in force, id 47 would still lead to
  // the list and not to "1".
  events->SetLocalKeyDetails(C2P2CopylistEndKeyTable, kC2P2CopylistEndKeyEnd);
  EXPECT_EQ(Read(events.Get(), C2P2_KEY_END_OF_COPYLIST), "1");
}

// A copy-to/play-to set reads the main table (1-16) always; other ids only through a table of its own,
// which is looked up first.
TEST(C2P2KeyValueSet, MainTableAndOwnTable) {
  SE_Ref<ISE_C2P2KeyValueSet> set = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
  ASSERT_TRUE(set);
  // Each id gets a text of its own, so a row mapped to the wrong member shows up: id 7 reading
  // "v8" would fail, where equal values would hide it.
  for (uint32_t id = 1; id < kC2P2MainKeyEnd; ++id) {
    SCOPED_TRACE(id);
    // The temporary string is destroyed at the end of this statement, before Read runs, so the
    // value has to be kept beyond the call.
    ASSERT_GE(set->AppendKeyValue(id, CSE_UAL_Desc8(("v" + std::to_string(id)).c_str())), 0);
    EXPECT_EQ(Read(set.Get(), id), "v" + std::to_string(id));
  }
  CSE_UAL_Desc8 out;
  // 17 is the exclusive end of the main table and 28 belongs to the error table. With no table of
  // its own the set must refuse both, for reading and, as tried with 17, for appending.
  EXPECT_LT(set->GetKeyValue(17u, out), 0);
  EXPECT_LT(set->GetKeyValue(28u, out), 0);
  EXPECT_LT(set->AppendKeyValue(17u, CSE_UAL_Desc8("x")), 0);
  // With the error table of its own, 28 reads "errorid" and 1-16 still read the main table.
  CSE_KeyValueSet* kv = CSE_KeyValueSet::FromInterface(set.Get());
  ASSERT_GE(kv->SetLocalKeyDetails(C2P2ErrorKeyTable, kC2P2ErrorKeyEnd), 0);
  // Appended as a number, not as text, which the JSON check below depends on.
  ASSERT_GE(set->AppendKeyValue(28u, 204u), 0);
  uint32_t number = 0;
  EXPECT_GE(set->GetKeyValue(28u, number), 0);
  EXPECT_EQ(number, 204u);
  EXPECT_EQ(Read(set.Get(), 1), "v1");
  // Members are written in the order they were added.
  ASSERT_GE(kv->GetJSONQuery(out), 0);
  const std::string json(out.Data(), out.Length());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(json.rfind("{\"hostName\":\"v1\",\"sessionType\":\"v2\"", 0), 0u) << json;
  // The missing quotes show that 204 was written as a number, and the closing brace shows that it
  // came last, after the sixteen main members.
  EXPECT_NE(json.find("\"errorid\":204}"), std::string::npos) << json;
}

TEST(C2P2KeyValueSet, InterfacesAndClassTable) {
  SE_Ref<ISE_C2P2KeyValueSet> set = SE_Ref<ISE_C2P2KeyValueSet>::Adopt(ISE_C2P2KeyValueSet::SE_GetInstance());
  ASSERT_TRUE(set);
  struct Case {
    uint32_t id;
    SE::SE_Result want;
  };
  // Ids 2000 and 2002 are answered and each hands out a reference; 2001 lies between them and is
  // refused, as is 0.
  for (const Case& c : {Case{2000, SE_C2P2_OK}, Case{2002, SE_C2P2_OK}, Case{2001, SE_C2P2_FAIL}, Case{0, SE_C2P2_FAIL}}) {
    SCOPED_TRACE(c.id);
    void* p = nullptr;
    EXPECT_EQ(set->SE_GetOtherInterface(c.id, &p), c.want);
    // A void pointer carries no type, so it is first read as ISE_KeyValueSet and only then
    // converted to ISE_Base; casting straight to the base would skip any pointer adjustment
    // between the two.
    if (p) static_cast<ISE_Base*>(static_cast<ISE_KeyValueSet*>(p))->ReleaseRef();
  }
  // Id 2000 succeeded above, so the null output pointer alone causes this failure.
  EXPECT_EQ(set->SE_GetOtherInterface(2000, nullptr), SE_C2P2_FAIL);
  CSE_C2P2KeyValueSet* c2p2 = dynamic_cast<CSE_C2P2KeyValueSet*>(set.Get());
  ASSERT_NE(c2p2, nullptr);
  const _KEY_VALUE_KEY_TABLE_X* table = nullptr;
  uint32_t end = 0;
  EXPECT_EQ(c2p2->GetLocalKeyDetails(&table, &end), SE_C2P2_OK);
  EXPECT_EQ(table, C2P2MainKeyTable);
  EXPECT_EQ(end, 17u);
  EXPECT_EQ(c2p2->GetLocalKeyDetails(nullptr, &end), SE_C2P2_FAIL);
}

TEST(C2P2ErrorClass, RangesStopAt98) {
  struct Case {
    int32_t id;
    _C2P2_ERROR_TYPE_E want;
  };
  // Only remainders 1 to 98 of a hundred belong to its class: 198 is still C2P2_ERROR_1XX, while
  // 199 and 200 fall back to C2P2_ERROR_0XX and 201 starts C2P2_ERROR_2XX. Negative ids have no
  // class of their own, so -201 must not count as 201. INT32_MIN is included because it has no
  // positive counterpart in 32 bits, so negating it would overflow.
  const Case cases[] = {{1, C2P2_ERROR_0XX},   {98, C2P2_ERROR_0XX},  {99, C2P2_ERROR_0XX},  {100, C2P2_ERROR_0XX},
                        {101, C2P2_ERROR_1XX}, {198, C2P2_ERROR_1XX}, {199, C2P2_ERROR_0XX}, {200, C2P2_ERROR_0XX},
                        {201, C2P2_ERROR_2XX}, {204, C2P2_ERROR_2XX}, {305, C2P2_ERROR_3XX}, {401, C2P2_ERROR_4XX},
                        {498, C2P2_ERROR_4XX}, {501, C2P2_ERROR_5XX}, {598, C2P2_ERROR_5XX}, {599, C2P2_ERROR_0XX},
                        {600, C2P2_ERROR_0XX}, {0, C2P2_ERROR_0XX},   {-1, C2P2_ERROR_0XX},  {-201, C2P2_ERROR_0XX},
                        {INT32_MAX, C2P2_ERROR_0XX}, {INT32_MIN, C2P2_ERROR_0XX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SE_C2P2ErrorClass(c.id), c.want);
  }
}
