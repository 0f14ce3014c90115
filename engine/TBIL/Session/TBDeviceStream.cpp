// The device session's registered stream (TBIL/Session/TBDeviceStream.h).
#include "TBIL/Session/TBDeviceStream.h"

#include <utility>

#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

// Keeps one stream in a slot guarded by m_lock and forwards calls and trouble reports for it.
// Methods that call the stream first copy the reference through Get, so another thread may replace
// or take the stream meanwhile without destroying it during the call.
CSE_TBDeviceStream::CSE_TBDeviceStream(ISE_TBDeviceStreamHost& host) : m_host(host) {}

CSE_TBDeviceStream::~CSE_TBDeviceStream() = default;

SE_Result CSE_TBDeviceStream::Register(ISE_TBStream* stream, uint8_t reg) {
  // The stream let go is released after the lock.
  SE_Ref<ISE_TBStream> gone;
  // Locals are destroyed in reverse order, so the guard must stay below gone: the lock is released
  // first, then the old stream's reference.
  SE_OSAL::SE_LockGuard g(m_lock);
  if (reg) {
    if (!stream) return SE::SE_TB_FAIL;
    gone = std::move(m_stream);
    m_stream = SE_Ref<ISE_TBStream>(stream);
    return SE::SE_TB_OK;
  }
  if (!m_stream) return SE::SE_TB_FAIL;
  const bool same = m_stream.Get() == stream;
  gone = std::move(m_stream);
  return same ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

SE_Ref<ISE_TBStream> CSE_TBDeviceStream::Get() const {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_stream;
}

bool CSE_TBDeviceStream::IsRegistered(ISE_TBStream* stream) const { return stream && stream == Get().Get(); }

void CSE_TBDeviceStream::OnStalled(ISE_TBStream* stream) {
  if (IsRegistered(stream)) m_host.RegisteredStreamStalled();
}

void CSE_TBDeviceStream::OnRecvTimedOut(ISE_TBStream* stream) {
  if (IsRegistered(stream)) m_host.RegisteredStreamRecvTimedOut();
}

void CSE_TBDeviceStream::GetProperty(int32_t id, CSE_SMValue& value) {
  const SE_Ref<ISE_TBStream> stream = Get();
  if (stream) stream->SE_GetProperty(id, value);
}

SE_Result CSE_TBDeviceStream::Restart(uint32_t mode, ISE_SMNotify* listener, ISE_SMRequest** out) {
  const SE_Ref<ISE_TBStream> stream = Get();
  if (!stream) return SE::SE_TB_FAIL;
  stream->SE_Restart(mode, listener, out);
  return SE::SE_TB_OK;
}

void CSE_TBDeviceStream::Stop() {
  const SE_Ref<ISE_TBStream> stream = Get();
  if (stream) stream->SE_Stop(nullptr, nullptr);
}

SE_Ref<ISE_TBStream> CSE_TBDeviceStream::Take() {
  SE_OSAL::SE_LockGuard g(m_lock);
  // Moving out empties the slot in the same locked step, so of two threads that call this at once
  // one gets the stream and the other null.
  return std::move(m_stream);
}
