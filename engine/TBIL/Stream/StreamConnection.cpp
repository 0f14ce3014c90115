// The stream session's data side: the stream connection, the key handshake and the receive ring.
#include <algorithm>

#include "OSAL/Log.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "TBIL/Stream/StreamSession.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kConnectFailedInStart = SE::SE_Code(0x80030004);
constexpr SE_Result kConnectLostInHandshake = SE::SE_Code(0x80030016);
constexpr SE_Result kConnectLost = SE::SE_Code(0x80030003);
constexpr SE_Result kNoRing = SE::SE_Code(0x80030007);
constexpr SE_Result kHandShakeFailed = SE::SE_Code(0x80030002);
constexpr int32_t kFeatureHandShakeVariant = 23;

ISE_SMError* NewError(int32_t operation, SE_Result code, int32_t exCode = 0) {
  return CSE_SMError::SE_CreateError(operation, code, exCode);
}

}  // namespace

// ---- opening ----

ISE_SMError* CSE_TBStream::SE_OpenConnection(CSE_SMRequest* waiting) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device) return NewError(SE::SE_TBOp::kSessionState, SE::SE_Code(0x8003010f));
  if (DeviceNumber(2007) == 1) {
    // Live streaming over HTTP has no stream connection: the waiting request is done.
    if (waiting) waiting->SE_Complete(nullptr);
    return nullptr;
  }
  return device->SE_OpenConnection(Self());
}

void CSE_TBStream::CloseStreamPath() {
  if (m_selector) m_selector->SE_Close(0, nullptr);
}

void CSE_TBStream::ReleaseConnection() {
  m_connection.Reset();
  m_hasConnection.store(false);
  m_reading = false;
  m_recvPosition = nullptr;
  m_handshakeBuffer.Reset();
}

void CSE_TBStream::PostToDevice(DeviceNotice notice) {
  // Through the context's queue, as the stream's other queued work: the device session hears of it after what
  // the stream queued before. The queue holds the stream until the call has run; a refused call is dropped.
  if (!Device()) return;
  m_context->SE_PostCall(Self(), [this, notice] {
    if (SE_Ref<ISE_TBStreamHost> device = Device()) (device.Get()->*notice)(this);
  });
}

// ---- the selector's notices ----

void CSE_TBStream::OnPathConnected(ISE_TBCPS* selector, ISE_TB_Conn* connection) {
  if (!m_selector || selector != m_selector.Get()) return;
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!connection || !device) return;
  SE_Ref<ISE_TB_Conn> held(connection);
  m_connection = held;
  m_connectionPath = m_selector;
  m_hasConnection.store(true);
  if (m_selector->IsRISharedPortUsed()) {
    if (SE::SE_Failed(device->SE_SendConnInitiationMsg(connection))) return;
    m_relayBuffer.Reset();
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(m_relayBuffer.Out())) || !m_relayBuffer->SE_Alloc(kRelayReplyBuffer)) {
      m_relayBuffer.Reset();
      return;
    }
    m_relayBuffer->SE_SetRequired(32);
    m_relayBuffer->SE_SetPosition(0);
    connection->SE_RecvData(m_relayBuffer.Get(), 32);
    return;
  }
  if (!m_discard.load() && StartHandShake()) {
    device->SE_SendConnectionIdentify(connection);
    return;
  }
  OnConnectionOpen(1);
}

void CSE_TBStream::OnPathFailed(ISE_TBCPS* selector, ISE_SMError* reported) {
  if (!m_selector || selector != m_selector.Get()) return;
  CloseStreamPath();
  SE_Ref<ISE_SMError> error(reported);
  if (m_startRequest) {
    error = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, kConnectFailedInStart));
  } else if (reported && reported->SE_GetCode() == SE::SE_TB_EX_RECV_TIMEOUT) {
    error = SE_Ref<ISE_SMError>::Adopt(
        NewError(SE::SE_TBOp::kReplyStatus, m_handshakeBuffer ? kConnectLostInHandshake : kConnectLost));
  }
  OnConnectionError(error.Get());
  PostToDevice(&ISE_TBStreamHost::OnStreamStalled);
  m_relayBuffer.Reset();
}

