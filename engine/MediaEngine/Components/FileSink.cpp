/*
 * Discards whatever reaches the input port by setting each sample's length to zero and answering
 * SE_ME_DONE. CreateComponent hands out an object only after Create has made the lock and started
 * the base class, so the port and parameter methods take m_lock without testing it. That one lock
 * guards both the stored name and the clock port, which is made on demand.
 */
#include "MediaEngine/Components/FileSink.h"

#include "MediaEngine/MediaResults.h"

using SE::SE_Result;

SE_Result SE_FileSinkClockPort::GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) {
  if (id != SE_ME_BUFFER_REQTS || !data) return SE::SE_ME_FAIL;
  *static_cast<SE_ME_BufferReqts*>(data) = clockPortBufferReqts;
  return SE::SE_ME_OK;
}

// The peer is kept as a plain pointer and no reference is taken, so whoever connects must call
// Disconnect before the peer goes away. A null peer has the same effect as Disconnect.
SE_Result SE_FileSinkClockPort::Connect(ISE_Port* peer) {
  m_pPeer.store(peer);
  return SE::SE_ME_OK;
}

SE_Result SE_FileSinkClockPort::Disconnect() {
  m_pPeer.store(nullptr);
  return SE::SE_ME_OK;
}

SE_FileSink::SE_FileSink(ISE_ComponentEvents* listener)
    : ISE_BaseSink(listener), m_inPort(this, fileSinkBufferReqts) {}

// The thread has to end before the members and the overriding ProcessBuffer are gone.
SE_FileSink::~SE_FileSink() { SE_EndThread(); }

bool SE_FileSink::Create() {
  m_file.Attach(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return m_file && m_lock && m_inPort.IsValid() && Init() == SE::SE_ME_OK;
}

ISE_Component* SE_FileSink::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_FileSink>([](SE_FileSink* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_FileSink::GetPort(uint32_t n, ISE_Port** port) {
  if (!port) return SE::SE_ME_OK;
  *port = nullptr;
  if (n == 0) {
    *port = &m_inPort;
  } else if (n == 1) {
    // The test and the creation form one step under the lock. Otherwise two simultaneous requests
    // could each make a port, and the second assignment would delete the one already handed out.
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!m_clockPort) m_clockPort = SE_MakeUnique<SE_FileSinkClockPort>();
    *port = m_clockPort.get();
  }
  return SE::SE_ME_OK;
}

SE_Result SE_FileSink::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_SINK_FILE_NAME) return ISE_BaseFilter::GetParameter(id, size, data);
  auto* param = static_cast<SE_ME_FileNameParam*>(data);
  if (!param || !param->name) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  *param->name = m_name;
  return SE::SE_ME_OK;
}

SE_Result SE_FileSink::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_SINK_FILE_NAME) return ISE_BaseFilter::SetParameter(id, size, data);
  auto* param = static_cast<SE_ME_FileNameParam*>(data);
  if (!param || !param->name) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_name = *param->name;
  return SE::SE_ME_OK;
}

SE_Result SE_FileSink::ProcessBuffer(ISE_MediaSample* sample) {
  if (!sample) return SE::SE_ME_FAIL;
  sample->SetActualDataLength(0);
  return SE::SE_ME_DONE;
}
