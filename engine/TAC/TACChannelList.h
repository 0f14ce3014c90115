// CSE_TACChannelList: a favourite list or the master list as the account client hands it out.
//
// The list holds one reference to each channel (an ISE_SMPropSet answering 504-510 and 527, usually a
// TACPropset over a JSON channel object, sometimes a plain copy) in list order, and a header TACPropset
// over the reply's root object that answers the list's own properties (501 list id, 502 name, 503 logo base
// URI). Property 506 of each channel is its position from 1: ordered adds, removals and moves keep 506 and
// the list order in step; ReorderByStationNumber sorts by station number and leaves 506 alone.
//
// Threads: lists are filled on HTTP connection threads and read on the engine and main threads. The list
// lock guards the container in every operation, the sort included. Channels handed out by GetAt are read
// by their holders without the list's lock while the list writes their positions: each channel (an
// account set or a plain set) guards its own values, and the list never holds a channel's lock itself.
#pragma once

#include <cstdint>

#include "OSAL/Lock.h"
#include "TAC/TACPropset.h"
#include "TAC/TACSession.h"
#include "UAL/List.h"

class CSE_TACChannelList : public virtual SE::ISE_TACChannelList {
 public:
  // A new list with a header over root (may be null) read through map; one reference for the caller, or
  // null when a part cannot be made.
  static CSE_TACChannelList* CreateNewChannelList(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* root,
                                                  const uint32_t& rows);

  // Replaces container, lock and header by new ones: 1 when all three exist, else 0.
  uint8_t Init(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* root, const uint32_t& rows);
  // Releases every channel and empties the container.
  void Cleanup();
  // Adds channel, taking over the caller's reference when it succeeds (on failure the caller keeps it).
  // ordered 1: at index 506 - 1, the positions from there on raised by one; otherwise at the end.
  // 0xa0000 or 0x800a0001.
  SE::SE_Result AddChannel(ISE_SMPropSet& channel, uint8_t ordered);
  // Removes the channel at index and closes the gap in the positions.
  void RemoveChannel(const uint32_t& index);
  // Moves the channel whose 507 equals moved's 507 to moved's position (506), renumbering the rest.
  SE::SE_Result Reorder(ISE_SMPropSet& moved);
  // Splits 505 ("major" or "major.minor"): 1 when the channel has a non-empty station number (an absent
  // piece leaves its output alone), else 0.
  uint8_t GetStationNumber(ISE_SMPropSet& channel, int32_t& major, int32_t& minor) const;

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // The header's properties; 0x800a0001 without a header.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  // Always 0x800a0001.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;

  SE::SE_Result GetCount(uint32_t& count) const override;
  SE::SE_Result GetAt(const uint32_t& index, ISE_SMPropSet** channel) const override;
  SE::SE_Result ReorderByStationNumber() override;

 protected:
  SE_MAKE_FRIENDS;
  CSE_TACChannelList() = default;
  ~CSE_TACChannelList() override;

 private:
  ISE_SMPropSet* At(uint32_t index) const;  // no reference added; list lock held by the caller
  void ReleaseParts();

  SE_Ref<SE_UAL::ISE_UAL_List> m_pChannels;  // ISE_SMPropSet*, one reference each
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
  SE_Ref<TACPropset> m_pHeader;
};