void CSE_TBStream::OnPathClosed(ISE_TBCPS* selector, ISE_SMError* reason) {
  if (!m_selector || selector != m_selector.Get()) return;
  OnConnectionClosed(reason);
}

SE_Ref<ISE_TBCPS> CSE_TBStream::ConnectionPath() { return m_connectionPath ? m_connectionPath : m_selector; }

void CSE_TBStream::OnConnFailed(ISE_TB_Conn* connection, ISE_SMError* error) {
  if (SE_Ref<ISE_TBCPS> path = ConnectionPath()) path->OnConnFailed(connection, error);
}

void CSE_TBStream::OnConnected(ISE_TB_Conn* connection) {
  if (SE_Ref<ISE_TBCPS> path = ConnectionPath()) path->OnConnected(connection);
}

void CSE_TBStream::OnConnClosed(ISE_TB_Conn* connection, ISE_SMError* reason) {
  if (SE_Ref<ISE_TBCPS> path = ConnectionPath()) path->OnConnClosed(connection, reason);
}

void CSE_TBStream::OnConnPeerClosed(ISE_TB_Conn* connection, ISE_SMError* error) {
  SE_Ref<ISE_TBCPS> path = ConnectionPath();
  const int32_t type = path ? path->SE_GetConnPathType(connection) : SE_CONN_NONE;
  if (type == SE_CONN_RELAY) {
    // A relay's close is a failure of the path: the selector reports it (OnPathFailed).
    path->OnConnPeerClosed(connection, error);
    return;
  }
  if (type != SE_CONN_NONE && m_connection && connection == m_connection.Get())
    PostToDevice(&ISE_TBStreamHost::OnStreamStalled);
}

void CSE_TBStream::OnConnRecvTimedOut(ISE_TB_Conn* connection, ISE_SMError* error) {
  SE_Ref<ISE_TBCPS> path = ConnectionPath();
  const int32_t type = path ? path->SE_GetConnPathType(connection) : SE_CONN_NONE;
  if (type == SE_CONN_RELAY) {
    path->OnConnRecvTimedOut(connection, error);
    return;
  }
  if (type != SE_CONN_NONE && m_connection && connection == m_connection.Get())
    PostToDevice(&ISE_TBStreamHost::OnStreamRecvTimedOut);
}

void CSE_TBStream::OnConnBytes(ISE_TB_Conn* connection, ISE_SMData*, uint32_t count) {
  if (!m_connection || connection != m_connection.Get()) return;
  SE_Ref<ISE_TBCPS> path = ConnectionPath();
  if (path && path->SE_GetConnPathType(connection) == SE_CONN_NONE) return;
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (m_relayBuffer) {
    if (!device) return;
    CSE_UAL_Desc8 text("");
    const SE_Result r = device->HandleRelaySharedRIRespData(m_connection.Get(), m_relayBuffer.Get(), text);
    if (r == SE::SE_TB_RELAY_INSTANCE_MORE) return;
    m_relayBuffer.Reset();
    if (SE::SE_Succeeded(r)) {
      if (!m_discard.load() && StartHandShake()) {
        device->SE_SendConnectionIdentify(m_connection.Get());
        return;
      }
      OnConnectionOpen(1);
      return;
    }
    CloseStreamPath();
    SE_Ref<CSE_SMError> e = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(
        SE::SE_TBOp::kRelayInstance, SE::SE_TB_RELAY_INSTANCE_REFUSED, SE::SE_TB_RELAY_INSTANCE_REFUSED));
    if (e) e->m_text = text;
    OnConnectionError(e.Get());
    return;
  }
  if (m_handshakeBuffer) {
    // No scheme of ours exchanges handshake bytes; a buffer held here was filled and is done with.
    m_handshakeBuffer.Reset();
    return;
  }
  OnReceivedData(count);
}

// ---- handshake ----

