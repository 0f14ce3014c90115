// CSE_TBDeviceLink: how the path selector reaches the device session without holding it.
//
// The selector keeps its control listener (ISE_TBPathListener, TBIL/CPS/TBCPS.h) and its device property set
// as plain pointers (it is owned by the session, which outlives its use of them). The session hands it this
// link for both instead of itself: the link passes the selector's notices (failed, connected, closed, modes
// tried) and property calls on to the session while the session lives, holding a reference of its own for
// each call, and drops them once the session has begun to go (its count reached 0) or has detached the link.
// So a notice that the selector sends while the session's last reference is being given back on another
// thread reaches nobody instead of a session in destruction.
//
// The link is also the owner the selector hands the session's control connection over to
// (ISE_TBConnListener, TBIL/TBConn.h): it passes the bytes, a peer close and a timed receive to the session
// while it lives, and every other outcome (failed, connected, closed) back to the session's selector, whose
// attempt keeps the path's bookkeeping. Once the session has gone they reach nobody: the selector is
// uninitialised with the session, and its attempts release their paths then.
//
// Threads: notices and connection outcomes come on the execution context; property calls from the
// selector's relay requests on the context too; SE_Detach from any thread. The lock only guards the
// pointer; no call is made under it.
//
// Ownership: the session makes the link and its path (TBIL/Session/TBPath.h) holds it; the selector borrows
// it (and a task that uninitialises the selector after the session has gone holds it until that has run); a
// connection handed over to it holds a reference on it.
#pragma once

#include <mutex>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/TBConn.h"

class CSE_TBDevice;

class CSE_TBDeviceLink final : public ISE_TBPathListener, public ISE_SMPropSet, public ISE_TBConnListener {
 public:
  // A link to device (not referenced) with one reference for the caller, or null.
  static CSE_TBDeviceLink* SE_Create(CSE_TBDevice* device);

  // The session stops being reached through the link.
  void SE_Detach();

  // Ids 0 and 123 (the selector's listener), 1 (the property set) and 122 (the connection owner) with a
  // reference; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Passed on to the session; dropped once it is gone.
  void OnPathFailed(ISE_TBCPS* selector, ISE_SMError* error) override;
  void OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection) override;
  void OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason) override;
  void OnPathSelecting(ISE_TBCPS* selector) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  void OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnected(ISE_TB_Conn* connection) override;
  void OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) override;
  void OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t count) override;
  void OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) override;
  void OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TBDeviceLink(CSE_TBDevice* device) : m_device(device) {}
  ~CSE_TBDeviceLink() override = default;
  // The session with a reference, or none once it is going.
  SE_Ref<CSE_TBDevice> Device();
  // The session's selector as a connection listener, or none once the session is going.
  SE_Ref<ISE_TBConnListener> Path();

  SE_OSAL::SE_Mutex m_lock;
  CSE_TBDevice* m_device;  // not referenced; cleared by SE_Detach
};
