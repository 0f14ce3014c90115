// CBoxList: the player's ordered, locked list of device records, and how a record for a device it already
// holds is merged.
//
// Records are keyed by their finder id (property 201). AddBox appends a record for a new device. For a
// device already held at index i:
//   - a record that describes the device as reached on the local network (208 = 1) replaces an entry
//     that does not (208 = 0) at the same index, after taking over the entry's account and user data
//     (214, 215, 216, 206, 207, 209, 211, 205, where the old entry has them); a local-network record for
//     a device already held as local-network is refused and nothing changes;
//   - any other record is merged: the held entry takes the record's values of the same ids, and the record
//     itself is not added.
// Ids 214, 215, 216, 209 and 211 are written with the record's privileged setter (CTBProps), 206, 207 and
// 205 with the public one; an id a record does not have is skipped.
//
// Ownership: the list holds one reference per entry. AddBox takes over the caller's reference only when it
// answers 0x70000; on 0x80070000 (merged or refused) the caller still owns it and releases it. GetAt hands
// out a new reference; RemoveBox hands the list's reference to the caller.
//
// Threads: only the engine thread changes the list; the user interface reads it after a callback. The
// list's lock is held while counting, reading an entry, searching, appending, inserting, removing and
// clearing; AddBox removes an old entry and copies values between records without it.
#pragma once

#include <cstdint>

#include "Engine/BoxListEnum.h"
#include "OSAL/Lock.h"
#include "UAL/List.h"

class CBoxList final : public SE::ISE_TB_BoxListEnum {
 public:
  // A new empty list with one reference for the caller, or null.
  static CBoxList* SE_CreateInstance();

  SE::SE_Result GetCount(uint32_t& count) override;
  SE::SE_Result GetAt(uint32_t index, SE::ISE_TB_BoxProps** record) override;
  int32_t FindBox(const CSE_SMValue& finderId, int32_t& index) override;

  // See the header comment. 0x80070002 for a null record.
  SE::SE_Result AddBox(SE::ISE_TB_BoxProps* record);
  // Adds a reference to the record and inserts it at index: 0x70000, or 0x80070000.
  SE::SE_Result InsertBox(uint32_t index, SE::ISE_TB_BoxProps* record);
  // Removes the entry at index (below the count) and hands over the list's reference; null otherwise.
  SE::ISE_TB_BoxProps* RemoveBox(uint32_t index);
  // Releases every entry and empties the list.
  void ClearDevList();

 private:
  SE_MAKE_FRIENDS;
  CBoxList() = default;
  ~CBoxList() override;
  bool Init();

  SE_Ref<SE_UAL::ISE_UAL_List> m_entries;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};
