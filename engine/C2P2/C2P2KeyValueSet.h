// The key-value set of the copy-to/play-to protocol and its key tables.
//
// Every message of the protocol, in both directions, is a JSON object reached through a key-value set:
// callers fill request details and read replies by numeric key id (C2P2KeyId), and the key tables below
// turn each id into a JSON member name or a ':'-separated path into nested objects.
//
// A copy-to/play-to set (CSE_C2P2KeyValueSet) carries the main key table (ids 1-16) as its class table.
// A set may also be given a table of its own (SetLocalKeyDetails), which is looked up first; the replies of
// the device, which the HTTP client layer hands out as plain key-value sets, are read through the table
// the session gives them (capabilities, configuration, errors, events and their items, request links).
//
// Every table is handed over with its end id, one past its last id, never with a row count. The tables are
// constant and shared by every user; they are built before main runs and never change.
//
// Ownership: factories hand out one reference. Interface ids: 2000 the ISE_KeyValueSet, 2002 the
// ISE_C2P2KeyValueSet; both add a reference.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "Json/KeyValueSet.h"
#include "Json/JsonValue.h"

namespace SE_C2P2 {

// The numeric keys of copy-to/play-to sets, the vocabulary of the sessions and their callers.
enum C2P2KeyId : uint32_t {
  // Main table (class table of every copy-to/play-to set).
  C2P2_KEY_HOST_NAME = 1,                // "hostName": device address, a colon and the port
  C2P2_KEY_SESSION_TYPE = 2,             // "sessionType": 1 play-to, 2 automatic copy-to, 3 copy-to
  C2P2_KEY_DEVICE_NAME = 3,              // "devicename": the phone's name
  C2P2_KEY_DEVICE_ID = 4,                // "deviceid": the phone's identifier
  C2P2_KEY_BASE_URL = 5,                 // "baseurl": the media's address on the local HTTP server
  C2P2_KEY_FILE_ID = 6,                  // "fileid": index of a media item
  C2P2_KEY_LINK = 7,                     // "link": path of an item below the base URL
  C2P2_KEY_ITEMS = 8,                    // "items": list of items
  C2P2_KEY_MODIFY_METHOD = 9,            // "modifymethod": how a list is changed
  C2P2_KEY_PLAYBACK_TIME = 10,           // "playbacktimeinsecs": start position
  C2P2_KEY_AUTO_ADVANCE = 11,            // "autoadvance"
  C2P2_KEY_TAKEOVER = 12,                // "takeover"
  C2P2_KEY_STATE = 13,                   // "state": requested state
  C2P2_KEY_ITEMS_ADDED = 14,             // "numberofitemsadded"
  C2P2_KEY_FILE_IDS = 15,                // "fileids": list of item indexes
  C2P2_KEY_ORIENTATION = 16,             // "orientation"
  C2P2_KEY_MAIN_END = 17,
  // Capabilities reply.
  C2P2_KEY_CAPS = 18,
  C2P2_KEY_CAPS_MAX_SIZE_MB = 19,
  C2P2_KEY_CAPS_MAX_COPY_LIST = 20,
  C2P2_KEY_CAPS_END = 21,
  // Configuration reply.
  C2P2_KEY_CONFIG_SLIDESHOW_INTERVAL = 22,
  C2P2_KEY_CONFIG_SHOW_PROGRESS = 23,
  C2P2_KEY_CONFIG_SESSION_TIMEOUT = 24,
  C2P2_KEY_CONFIG_EVENT_TIMEOUT = 25,
  C2P2_KEY_CONFIG_ITEMS_PER_PAGE = 26,
  C2P2_KEY_CONFIG_END = 27,
  // Error object.
  C2P2_KEY_ERROR_ID = 28,
  C2P2_KEY_ERROR_STRING = 29,
  C2P2_KEY_ERROR_DESCRIPTION = 30,
  C2P2_KEY_ERROR_END = 31,
  // Player status.
  C2P2_KEY_PLAYER_STATE = 32,
  C2P2_KEY_PLAYER_TIME = 33,
  C2P2_KEY_PLAYER_TOTAL_TIME = 34,
  C2P2_KEY_PLAYER_CURRENT_FILE = 35,
  C2P2_KEY_PLAYER_SEEK_SUPPORTED = 36,
  C2P2_KEY_PLAYER_AUTO_ADVANCE = 37,
  C2P2_KEY_PLAYER_STATUS_END = 38,
  // Copier status.
  C2P2_KEY_COPIER_STATE = 39,
  C2P2_KEY_COPIER_CURRENT_FILE = 40,
  C2P2_KEY_COPIER_PERCENTAGE = 41,
  C2P2_KEY_COPIER_STATUS_END = 42,
  // Session closed.
  C2P2_KEY_CLOSE_REASON = 43,
  C2P2_KEY_SESSION_CLOSED_END = 44,
  // End of the playlist.
  C2P2_KEY_END_OF_PLAYLIST = 45,
  C2P2_KEY_PLAYLIST_END_END = 46,
  // End of the copy list (same id as the events list: the two tables never meet on one set).
  C2P2_KEY_END_OF_COPYLIST = 47,
  C2P2_KEY_COPYLIST_END_END = 48,
  // Events reply.
  C2P2_KEY_EVENTS = 47,
  C2P2_KEY_EVENT_SESSION_CLOSED = 48,
  C2P2_KEY_EVENT_PLAYER_STATUS = 49,
  C2P2_KEY_EVENT_PLAYLIST_STATUS = 50,
  C2P2_KEY_EVENT_COPIER_STATUS = 51,
  C2P2_KEY_EVENT_COPYLIST_STATUS = 52,
  C2P2_KEY_EVENT_ERROR = 53,
  C2P2_KEY_EVENTS_END = 54,
};

// The key tables; each is read with the end id that follows it.
extern const _KEY_VALUE_KEY_TABLE_X C2P2MainKeyTable[];
constexpr uint32_t kC2P2MainKeyEnd = C2P2_KEY_MAIN_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2CapsKeyTable[];
constexpr uint32_t kC2P2CapsKeyEnd = C2P2_KEY_CAPS_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2ConfigKeyTable[];
constexpr uint32_t kC2P2ConfigKeyEnd = C2P2_KEY_CONFIG_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2ErrorKeyTable[];
constexpr uint32_t kC2P2ErrorKeyEnd = C2P2_KEY_ERROR_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2PlayerStatusKeyTable[];
constexpr uint32_t kC2P2PlayerStatusKeyEnd = C2P2_KEY_PLAYER_STATUS_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2CopierStatusKeyTable[];
constexpr uint32_t kC2P2CopierStatusKeyEnd = C2P2_KEY_COPIER_STATUS_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2EventsKeyTable[];
constexpr uint32_t kC2P2EventsKeyEnd = C2P2_KEY_EVENTS_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2SessionClosedKeyTable[];
constexpr uint32_t kC2P2SessionClosedKeyEnd = C2P2_KEY_SESSION_CLOSED_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2PlaylistEndKeyTable[];
constexpr uint32_t kC2P2PlaylistEndKeyEnd = C2P2_KEY_PLAYLIST_END_END;
extern const _KEY_VALUE_KEY_TABLE_X C2P2CopylistEndKeyTable[];
constexpr uint32_t kC2P2CopylistEndKeyEnd = C2P2_KEY_COPYLIST_END_END;
// Links of the create-session reply, by request kind (ids 2-15).
extern const _KEY_VALUE_KEY_TABLE_X C2P2PlayToLinkKeyTable[];
extern const _KEY_VALUE_KEY_TABLE_X C2P2CopyToLinkKeyTable[];
constexpr uint32_t kC2P2LinkKeyEnd = 16;

// The copy-to/play-to set as its users see it.
class ISE_C2P2KeyValueSet : public virtual ISE_KeyValueSet {
 public:
  // A new, empty set (a JSON object under construction) with one reference; null when memory fails.
  static ISE_C2P2KeyValueSet* SE_GetInstance();

 protected:
  ~ISE_C2P2KeyValueSet() override = default;
};

class CSE_C2P2KeyValueSet : public ISE_C2P2KeyValueSet, public CSE_KeyValueSet {
 public:
  // A set filled from json (null: an empty set) with one reference; null when it cannot be made or filled.
  static CSE_C2P2KeyValueSet* GetInstance(const SE_Json::SE_Value* json);

  // 2000: ISE_KeyValueSet, 2002: ISE_C2P2KeyValueSet, each with a reference: 0x190000. A null out pointer
  // or any other id: 0x80190000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // The main key table and its end id: 0x190000; a null table pointer: 0x80190000 and nothing written.
  SE::SE_Result GetLocalKeyDetails(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* bound) const override;

 private:
  SE_MAKE_FRIENDS;
  CSE_C2P2KeyValueSet();
  ~CSE_C2P2KeyValueSet() override = default;
};

}  // namespace SE_C2P2
