// The account client as the player and the user interface see it.
//
// One account session (SE::ISE_TACSessionEx, made by SE::ISE_TACManager::SE_CreateTACSession) talks to the
// account service for the player: login (or a cached login), member profile, the member's devices,
// favourite channel lists, the master channel list of a line-up or country, and changes to devices and
// favourites. Every sending operation builds one HTTP request, queues it and returns at once (0 when it
// was queued, else a failure code of TACResults.h); the outcome comes back through SE::ISE_TACListener,
// which the player implements, on the thread of the HTTP connection that carried the reply (or on the
// caller's thread for the immediate answers of SE_Login, SE_Logout and cached lists).
//
// Channel lists (SE::ISE_TACChannelList) hand out a favourite list or the master list: ordered channel
// property sets plus a header set (list id, name, logo base URI). Devices, the member profile, list headers
// and channels are account property sets (TACPropset.h) answering the ids of SE_TACProp below.
//
// Ownership: the factory hands out one reference; lists and sets handed out carry one reference for the
// receiver unless an operation says otherwise. The listener is not reference-counted: it must outlive the
// session's references. When the last one goes, the session closes: the listener hears nothing more, and
// the release returns once no listener call runs any more; given up inside a listener call, it closes the
// session there, and that call's completion still finishes (the session ends after it, on that thread).
#pragma once

#include <cstdint>

#include "Engine/ConfigData.h"
#include "Engine/EventTypes.h"
#include "SM/BoxProps.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

namespace SE {
class CSE_EngineContext;

// The update and channel-list kinds are shared with the engine callbacks (Engine/EventTypes.h).
using ::ETACChannelListType;
using ::ETACUpdateType;


// Account property ids (TACPropertyId).
namespace SE_TACProp {
constexpr int32_t FinderId = 201;         // session: device whose favourites are meant (text)
constexpr int32_t ListId = 501;           // list header: favourite list id (integer)
constexpr int32_t ListName = 502;         // list header: name (8-bit text)
constexpr int32_t LogoBaseUri = 503;      // list header: base URI of the network logos (8-bit text)
constexpr int32_t StationName = 504;      // channel (8-bit text)
constexpr int32_t StationNumber = 505;    // channel: "major" or "major.minor" (8-bit text)
constexpr int32_t Position = 506;         // channel: position in its list, from 1 (integer)
constexpr int32_t FavStationId = 507;     // channel: id of the entry in the member's favourite list
constexpr int32_t StationId = 508;        // channel (integer)
constexpr int32_t AffiliateId = 509;      // channel: network affiliate id (integer)
constexpr int32_t CallSign = 510;         // channel (8-bit text)
constexpr int32_t DateRegistered = 511;   // member profile, 511-519 (see TACKeyTable.cpp)
constexpr int32_t EmailAddress = 512;
constexpr int32_t OptInPartner = 513;
constexpr int32_t LastUpdated = 514;
constexpr int32_t CountryCodeText = 515;
constexpr int32_t OptInPromotions = 516;
constexpr int32_t EncryptedPassword = 517;
constexpr int32_t LinkId = 518;
constexpr int32_t ProfileMemberId = 519;
constexpr int32_t Email = 520;            // session: account e-mail (the one session property read back)
constexpr int32_t Password = 521;         // session: account password (a secret, never read back)
constexpr int32_t Context = 522;          // session: login context
constexpr int32_t PolicyCode = 523;       // session: policy code
constexpr int32_t DataDirectory = 524;    // session: directory of the reply cache
constexpr int32_t Ticket = 525;           // member profile: session ticket (a secret)
constexpr int32_t MemberId = 526;         // member profile: member id of the login reply
constexpr int32_t HighDefinition = 527;   // channel (byte)
constexpr int32_t FirstName = 528;        // member profile (UTF-16 text)
constexpr int32_t LastName = 529;         // member profile (UTF-16 text)
constexpr int32_t InputType = 4002;       // session: input type of the device's current input (number)
constexpr int32_t CountryCode = 4022;     // session: country code (number)
constexpr int32_t LineupId = 4023;        // session: line-up id (text)
}  // namespace SE_TACProp

// Account operation kinds. 15-18 are only reported to the listener (re-login finished; device list,
// master list and favourite lists delivered from a held-back request).
enum ETACOperationType : int32_t {
  TAC_OP_NONE = 0,
  TAC_OP_LOGIN = 1,
  TAC_OP_LOGOUT = 2,
  TAC_OP_BOX_LIST = 3,
  TAC_OP_MEMBER_INFO = 4,
  TAC_OP_ADD_BOX = 5,
  TAC_OP_EDIT_BOX = 6,
  TAC_OP_REMOVE_BOX = 7,
  TAC_OP_FAV_LISTS = 8,
  TAC_OP_MASTER_LIST = 9,
  TAC_OP_ADD_FAV = 10,
  TAC_OP_DELETE_FAV = 12,
  TAC_OP_REORDER_FAV = 13,
  TAC_OP_REPLACE_FAV_LIST = 14,
  TAC_OP_RELOGIN_DONE = 15,
  TAC_OP_BOX_LIST_HELD = 16,
  TAC_OP_MASTER_LIST_HELD = 17,
  TAC_OP_FAV_LISTS_HELD = 18,
};

// The favourite context of channel calls: input type (1 coaxial, 2 composite, 3 S-video, 4 component,
// 8 HDMI), finder id and line-up id.
struct _tsFavConfigInfo {
  uint32_t m_inputType = 0;
  CSE_UAL_Desc8 m_finderId;
  CSE_UAL_Desc8 m_lineupId;
};

// An ordered list of channel property sets with a header property set. The list answers SE_GetProperty
// from its header (501 list id, 502 name, 503 logo base URI); it has no writable properties. Property 506
// of each channel is its position from 1.
class ISE_TACChannelList : public virtual ISE_SMPropSet {
 public:
  // The number of channels: 0xa0000.
  virtual SE_Result GetCount(uint32_t& count) const = 0;
  // The channel at index with a reference for the caller: 0xa0000; a bad index or out pointer 0x800a000c.
  virtual SE_Result GetAt(const uint32_t& index, ISE_SMPropSet** channel) const = 0;
  // Sorts the channels by station number (505: major, then minor; ties keep their order). Positions
  // (506) are not rewritten. 0xa0000, or 0x800a0001 for an empty list.
  virtual SE_Result ReorderByStationNumber() = 0;

