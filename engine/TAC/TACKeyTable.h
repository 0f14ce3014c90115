// The account service's JSON keys and the maps from account property ids to them.
//
// Every key-value set the account client reads gets the 47-row key table TacKeyValueTable() (key ids 0-46,
// row i holding id i; rows with a ':' path walk nested objects). Account property sets (TACPropset) answer
// a property id by the first row of their property-to-key map with that id: the row names the JSON key and
// how its value is read (_PROPKEY_VALUE_TYPE_E). There are four maps: device entries, list headers,
// channels and the member profile.
#pragma once

#include <cstdint>

#include "Json/KeyValueSet.h"

namespace SE {

// Key ids of TacKeyValueTable.
namespace SE_TACKey {
constexpr uint32_t Ticket = 0;
constexpr uint32_t Identity = 1;
constexpr uint32_t DateRegistered = 2;
constexpr uint32_t EmailAddress = 3;
constexpr uint32_t MemberId = 4;
constexpr uint32_t OptInPartnerPromotions = 5;
constexpr uint32_t LastUpdated = 6;
constexpr uint32_t CountryCode = 7;
constexpr uint32_t OptInPromotions = 8;
constexpr uint32_t EncryptedPassword = 9;
constexpr uint32_t LinkId = 10;
constexpr uint32_t FirstName = 11;
constexpr uint32_t LastName = 12;
constexpr uint32_t BoxEntries = 13;
constexpr uint32_t UserName = 14;
constexpr uint32_t AdminPassword = 15;
constexpr uint32_t UserPassword = 16;
constexpr uint32_t MemberBoxId = 17;
constexpr uint32_t DisplayName = 18;
constexpr uint32_t LookupByFinderId = 19;
constexpr uint32_t LastAccessTime = 20;
constexpr uint32_t IsOwner = 21;
constexpr uint32_t PasswordAutoMode = 22;
constexpr uint32_t BoxFinderId = 23;
constexpr uint32_t BoxProductSignature = 24;
constexpr uint32_t BoxWanIpAddress = 25;
constexpr uint32_t WanIpAddress = 26;
constexpr uint32_t BoxRemoteViewingPort = 27;
constexpr uint32_t RemoteViewingPort = 28;
constexpr uint32_t BoxLanIpAddress = 29;
constexpr uint32_t FavouriteListName = 30;
constexpr uint32_t FavouriteListId = 31;
constexpr uint32_t NetworkLogosBaseUri = 32;
constexpr uint32_t FavouriteChannels = 33;
constexpr uint32_t CallSign = 34;
constexpr uint32_t FavouriteStationId = 35;
constexpr uint32_t NetworkAffiliateId = 36;
constexpr uint32_t StationNumber = 37;
constexpr uint32_t TmsChannelNo = 38;
constexpr uint32_t PositionIndex = 39;
constexpr uint32_t StationName = 40;
constexpr uint32_t StationId = 41;
constexpr uint32_t IsHdtv = 42;
constexpr uint32_t Caption = 43;
constexpr uint32_t ShortcutChannelId = 44;
constexpr uint32_t LineupStations = 45;
constexpr uint32_t CountryChannels = 46;
// One past the last key id: the bound handed to SetLocalKeyDetails.
constexpr uint32_t End = 47;
}  // namespace SE_TACKey

// The account key table, 47 rows (made once, on first use).
const _KEY_VALUE_KEY_TABLE_X* TacKeyValueTable();

}  // namespace SE

// How a map row's key is read and handed out.
enum _PROPKEY_VALUE_TYPE_E : uint32_t {
  PROPKEY_INT = 1,      // signed 32-bit integer, value tag 1
  PROPKEY_UINT = 2,     // unsigned 32-bit integer, value tag 1
  PROPKEY_BYTE = 3,     // byte (the byte reader takes "Y"/"true"/"1" and "N"/"false"/"0" too), value tag 1
  PROPKEY_TEXT = 4,     // 8-bit text, value tag 4
  PROPKEY_TEXT16 = 5,   // 8-bit text widened to UTF-16, value tag 3
};

// One row of a property-to-key map.
struct _PROPKEY_MAP_X_ {
  uint32_t propId;
  uint32_t keyId;
  uint32_t valueType;
};

namespace SE {
extern const _PROPKEY_MAP_X_ BoxPropIdKeyTable[6];
extern const _PROPKEY_MAP_X_ FavListPropIdKeyTable[3];
extern const _PROPKEY_MAP_X_ StationPropIdKeyTable[8];
extern const _PROPKEY_MAP_X_ MemberInfoPropIdKeyTable[11];
constexpr uint32_t kBoxPropIdRows = 6;
constexpr uint32_t kFavListPropIdRows = 3;
constexpr uint32_t kStationPropIdRows = 8;
constexpr uint32_t kMemberInfoPropIdRows = 11;
}  // namespace SE