int32_t CSE_TBStream::StartHandShake() {
  m_handshake.Reset();
  m_handshakeBuffer.Reset();
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_decrypter.Reset();
  }
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device) return 0;
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device->SE_GetConfig());
  const uint8_t variant = config && config->SE_HasSupport(kFeatureHandShakeVariant) ? 1 : 0;
  const uint32_t scheme = m_scheme.load();
  SE_Ref<ISE_Decrypter> decrypter = SE_Ref<ISE_Decrypter>::Adopt(ISE_DecrypterEx::Create(scheme, variant));
  if (!decrypter) return 0;
  SE_Ref<ISE_HandShake> handshake = SE_QueryInterface<ISE_HandShake>(decrypter.Get(), SE_IID::HandShake);
  if (!handshake) return 0;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_decrypter = decrypter;
  }
  handshake->Init(m_context.Get(), this);
  if (scheme >= 6 && scheme <= 10) QueueEvent(210);
  SE_Ref<CTBHandshakeRequest> request = SE_Ref<CTBHandshakeRequest>::Adopt(
      CTBHandshakeRequest::SE_Create(m_context.Get(), this, this, device.Get(), decrypter.Get()));
  if (!request) return 0;
  m_handshake = request;
  SubmitRequest(request.Get());
  return 1;
}

void CSE_TBStream::OnPlayerHandShakeRequest(CTBHandshakeRequest* request) {
  SE_Ref<ISE_Decrypter> decrypter;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    decrypter = m_decrypter;
  }
  SE_Ref<ISE_HandShake> handshake = SE_QueryInterface<ISE_HandShake>(decrypter.Get(), SE_IID::HandShake);
  SE_Ref<ISE_TBStreamHost> device = Device();
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device ? device->SE_GetConfig() : nullptr);
  uint8_t deviceId[16] = {};
  if (handshake && config && config->SE_GetDeviceID(deviceId)) {
    request->SE_SetHandShake(handshake.Get());
    if (SE::SE_Succeeded(handshake->StartSession(deviceId, device->SE_GetSessionId(), m_seed))) return;
  }
  if (m_handshake) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kKeyHandshake, kHandShakeFailed));
    m_handshake->SE_Complete(e.Get());
  }
}

void CSE_TBStream::OnHandShakeEnded(ISE_Decrypter* which, bool ok) {
  {
    // A restart hands a new decrypter over: the end of an earlier one's handshake is not this handshake's.
    SE_OSAL::SE_LockGuard g(m_lock);
    if (!which || which != m_decrypter.Get()) return;
  }
  if (!m_handshake) return;
  SE_Ref<CTBHandshakeRequest> handshake = m_handshake;
  if (ok) {
    handshake->SE_Complete(nullptr);
    return;
  }
  SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kKeyHandshake, kHandShakeFailed));
  handshake->SE_Complete(e.Get());
}

// ---- open, reading ----

void CSE_TBStream::OnConnectionOpen(uint8_t identify) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device || !m_connection) return;
  if (identify) device->SE_SendConnectionIdentify(m_connection.Get());
  if (!m_ring) {
    m_ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(kRingSize));
    if (!m_ring) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, kNoRing));
      OnConnectionError(e.Get());
      return;
    }
    m_ring->SE_RegisterWriteReadyCB(&CSE_TBStream::BufferAvailableCallback, this);
  } else {
    m_ring->SE_Reset();
  }
  // A new connection reads unfilled, as the reset ring reads unbatched, until the player asks again.
  m_fillLevel.store(0);
  m_fillLingerMs.store(0);
  ISE_TBStreamNotify* listener = m_listener.load();
  if (m_startRequest) {
    if (!m_raw.load() && !m_discard.load() && listener) listener->OnNewBuffer(m_ring.Get());
    {
      SE_OSAL::SE_LockGuard g(m_statLock);
      m_throughput.Reset(0);
    }
    QueueEvent(211);
    if (Bolt()) {
      m_progress |= 8;
      CheckProgress();
    } else {
      CompleteStart(nullptr);
    }
  } else if (m_restartRequest) {
    if (listener) listener->SetDecrypterOnDemux();
    SE_Ref<CTBRestartRequest> restart = m_restartRequest;
    restart->SE_Complete(nullptr);
  }
  if (!m_connection) return;  // a completion above stopped the stream
  // The first read waits for a whole 1024 bytes (less when the ring's free space in one piece is less).
  uint32_t length = kFirstRead;
  uint8_t* position = m_ring->SE_GetWritePointer(length);
  if (!position) return;
  device->SE_SetDeviceSpecificTimeOut(m_connection.Get(), 0);
  m_recvPosition = position;
  m_reading = true;
  m_connection->SE_RecvData(position, static_cast<int32_t>(length), static_cast<int32_t>(length));
  device->SE_SetDeviceSpecificTimeOut(m_connection.Get(), 1);
}

