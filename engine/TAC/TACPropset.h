// The account property set: a device record (SE::ISE_TB_BoxProps) over one JSON object of an account reply.
//
// A TACPropset answers property ids through a static property-to-key map (TACKeyTable.h): the first map
// row with the id names a JSON key of the key-value set it wraps and how to read it. It never writes its
// JSON object: written values go to an overlay (a plain property set made at the first write), which then
// shadows the JSON value of the same id. A device entry also carries a device store (a CTBProps, made by
// InitiateAsBoxProps), which takes the device-record ids; the ids only the engine may write (200, 209, 211,
// 214) go to it through its privileged setter. The ticket (525) and member id (526) of a member profile
// are held as two texts of their own.
//
// Reading (SE_GetProperty) goes overlay, then device store (whose answer replaces the overlay's), then the
// map, then a few fallback keys (202 "wanIpAddress", 203 "remoteViewingPort", 504/510 "caption", 505
// "tmsChannelNo", 509 "shortcutChannelId"), then the two texts. A mapped id on a set without JSON object
// reads as success with the value untouched. Every result is 0xa0000 or 0x800a0001. SE_EnumProperties
// gives the map's ids only, in map order.
//
// SE_GetOtherInterface answers 0, 1 and 7; no other class answers 7, so asking for it tells an account
// property set from a plain device record.
//
// Threads: a set is filled on an HTTP connection thread and handed on; its readers (the engine and main
// threads) keep reading it while the account thread writes to it later (a channel list renumbering its
// positions, an edited device, the profile taking its JSON object). So the set guards its own state with
// one mutex, taken by every get, set and replace: the JSON object, the device store, the overlay (made
// under it at the first write) and the two texts. Under the mutex the set calls only its own parts (the
// overlay, the device store, the JSON object), none of which calls back into it; a caller's old value is
// replaced only after the mutex is let go. A device store's finder id (201) is handed out as a copy, so a
// later write to the store never changes bytes a reader holds. The map and its row count never change.
// The ticket and the password are secrets: never logged.
#pragma once

#include <cstdint>

#include "Json/KeyValueSet.h"
#include "OSAL/Lock.h"
#include "SM/BoxProps.h"
#include "TAC/TACKeyTable.h"

class TACPropset : public virtual SE::ISE_TB_BoxProps {
 public:
  // A new set over map (rows rows; not owned, must outlive the set) and json (may be null; a reference is
  // taken), with one reference for the caller. Null when memory is short.
  static TACPropset* SE_CreateInstance(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* json, const uint32_t& rows);

  // Makes a new, empty device store (dropping an old one): 1, or 0 when it cannot be made.
  uint8_t InitiateAsBoxProps();
  // Replaces the JSON object by set's key-value view (reference held); null is ignored.
  void SE_SetKeyValueSet(CSE_KeyValueSet* set);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

 protected:
  SE_MAKE_FRIENDS;
  TACPropset(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* json, const uint32_t& rows);
  ~TACPropset() override;

 private:
  // Reads key with the getter of type into value; the key-value set's result. m_lock held.
  SE::SE_Result ReadKey(uint32_t key, uint32_t type, CSE_SMValue& value, int32_t add = 0) const;
  SE::SE_Result ReadFallback(int32_t id, CSE_SMValue& value) const;  // m_lock held
  SE::SE_Result SetLocked(int32_t id, const CSE_SMValue& value);      // m_lock held
  SE::SE_Result GetLocked(int32_t id, CSE_SMValue& value);            // m_lock held

  const _PROPKEY_MAP_X_* const m_pMap;
  const uint32_t m_rows;
  mutable SE_OSAL::SE_Mutex m_lock;     // guards every field below
  SE_Ref<ISE_KeyValueSet> m_pJson;
  SE_Ref<CTBProps> m_pBoxProps;         // after InitiateAsBoxProps
  CSE_UAL_Desc8 m_ticket;               // 525
  CSE_UAL_Desc8 m_memberId;             // 526
  SE_Ref<ISE_SMPropSet> m_pOverlay;     // made at the first write that reaches it
};
