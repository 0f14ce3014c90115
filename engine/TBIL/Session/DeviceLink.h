// CSE_TBDeviceLink: how the path selector reaches the device session without holding it.
//
// The selector keeps its control listener and its device property set as plain pointers (it is owned by
// the session, which outlives its use of them). The session hands it this link for both instead of
// itself: the link passes notices and property calls on to the session while the session lives, holding a
// reference of its own for each call, and drops them once the session has begun to go (its count reached
// 0) or has detached the link. So a notice that the selector sends while the session's last reference is
// being given back on another thread reaches nobody instead of a session in destruction.
//
// Threads: notices come on the execution context; property calls from the selector's relay requests on the
// context too; SE_Detach from any thread. The lock only guards the pointer; no call is made under it.
//
// Ownership: the session makes the link and its path (TBIL/Session/TBPath.h) holds it; the selector borrows
// it (and a task that uninitialises the selector after the session has gone holds it until that has run).
#pragma once

#include <mutex>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"

class CSE_TBDevice;

class CSE_TBDeviceLink final : public ISE_SMNotify, public ISE_SMPropSet {
 public:
  // A link to device (not referenced) with one reference for the caller, or null.
  static CSE_TBDeviceLink* SE_Create(CSE_TBDevice* device);

  // The session stops being reached through the link.
  void SE_Detach();

  // Ids 0 and 101 (the receiver side) and 1 (the property set) with a reference; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Passed on to the session; 0x80030000 once it is gone.
  SE::SE_Result OnNotify(SParams& params) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TBDeviceLink(CSE_TBDevice* device) : m_device(device) {}
  ~CSE_TBDeviceLink() override = default;
  // The session with a reference, or none once it is going.
  SE_Ref<CSE_TBDevice> Device();

  SE_OSAL::SE_Mutex m_lock;
  CSE_TBDevice* m_device;  // not referenced; cleared by SE_Detach
};
