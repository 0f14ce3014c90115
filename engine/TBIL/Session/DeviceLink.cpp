// The link the path selector reaches the device session through (TBIL/Session/DeviceLink.h).
#include "TBIL/Session/DeviceLink.h"

#include "Base/InterfaceTable.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

CSE_TBDeviceLink* CSE_TBDeviceLink::SE_Create(CSE_TBDevice* device) {
  return SE_Make<CSE_TBDeviceLink>(device).Detach();
}

// A call that already took its reference in Device runs to its end; later ones find null. The
// session has to detach before its memory goes, because Device reads the plain pointer to try for
// a reference.
void CSE_TBDeviceLink::SE_Detach() {
  SE_OSAL::SE_LockGuard g(m_lock);
  m_device = nullptr;
}

// The lock spans both the null test and TryAddRef, so SE_Detach cannot clear the pointer between
// them. Callers keep the returned reference for the length of their call.
SE_Ref<CSE_TBDevice> CSE_TBDeviceLink::Device() {
  SE_OSAL::SE_LockGuard g(m_lock);
  // A session whose count has reached 0 is being destroyed: it is not handed out again.
  if (!m_device || !m_device->TryAddRef()) return SE_Ref<CSE_TBDevice>();
  // TryAddRef has already counted this reference; Adopt takes it over without adding another.
  return SE_Ref<CSE_TBDevice>::Adopt(m_device);
}

SE_Result CSE_TBDeviceLink::SE_GetOtherInterface(uint32_t id, void** out) {
  // BaseEx is answered through the same base as TBPathListener, so one base of the link stands for
  // both ids.
  static constexpr SE_InterfaceRow<CSE_TBDeviceLink> kInterfaces[] = {
      SE_As<ISE_TBPathListener>(SE_IID::BaseEx), SE_As<ISE_TBPathListener>(SE_IID::TBPathListener),
      SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<ISE_TBConnListener>(SE_IID::TBConnListener)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

void CSE_TBDeviceLink::OnPathFailed(ISE_TBCPS* selector, ISE_SMError* error) {
  // The reference lives until the end of the if statement. Should the other holders let go
  // meanwhile, the session ends only after the call has returned.
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Connection().OnPathFailed(selector, error);
}

void CSE_TBDeviceLink::OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection) {
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Connection().OnPathConnected(selector, connection);
}

void CSE_TBDeviceLink::OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason) {
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Connection().OnPathClosed(selector, reason);
}

void CSE_TBDeviceLink::OnPathSelecting(ISE_TBCPS* selector) {
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Connection().OnPathSelecting(selector);
}

SE_Result CSE_TBDeviceLink::SE_EnumProperties(int32_t position, int32_t& id) {
  SE_Ref<CSE_TBDevice> device = Device();
  // A notice can be dropped silently, but a property call needs an answer: without a session it
  // fails and leaves id as the caller passed it.
  return device ? device->SE_EnumProperties(position, id) : SE::SE_TB_FAIL;
}

SE_Result CSE_TBDeviceLink::SE_SetProperty(int32_t id, CSE_SMValue value) {
  SE_Ref<CSE_TBDevice> device = Device();
  return device ? device->SE_SetProperty(id, value) : SE::SE_TB_FAIL;
}

SE_Result CSE_TBDeviceLink::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  SE_Ref<CSE_TBDevice> device = Device();
  return device ? device->SE_GetProperty(id, value) : SE::SE_TB_FAIL;
}

// The session's reference ends on return. The path comes back with a reference of its own, so it
// stays valid for the caller's call even if the session goes then.
SE_Ref<ISE_TBConnListener> CSE_TBDeviceLink::Path() {
  SE_Ref<CSE_TBDevice> device = Device();
  return device ? device->SE_Connection().ControlPath() : SE_Ref<ISE_TBConnListener>();
}

void CSE_TBDeviceLink::OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) {
  if (SE_Ref<ISE_TBConnListener> path = Path()) path->OnConnFailed(connection, error);
}

void CSE_TBDeviceLink::OnConnected(ISE_TB_Conn* connection) {
  if (SE_Ref<ISE_TBConnListener> path = Path()) path->OnConnected(connection);
}

void CSE_TBDeviceLink::OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) {
  if (SE_Ref<ISE_TBConnListener> path = Path()) path->OnConnClosed(connection, reason);
}

void CSE_TBDeviceLink::OnConnBytes(ISE_TB_Conn* connection, ISE_SMData* buffer, uint32_t) {
  // Bytes skip the selector and go straight to the session's routing. The count is not passed on;
  // the routing gets the buffer alone.
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Routing().OnControlBytes(connection, buffer);
}

void CSE_TBDeviceLink::OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) {
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Connection().OnPeerClosed(connection, error);
}

void CSE_TBDeviceLink::OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) {
  if (SE_Ref<CSE_TBDevice> device = Device()) device->SE_Connection().OnRecvTimedOut(connection, error);
}
