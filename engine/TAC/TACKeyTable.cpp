/*
 * Supplies the constant tables with which account replies are read: a list of JSON key names
 * indexed by key id, and four maps that lead from a property id to one of those keys and a value
 * type. A lookup runs in two steps, from the property id through a map row to a key id, and from
 * there to the name or path in the key table. Row positions, the SE_TACKey constants and the row
 * counts in the header must therefore change together. The tables are constant, so readers need no
 * lock.
 */
#include "TAC/TACKeyTable.h"

#include "TAC/TACSession.h"

namespace SE {

namespace {
constexpr uint32_t kPlain = KEY_FLAG_NUMBER_BY_ID;
// A name with a ':' needs KEY_FLAG_PATH: "wanIpAddress" (26) is looked up directly,
// "tavrabox:wanIpAddress" (25) inside the nested object.
constexpr uint32_t kPath = KEY_FLAG_NUMBER_BY_ID | KEY_FLAG_PATH;
}  // namespace

// SE_TACKey::End sizes the array: a 48th row without raising it would not compile, while raising
// it without adding a row would leave a zero-filled one. The pointer stays valid for the life of
// the program.
const _KEY_VALUE_KEY_TABLE_X* TacKeyValueTable() {
  // Made on first use, so no other file's static initialisation can see it half-built.
  static const _KEY_VALUE_KEY_TABLE_X table[SE_TACKey::End] = {
      {0, "ticket", kPlain},
      {1, "identity", kPlain},
      {2, "dateRegistered", kPlain},
      {3, "emailAddress", kPlain},
      {4, "memberId", kPlain},
      {5, "optInPartnerPromotions", kPlain},
      {6, "lastUpdated", kPlain},
      {7, "countryCode", kPlain},
      {8, "optInPromotions", kPlain},
      {9, "encryptedPassword", kPlain},
      {10, "linkId", kPlain},
      {11, "firstName", kPlain},
      {12, "lastName", kPlain},
      {13, "membertavraboxes:membertavrabox", kPath},
      {14, "username", kPlain},
      {15, "adminPassword", kPlain},
      {16, "userPassword", kPlain},
      {17, "memberTavraBoxId", kPlain},
      {18, "displayName", kPlain},
      {19, "lookupByFinderId", kPlain},
      {20, "lastAccessTime", kPlain},
      {21, "isOwner", kPlain},
      {22, "passwordAutoMode", kPlain},
      {23, "tavrabox:finderId", kPath},
      {24, "tavrabox:productSignature", kPath},
      {25, "tavrabox:wanIpAddress", kPath},
      {26, "wanIpAddress", kPlain},
      {27, "tavrabox:remoteViewingPort", kPath},
      {28, "remoteViewingPort", kPlain},
      {29, "tavrabox:lanIpAddress", kPath},
      {30, "favouriteListName", kPlain},
      {31, "favouriteListId", kPlain},
      {32, "networkLogosBaseURI", kPlain},
      {33, "memberMobileFavouriteChannels:membermobilefavouritechannel", kPath},
      {34, "callSign", kPlain},
      {35, "favouriteStationId", kPlain},
      {36, "networkAffiliateId", kPlain},
      {37, "stationNumber", kPlain},
      {38, "tmsChannelNo", kPlain},
      {39, "positionIndex", kPlain},
      {40, "stationName", kPlain},
      {41, "stationId", kPlain},
      {42, "isHdtv", kPlain},
      {43, "caption", kPlain},
      {44, "shortcutChannelId", kPlain},
      {45, "epgstations:epgstation", kPath},
      {46, "shortcutchannels:shortcutchannel", kPath},
  };
  return table;
}

// Row order matters just between rows of equal id. Property 203 leads to key 27, the path
// "tavrabox:remoteViewingPort", read as an unsigned number.
const _PROPKEY_MAP_X_ BoxPropIdKeyTable[6] = {
    {204, SE_TACKey::DisplayName, PROPKEY_TEXT16},
    {205, SE_TACKey::LookupByFinderId, PROPKEY_BYTE},
    {237, SE_TACKey::IsOwner, PROPKEY_BYTE},
    {238, SE_TACKey::PasswordAutoMode, PROPKEY_BYTE},
    {202, SE_TACKey::BoxWanIpAddress, PROPKEY_TEXT16},
    {203, SE_TACKey::BoxRemoteViewingPort, PROPKEY_UINT},
};

const _PROPKEY_MAP_X_ FavListPropIdKeyTable[3] = {
    {SE_TACProp::ListName, SE_TACKey::FavouriteListName, PROPKEY_TEXT},
    {SE_TACProp::ListId, SE_TACKey::FavouriteListId, PROPKEY_INT},
    {SE_TACProp::LogoBaseUri, SE_TACKey::NetworkLogosBaseUri, PROPKEY_TEXT},
};

const _PROPKEY_MAP_X_ StationPropIdKeyTable[8] = {
    {SE_TACProp::CallSign, SE_TACKey::CallSign, PROPKEY_TEXT},
    {SE_TACProp::FavStationId, SE_TACKey::FavouriteStationId, PROPKEY_INT},
    {SE_TACProp::AffiliateId, SE_TACKey::NetworkAffiliateId, PROPKEY_INT},
    {SE_TACProp::StationNumber, SE_TACKey::StationNumber, PROPKEY_TEXT},
    {SE_TACProp::Position, SE_TACKey::PositionIndex, PROPKEY_INT},
    {SE_TACProp::StationName, SE_TACKey::StationName, PROPKEY_TEXT},
    {SE_TACProp::StationId, SE_TACKey::StationId, PROPKEY_INT},
    {SE_TACProp::HighDefinition, SE_TACKey::IsHdtv, PROPKEY_BYTE},
};

// ProfileMemberId comes from key 4, "memberId"; the separate MemberId property is filled from key
// 1, "identity", by the login reply and has no row here. First and last name are widened to
// UTF-16, the other texts stay 8-bit.
const _PROPKEY_MAP_X_ MemberInfoPropIdKeyTable[11] = {
    {SE_TACProp::DateRegistered, SE_TACKey::DateRegistered, PROPKEY_TEXT},
    {SE_TACProp::EmailAddress, SE_TACKey::EmailAddress, PROPKEY_TEXT},
    {SE_TACProp::ProfileMemberId, SE_TACKey::MemberId, PROPKEY_TEXT},
    {SE_TACProp::OptInPartner, SE_TACKey::OptInPartnerPromotions, PROPKEY_BYTE},
    {SE_TACProp::LastUpdated, SE_TACKey::LastUpdated, PROPKEY_TEXT},
    {SE_TACProp::CountryCodeText, SE_TACKey::CountryCode, PROPKEY_TEXT},
    {SE_TACProp::OptInPromotions, SE_TACKey::OptInPromotions, PROPKEY_BYTE},
    {SE_TACProp::EncryptedPassword, SE_TACKey::EncryptedPassword, PROPKEY_TEXT},
    {SE_TACProp::LinkId, SE_TACKey::LinkId, PROPKEY_TEXT},
    {SE_TACProp::FirstName, SE_TACKey::FirstName, PROPKEY_TEXT16},
    {SE_TACProp::LastName, SE_TACKey::LastName, PROPKEY_TEXT16},
};

}  // namespace SE
