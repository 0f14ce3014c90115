/*
 * Ties the numeric ids that callers use to the field names and paths of copy-to/play-to messages,
 * and makes the key-value set that carries them. A set created here reports the main table as its
 * own keys. Other tables describe particular replies and are put on a set from outside, as the
 * client does with the capabilities table before it hands a reply to its listener. An id has
 * meaning only together with its table, because ranges overlap: 2 is "hostName" in the main table
 * and a link path in the two link tables.
 */
#include "C2P2/C2P2KeyValueSet.h"

#include "Base/InterfaceTable.h"
#include "C2P2/C2P2Results.h"

namespace SE_C2P2 {

// Row flags used by the tables: 1 plain, 2 numbers may be stored by id, 4 the name is a path.
const _KEY_VALUE_KEY_TABLE_X C2P2MainKeyTable[] = {
    {1, "hostName", 2},
    {2, "sessionType", 1},
    {3, "devicename", 1},
    {4, "deviceid", 2},
    {5, "baseurl", 2},
    {6, "fileid", 2},
    {7, "link", 2},
    {8, "items", 2},
    {9, "modifymethod", 2},
    {10, "playbacktimeinsecs", 2},
    {11, "autoadvance", 1},
    {12, "takeover", 2},
    {13, "state", 2},
    {14, "numberofitemsadded", 2},
    {15, "fileids", 2},
    {16, "orientation", 2},
};

// Flag 5 is 1 + 4, a plain value found by a path whose steps are separated by colons. The client
// passes this table with its end id, 21, to SetLocalKeyDetails, so ids 18 to 20 can be looked up
// on the reply.
const _KEY_VALUE_KEY_TABLE_X C2P2CapsKeyTable[] = {
    {18, "capabilities:playto:capabilities", 5},
    {19, "capabilities:playto:maxsizeinmb", 5},
    {20, "capabilities:playto:maxcopylistsize", 5},
};

const _KEY_VALUE_KEY_TABLE_X C2P2ConfigKeyTable[] = {
    {22, "config:slideshowinterval", 5},
    {23, "config:showprogressbarwhileplayback", 5},
    {24, "config:sessiontimeout", 5},
    {25, "config:eventtimeout", 5},
    {26, "config:nbitemsperplaylistpage", 5},
};

// These names carry the path flag although they have a single step.
const _KEY_VALUE_KEY_TABLE_X C2P2ErrorKeyTable[] = {
    {28, "errorid", 5},
    {29, "errorstring", 5},
    {30, "description", 5},
};

const _KEY_VALUE_KEY_TABLE_X C2P2PlayerStatusKeyTable[] = {
    {32, "state", 2},
    {33, "playbacktimeinsecs", 1},
    {34, "totalplaybacktime", 1},
    {35, "currentfileid", 1},
    {36, "seeksupported", 1},
    {37, "autoadvance", 1},
};

const _KEY_VALUE_KEY_TABLE_X C2P2CopierStatusKeyTable[] = {
    {39, "state", 2},
    {40, "currentfileid", 1},
    {41, "copypercentage", 1},
};

const _KEY_VALUE_KEY_TABLE_X C2P2EventsKeyTable[] = {
    {47, "events", 2},
    {48, "sessionclosed", 1},
    {49, "playerstatus", 1},
    {50, "playliststatus", 2},
    {51, "copierstatus", 1},
    {52, "copyliststatus", 2},
    {53, "error", 2},
};

const _KEY_VALUE_KEY_TABLE_X C2P2SessionClosedKeyTable[] = {
    {43, "reason", 1},
};

const _KEY_VALUE_KEY_TABLE_X C2P2PlaylistEndKeyTable[] = {
    {45, "endofplaylist", 1},
};

// Id 47 is also "events" in the events table, so the two tables cannot be searched as one.
const _KEY_VALUE_KEY_TABLE_X C2P2CopylistEndKeyTable[] = {
    {47, "endofcopylist", 1},
};

// Flag 6 is 2 + 4. Several ids share one path (3, 5, 6 and 7 all give "session:player:link"), so a
// path does not lead back to a single id.
const _KEY_VALUE_KEY_TABLE_X C2P2PlayToLinkKeyTable[] = {
    {2, "session:player:playlist:link", 6},
    {3, "session:player:link", 6},
    {4, "session:config", 6},
    {5, "session:player:link", 6},
    {6, "session:player:link", 6},
    {7, "session:player:link", 6},
    {8, "session:player:playlist:link", 6},
    {9, "session:player:playlist:link", 6},
    {10, "session:player:playlist:link", 6},
    {11, "session:player:playlist:link", 6},
    {12, "session:link", 6},
    {13, "session:events:link", 6},
    {14, "session:player:playlist:link", 6},
    {15, "session:player:playlist:link", 6},
};

// Keeps the same ids as the play-to table, so one id works for either session type: 8 gives the
// playlist link there and the copylist link here. Ids 4, 12 and 13 have identical paths in both.
const _KEY_VALUE_KEY_TABLE_X C2P2CopyToLinkKeyTable[] = {
    {2, "session:copier:copylist:link", 6},
    {3, "session:copier:link", 6},
    {4, "session:config", 6},
    {5, "session:copier:link", 6},
    {6, "session:copier:link", 6},
    {7, "session:copier:link", 6},
    {8, "session:copier:copylist:link", 6},
    {9, "session:copier:copylist:link", 6},
    {10, "session:copier:copylist:link", 6},
    {11, "session:copier:copylist:link", 6},
    {12, "session:link", 6},
    {13, "session:events:link", 6},
    {14, "session:copier:copylist:link", 6},
    {15, "session:copier:copylist:link", 6},
};

// Each table must hold exactly the rows from its first id up to its end id.
static_assert(sizeof(C2P2MainKeyTable) / sizeof(C2P2MainKeyTable[0]) == kC2P2MainKeyEnd - 1);
// The number subtracted is the table's first id, here 21 - 18 = 3 rows. Only the count is
// compared, so the ids themselves must be kept consecutive by hand.
static_assert(sizeof(C2P2CapsKeyTable) / sizeof(C2P2CapsKeyTable[0]) == kC2P2CapsKeyEnd - 18);
static_assert(sizeof(C2P2ConfigKeyTable) / sizeof(C2P2ConfigKeyTable[0]) == kC2P2ConfigKeyEnd - 22);
static_assert(sizeof(C2P2ErrorKeyTable) / sizeof(C2P2ErrorKeyTable[0]) == kC2P2ErrorKeyEnd - 28);
static_assert(sizeof(C2P2PlayerStatusKeyTable) / sizeof(C2P2PlayerStatusKeyTable[0]) == kC2P2PlayerStatusKeyEnd - 32);
static_assert(sizeof(C2P2CopierStatusKeyTable) / sizeof(C2P2CopierStatusKeyTable[0]) == kC2P2CopierStatusKeyEnd - 39);
static_assert(sizeof(C2P2EventsKeyTable) / sizeof(C2P2EventsKeyTable[0]) == kC2P2EventsKeyEnd - 47);
static_assert(sizeof(C2P2PlayToLinkKeyTable) / sizeof(C2P2PlayToLinkKeyTable[0]) == kC2P2LinkKeyEnd - 2);
static_assert(sizeof(C2P2CopyToLinkKeyTable) / sizeof(C2P2CopyToLinkKeyTable[0]) == kC2P2LinkKeyEnd - 2);

ISE_C2P2KeyValueSet* ISE_C2P2KeyValueSet::SE_GetInstance() { return CSE_C2P2KeyValueSet::GetInstance(nullptr); }

CSE_C2P2KeyValueSet::CSE_C2P2KeyValueSet() : CSE_KeyValueSet(KEY_VALUE_BASE_PLAIN) {}

CSE_C2P2KeyValueSet* CSE_C2P2KeyValueSet::GetInstance(const SE_Json::SE_Value* json) {
  return SE_MakeInit<CSE_C2P2KeyValueSet>([json](CSE_C2P2KeyValueSet* s) { return SE::SE_Succeeded(s->Init(json, 0)); })
      .Detach();
}

// The client's SE_CreateSession asks for the C2P2KeyValueSet id merely to check the kind of set it
// was given, then releases the reference it got.
SE::SE_Result CSE_C2P2KeyValueSet::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_C2P2KeyValueSet> kInterfaces[] = {
      SE_As<ISE_KeyValueSet, CSE_KeyValueSet>(SE_IID::KeyValueSet),
      SE_As<ISE_C2P2KeyValueSet>(SE_IID::C2P2KeyValueSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_C2P2_OK, SE_C2P2_FAIL, SE_C2P2_FAIL});
}

// The bound is one past the last id, 17 for ids 1 to 16. With either pointer null, neither output
// is written.
SE::SE_Result CSE_C2P2KeyValueSet::GetLocalKeyDetails(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* bound) const {
  if (!table || !bound) return SE_C2P2_FAIL;
  *table = C2P2MainKeyTable;
  *bound = kC2P2MainKeyEnd;
  return SE_C2P2_OK;
}

}  // namespace SE_C2P2