  // A plain property set holding every enumerated property of channel with its value; *copy receives it
  // with one reference. 1, or 0 for null arguments or when the copy cannot be made.
  static uint8_t CreateCopyChannel(const ISE_SMPropSet* channel, ISE_SMPropSet** copy);

 protected:
  ~ISE_TACChannelList() override = default;
};

// The player's side of the session. Not reference-counted. Calls arrive on HTTP connection threads, or on
// the caller's thread for the immediate answers; no lock of the session is held during a call.
class ISE_TACListener {
 public:
  // data: a list for operations 16-18, else null.
  virtual void OnTACRequestComplete(ETACOperationType operation, SE_Result result, uint8_t final, void* data) = 0;
  // The session's device list (no reference for the receiver: it adds its own to keep it).
  virtual void OnTACBoxListComplete(SE_UAL::ISE_UAL_List* devices, SE_Result result, uint8_t fresh) = 0;
  virtual void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, ETACUpdateType type,
                                      SE_Result result) = 0;
  // list may be null; with a list the receiver adds its own reference to keep it.
  virtual void OnGetChannelsComplete(ISE_TACChannelList* list, ETACChannelListType kind, SE_Result result,
                                     uint8_t fresh) = 0;
  virtual void OnUpdateLogInStatus(uint8_t status) = 0;
  virtual ~ISE_TACListener() = default;
};

class ISE_TACSession : public virtual ISE_SMPropSet {
 public:
  // Logs in with the four texts (stored as properties 522, 523, 520, 521); with both ticket and member id
  // given nothing is sent. 0 when the request went out or no request was needed.
  virtual SE_Result SE_Login(const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy, const CSE_UAL_Desc8& email,
                             const CSE_UAL_Desc8& password, const CSE_UAL_Desc8* ticket,
                             const CSE_UAL_Desc8* memberId) = 0;
  // The UTF-16 form is not supported: always 0x800a0001.
  virtual SE_Result SE_Login(const CSE_UAL_Desc16& context, const CSE_UAL_Desc16& policy,
                             const CSE_UAL_Desc16& email, const CSE_UAL_Desc16& password,
                             const CSE_UAL_Desc16* ticket, const CSE_UAL_Desc16* memberId) = 0;
  // The member profile set with a reference for the caller: 0xa0000; none yet or a null out 0x800a0001.
  virtual SE_Result SE_GetMemberInfo(ISE_SMPropSet** out) const = 0;
  virtual SE_Result SE_Logout() = 0;
  // type 0 add, 1 edit, 2 remove; any other 0x800a0001.
  virtual SE_Result SE_UpdateTACBox(const ISE_TB_BoxProps& box, const ETACUpdateType& type, uint8_t notify) = 0;
  virtual SE_Result SE_GetChannels(const ETACChannelListType& kind, const _tsFavConfigInfo* context) = 0;
  // Not supported: always 0x800a0001.
  virtual SE_Result SE_GetNextFavoriteList(const CSE_UAL_Desc8& listId, ISE_TACChannelList** out) const = 0;
  virtual SE_Result SE_UpdateFavorite(const CSE_UAL_Desc8& listId, const CSE_UAL_Desc8& favoriteId,
                                      const ISE_SMPropSet* channel, const ETACUpdateType& type,
                                      const _tsFavConfigInfo* context) = 0;
  virtual SE_Result SE_UpdateFavoriteList(const CSE_UAL_Desc8& listId, const ISE_SMPropSet** channels,
                                          const int32_t& count, const _tsFavConfigInfo* context) = 0;

 protected:
  ~ISE_TACSession() override = default;
};

class ISE_TACSessionEx : public ISE_TACSession {
 public:
  // Sends the device-list request (the argument is not used).
  virtual SE_Result GetTACBoxList(const uint32_t& unused) = 0;
  // Prepares the session from the engine's configuration record: reply cache, HTTP layer, configuration
  // service and the two service bases. Call once before any other operation.
  virtual SE_Result SE_Initialize(const _SE_ConfigData& config) = 0;
  // The status of operation 1, 3, 8 or 9 (0 nothing yet, 1 request sent, 2 done, 3 failed) and its flag.
  virtual SE_Result SE_GetStatus(const ETACOperationType& operation, uint32_t& status, uint8_t& flag) const = 0;
  // Removes reply cache files: 0x2 credentials, 0x4 device list, 0x8 master list, 0x10 favourites.
  virtual SE_Result SE_PurgeCachedData(const int32_t& mask) = 0;

 protected:
  ~ISE_TACSessionEx() override = default;
};

class ISE_TACManager {
 public:
  // A new session with one reference for the caller, or null. listener may be null (nobody is told). The
  // session talks over the HTTP layer of the default engine context (kept for the outermost callers), or of
  // context (which outlives the session).
  static ISE_TACSessionEx* SE_CreateTACSession(ISE_TACListener* listener);
  static ISE_TACSessionEx* SE_CreateTACSession(ISE_TACListener* listener, CSE_EngineContext& context);
};

}  // namespace SE
