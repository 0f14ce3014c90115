// Connection modes: the ways of reaching a device from outside its home network, and ordered lists of them.
//
// A mode (CSE_TBConnectionMode) is a small reference-counted property set: its kind (TCP or RELAY; the
// lookup service also names SUDP and SNATT, which are recognised and never kept), the name the service or
// the user gave it, the service's capability and priority for it, a bit rate, and the outcome of the
// attempt made with it (status text, elapsed time, the position in which it was tried, and whether it is
// the fallback TCP mode that the path selector appends).
//
// A mode list (CSE_TBConnModeList) is a plain member of its owner (the path selector, the lookup query)
// holding one reference on every mode in it and a cursor for taking the modes in order. Not locked: the
// owner uses it on one thread (the device library's execution context).
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

// Kinds of connection mode.
enum _teConnType : int32_t {
  SE_CONN_NONE = 0,
  SE_CONN_TCP = 1,
  SE_CONN_SUDP = 2,
  SE_CONN_SNATT = 3,
  SE_CONN_RELAY = 4,
};

// The service's capability for a mode: 3 and 4 are usable. Modes built locally get 4, the fallback TCP
// mode 3.
enum eConnectionCapability : int32_t {
  SE_CONN_CAP_FALLBACK = 3,
  SE_CONN_CAP_LOCAL = 4,
};

// The name of a kind as it appears in text ("TCP", "SUDP", "SNATT", "RELAY", "None" for anything else).
const char* SE_ConnTypeName(int32_t type);

// Property ids of a mode.
namespace SE_ConnModeProp {
constexpr int32_t Type = 5001;         // _teConnType, number
constexpr int32_t Name = 5002;         // UTF-16 text (8-bit text is accepted when set)
constexpr int32_t Capability = 5003;   // number
constexpr int32_t Priority = 5004;     // number; higher is tried first, 0 = disabled by the service
constexpr int32_t BitRate = 5005;      // number
constexpr int32_t Status = 5006;       // 8-bit text: "0" unknown, "1" connected, "0xFFFF" cancelled, "0x..." a code
constexpr int32_t Elapsed = 5007;      // number, milliseconds
constexpr int32_t AttemptOrder = 5008; // number, 1-based; 5 for the fallback mode
constexpr int32_t Fallback = 5009;     // number 0 or 1
}  // namespace SE_ConnModeProp

class CSE_TBConnectionMode final : public ISE_SMPropSet {
 public:
  // A new mode of that kind with one reference for the caller, or null when memory is short.
  static CSE_TBConnectionMode* SE_CreateInstance(int32_t type, const CSE_UAL_Desc16& name, int32_t capability,
                                                 int32_t priority, int32_t bitRate);
  // A new mode with type 0, empty name, capability, priority and bit rate 0 (as a lookup record's reader
  // starts it), one reference for the caller.
  static CSE_TBConnectionMode* SE_CreateInstance();

  // Always 0x80030064: a mode hands out no other interface and enumerates nothing.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // Ids 5001-5009 with values of their kind: 0x30000; other ids or values of another kind: 0x80030064.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // Direct reads for the list's own algorithms.
  int32_t Type() const { return m_type; }
  uint32_t Priority() const { return static_cast<uint32_t>(m_priority); }
  bool IsFallback() const { return m_fallback != 0; }

 private:
  SE_MAKE_FRIENDS;
  CSE_TBConnectionMode(int32_t type, const CSE_UAL_Desc16& name, int32_t capability, int32_t priority,
                       int32_t bitRate);
  ~CSE_TBConnectionMode() override = default;

  // One row per property but the fallback flag: the member it reads and writes, whose type says what a
  // write takes (a number for the numeric ones, a text of either kind for the texts).
  struct PropRow {
    int32_t id;
    int32_t CSE_TBConnectionMode::*i32;
    uint32_t CSE_TBConnectionMode::*u32;
    CSE_UAL_Desc16 CSE_TBConnectionMode::*text16;
    CSE_UAL_Desc8 CSE_TBConnectionMode::*text8;
  };
  static const PropRow kPropRows[8];
  static const PropRow* FindPropRow(int32_t id);

  int32_t m_type;
  CSE_UAL_Desc16 m_name;
  int32_t m_capability;
  int32_t m_priority;
  int32_t m_bitRate;
  CSE_UAL_Desc8 m_status;
  uint32_t m_elapsed = 0;
  uint32_t m_attemptOrder = 0;
  uint8_t m_fallback = 0;
};

class CSE_TBConnModeList {
 public:
  CSE_TBConnModeList();
  ~CSE_TBConnModeList();
  CSE_TBConnModeList(const CSE_TBConnModeList&) = delete;
  CSE_TBConnModeList& operator=(const CSE_TBConnModeList&) = delete;

  // Appends mode, taking over the caller's reference. An SUDP or SNATT mode is not kept (its reference is
  // released) and the answer is still true. False when the list or the mode is missing or the append
  // fails (the reference is released then too).
  bool AddConnMode(CSE_TBConnectionMode* mode);
  uint32_t GetConnCount() const;
  // The mode at index with one reference added: 0x30000; out of range 0x80030064.
  SE::SE_Result GetAt(uint32_t index, CSE_TBConnectionMode** out) const;
  // Takes the mode at index out of the list and hands the list's reference to the caller; null when out
  // of range.
  CSE_TBConnectionMode* RemoveConnMode(uint32_t index);
  // The next mode in list order with one reference added, its attempt order set (5 for the fallback mode,
  // else its 1-based position). False when the list is empty or exhausted; the cursor stays past the end
  // until the list is cleared.
  bool GetNextConnMode(CSE_TBConnectionMode** out);
  // The last mode of that kind, with one reference added; false when there is none.
  bool GetConnectionMode(int32_t type, CSE_TBConnectionMode** out) const;
  // Releases every mode and resets the cursor.
  void ClearConnectionModeList();
  // Appends every mode, in order, to destination (references move with them), then empties this list
  // and resets its cursor; destination's cursor is unchanged.
  void MoveConnModes(CSE_TBConnModeList& destination);
  // Highest priority first (compared as unsigned numbers; of equal priorities the earlier stays first):
  // 0x30000, or 0x80030064.
  SE::SE_Result SortList();
  // The user's own order: the text (low byte of each unit) is split at delimiter, an empty field ends the
  // splitting, and each field naming a kind ("RELAY", "SNATT", "SUDP", "TCP", any case) appends a mode of
  // that kind with capability 4, bit rate 500 and a priority counting down from 4 (SUDP and SNATT fields
  // count although their modes are not kept). False when the text is missing or empty.
  bool ChangePriorityAsUser(const CSE_UAL_Desc16* text, char delimiter);

 private:
  SE_Ref<SE_UAL::ISE_UAL_List> m_list;  // CSE_TBConnectionMode*, one reference each
  int32_t m_cursor = -1;
};