void CSE_TBStream::OnReceivedData(uint32_t count) {
  m_reading = false;
  m_restarting.store(0);
  if (m_stopPending.load() || !m_ring) return;
  if (Device()) m_kilobytes.fetch_add(count / 1024);
  {
    SE_OSAL::SE_LockGuard g(m_statLock);
    m_throughput.AddData(count);
  }
  ISE_TBStreamNotify* listener = m_listener.load();
  if (m_raw.load() && listener && m_recvPosition) listener->OnStreamData(m_recvPosition, count);
  m_ring->SE_OffsetWritePointer(count);
  if (m_raw.load() || m_discard.load()) m_ring->SE_Flush(0);
  ReadNext();
}

void CSE_TBStream::ReadNext() {
  if (!m_connection || !m_ring || m_reading) return;
  const int32_t configured = m_readChunk.load();
  const uint32_t chunk = configured >= 1 ? static_cast<uint32_t>(configured) : static_cast<uint32_t>(kDefaultChunk);
  uint32_t length = kRingSize;
  uint8_t* position = m_ring->SE_GetWritePointer(length);
  if (!position) return;  // a full ring: reading resumes with ResumeRead
  m_recvPosition = position;
  m_reading = true;
  m_connection->SE_RecvData(position, static_cast<int32_t>(length), static_cast<int32_t>(std::min(length, chunk)));
}

void CSE_TBStream::SE_SetReadFill(uint32_t level, uint32_t lingerMs) {
  const bool on = level > 1 && lingerMs > 0;
  m_fillLevel.store(on ? level : 0);
  m_fillLingerMs.store(on ? lingerMs : 0);
  // The connection is the context thread's: the setting goes there as a call behind what the stream queued
  // before, and the connection of that moment takes the filling asked for last. A refused call is dropped.
  m_context->SE_PostCall(Self(), [this] {
    if (m_connection) m_connection->SE_SetRecvFill(m_fillLevel.load(), m_fillLingerMs.load());
  });
}

void CSE_TBStream::BufferAvailableCallback(uint32_t const&, void* user) {
  auto* stream = static_cast<CSE_TBStream*>(user);
  // Called on the reader's thread inside the ring: only a post. A stream already going away posts nothing.
  // The call runs on the context's thread behind what the stream queued before; a refused call is dropped.
  if (!stream || !stream->TryAddRef()) return;
  SE_Ref<CSE_TBStream> held = SE_Ref<CSE_TBStream>::Adopt(stream);
  stream->m_context->SE_PostCall(stream->Self(), [stream] { stream->ResumeRead(); });
}

void CSE_TBStream::ResumeRead() {
  if (m_connection && !m_reading) ReadNext();
}

// ---- errors and closing ----

void CSE_TBStream::OnConnectionError(ISE_SMError* error) {
  SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
  if (set && error) set->SE_SetProperty(SE_TBEventProp::Error, CSE_SMValue(static_cast<ISE_BaseEx*>(error)));
  QueueEvent(SE_TBEvent::ConnectionError, set.Get());
}

void CSE_TBStream::OnConnectionClosed(ISE_SMError* error) {
  m_kilobytes.store(0);
  CloseStreamPath();
  ReleaseConnection();
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_decrypter.Reset();
  }
  if (!m_startRequest) return;
  // A connection closed under a waiting start (after its connect failed) fails the start; an orderly close
  // carries no error of its own, and the start must not complete as a success.
  if (error) {
    CompleteStart(error);
  } else {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, kConnectFailedInStart));
    CompleteStart(e.Get());
  }
}
