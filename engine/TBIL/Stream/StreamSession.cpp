// The stream session's control side: the object, its properties, its requests and the start, stop,
// restart, take-over, encode-update and control-mode sequences.
#include "TBIL/Stream/StreamSession.h"

#include <cstring>
#include <new>
#include <vector>

#include "Base/InterfaceTable.h"
#include "OSAL/Log.h"
#include "OSAL/Sys.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/PeerIdentity.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "TBIL/Stream/StreamMessages.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace SP = SE_TBStreamProp;

namespace {

// The index in this table is the enumeration position: position 0 gives 2100, position 7 gives
// 2105, and 8 or a negative position fails.
const int32_t kEnumIds[] = {2100, 2103, 2002, 2101, 2102, 2001, 2104, 2105};

constexpr SE_Result kAlreadyStarted = SE::SE_Code(0x8003010e);
constexpr SE_Result kNoDevice = SE::SE_Code(0x8003010f);
constexpr SE_Result kTakeOverCancel = SE::SE_Code(0x80030110);
constexpr SE_Result kStopping = SE::SE_Code(0x80030111);
constexpr SE_Result kEncodeFailed = SE::SE_Code(0x80030005);
constexpr SE_Result kStreamNotAvailable = SE::SE_TBReplyResult(TAVRA_RSP_STRM_NOT_AVAILABLE);
constexpr SE_Result kStopPendingRead = SE::SE_Code(0x3000c);
constexpr uint32_t kShortControlModeMs = 1500;
// The bits of m_progress added up: 1 start control accepted, 2 capabilities done, 4 encode
// parameters answered, 8 stream connection open.
constexpr uint32_t kAllProgress = 15;

// Features that choose the stream encryption.
constexpr int32_t kFeatureTea = 9;
constexpr int32_t kFeatureAes = 20;

ISE_SMError* NewError(int32_t operation, SE_Result code, int32_t exCode = 0) {
  return CSE_SMError::SE_CreateError(operation, code, exCode);
}

uint32_t Now() { return SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount(); }

}  // namespace

CSE_TBStream::CSE_TBStream(ISE_SMExecContext* context) : m_context(context), m_throughput(100, 10000) {}

CSE_TBStream::~CSE_TBStream() {
  // The reader may outlive the stream with the ring: it must not call back into a stream that is gone.
  if (m_ring) m_ring->SE_RegisterWriteReadyCB(nullptr, nullptr);
  std::memset(m_seed, 0, sizeof m_seed);
}

CSE_TBStream* CSE_TBStream::SE_Create(ISE_SMExecContext* context) {
  if (!context) return nullptr;
  auto init = [](CSE_TBStream* s) {
    s->m_encodeParams = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
    if (!s->m_encodeParams) return false;
    // The 16-byte key buffer is allocated once here, so EnableEncryption only has to copy into it.
    // Position 0 marks it as empty until a derived key sets the position to 16.
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(s->m_streamKey.Out())) || !s->m_streamKey->SE_Alloc(16)) return false;
    s->m_streamKey->SE_SetPosition(0);
    return true;
  };
  return SE_MakeInit<CSE_TBStream>(init, context).Detach();
}

SE_Result CSE_TBStream::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBStream> kInterfaces[] = {
      SE_As<ISE_BaseEx, ISE_TBStream>(SE_IID::BaseEx), SE_As<ISE_TBStream>(SE_IID::SMPropSet),
      SE_As<ISE_TBStream>(SE_IID::TBStream), SE_As<ISE_SMNotify>(SE_IID::SMNotify),
      SE_As<ISE_TBConnListener>(SE_IID::TBConnListener), SE_As<ISE_TBPathListener>(SE_IID::TBPathListener)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

// ---- helpers ----

SE_Ref<ISE_TBStreamHost> CSE_TBStream::Device() {
  // The copy is taken under the lock because ReleaseDevice moves m_device out under the same lock.
  // The caller's own reference then keeps the device alive while it is used.
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_device;
}

// Answers def when there is no device, when the property cannot be read or when its value is not
// an integer, so callers need no check of their own.
uint32_t CSE_TBStream::DeviceNumber(int32_t id, uint32_t def) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  CSE_SMValue v;
  if (!device || SE::SE_Failed(device->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return def;
  return static_cast<uint32_t>(v);
}

void CSE_TBStream::SubmitRequest(CSE_SMRequest* request) {
  if (!request) return;
  // The stream listens before the request is submitted, so a completion that comes at once is not
  // missed. OnNotify takes the listener off again after handling the completion.
  request->SE_AddNotify(this);
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (device) {
    device->SE_SubmitRequest(request);
    return;
  }
  // Without a device session the request runs on the context, behind what the stream queued before. The
  // call holds it; one that goes unrun (refused, or dropped with the loop's end) completes it with the posting
  // error {6, 0x80030000}.
  m_context->SE_PostCall(Self(), SE_RequestCall(
                                     request, [this](CSE_SMRequest* r) { RunRequest(r); }, SE::SE_TBOp::kPosting,
                                     SE::SE_TB_FAIL));
}

void CSE_TBStream::RunRequest(CSE_SMRequest* request) { request->SE_Run(); }

// Without a device the event is dropped. StreamDone therefore queues event 204 on its own device
// reference, since m_device is already empty by then.
void CSE_TBStream::QueueEvent(uint32_t id, ISE_SMPropSet* properties) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (device) device->SE_QueueEvent(SE_TBEventMask::Event, id, properties);
}

// The atomic flag mirrors the slot, so SE_GetProperty can report the state without touching the
// reference. Change the slot through this setter, or the two drift apart.
void CSE_TBStream::SetStartRequest(CTBStartRequest* request) {
  m_startRequest = SE_Ref<CTBStartRequest>(request);
  m_startPending.store(request != nullptr);
}

void CSE_TBStream::SetStopRequest(CTBStopRequest* request) {
  m_stopRequest = SE_Ref<CTBStopRequest>(request);
  m_stopPending.store(request != nullptr);
}

void CSE_TBStream::SetRestartRequest(CTBRestartRequest* request) {
  m_restartRequest = SE_Ref<CTBRestartRequest>(request);
  m_restartPending.store(request != nullptr);
}

// ---- the interface ----

void CSE_TBStream::SE_Start(uint32_t mode, ISE_TBDevice* device, ISE_SMNotify* notify, ISE_SMRequest** out,
                            ISE_TBStreamNotify* listener) {
  // With a null device nothing is submitted, no completion follows and *out is left as it was, so
  // callers should set *out to null beforehand.
  if (!device) return;
  SE_Ref<CTBStartRequest> request =
      SE_Ref<CTBStartRequest>::Adopt(CTBStartRequest::SE_Create(m_context.Get(), notify, this, mode, device));
  if (!request) return;
  if (out) {
    request->AddRef();
    *out = request.Get();
  }
  // Set before the submission, because the request may start running on the context as soon as it
  // is queued.
  m_listener.store(listener);
  m_kilobytes.store(0);
  SubmitRequest(request.Get());
}

void CSE_TBStream::SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  // With no device and nobody listening there is nothing to do. If a notify or out is given, the
  // request is still made, so that the caller hears of the missing device through its completion.
  if (!device && !notify && !out) return;
  if (device) device->SE_Analytics().ResetHTTPStreamData();
  SE_Ref<CTBStopRequest> request = SE_Ref<CTBStopRequest>::Adopt(CTBStopRequest::SE_Create(m_context.Get(), notify, this));
  if (!request) return;
  if (out) {
    request->AddRef();
    *out = request.Get();
  }
  SubmitRequest(request.Get());
}

void CSE_TBStream::SE_Restart(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) {
  SE_Ref<CTBRestartRequest> request =
      SE_Ref<CTBRestartRequest>::Adopt(CTBRestartRequest::SE_Create(m_context.Get(), notify, this, mode));
  if (!request) return;
  if (out) {
    request->AddRef();
    *out = request.Get();
  }
  SubmitRequest(request.Get());
}

void CSE_TBStream::SE_UpdateEncodeParams(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) {
  SE_Ref<CTBUpdateEncodeRequest> request =
      SE_Ref<CTBUpdateEncodeRequest>::Adopt(CTBUpdateEncodeRequest::SE_Create(m_context.Get(), notify, this, mode));
  if (!request) return;
  if (out) {
    request->AddRef();
    *out = request.Get();
  }
  SubmitRequest(request.Get());
}

SE_Result CSE_TBStream::SE_GetEncodeParams(ISE_SMPropSet** out) {
  if (!out) return SE::SE_TB_FAIL;
  m_encodeParams->AddRef();
  *out = m_encodeParams.Get();
  return SE::SE_TB_OK;
}

// ---- properties ----

SE_Result CSE_TBStream::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position >= static_cast<int32_t>(sizeof kEnumIds / sizeof kEnumIds[0])) return SE::SE_TB_FAIL;
  id = kEnumIds[position];
  return SE::SE_TB_OK;
}

// A wrong value type and a read-only id both answer SE_TB_FAIL, while an id outside the switch
// answers SE_TB_UNKNOWN_PROPERTY, so callers can tell the cases apart.
SE_Result CSE_TBStream::SE_SetProperty(int32_t id, CSE_SMValue value) {
  const bool isInt = value.Type() == CSE_SMValue::SE_TYPE_INT;
  switch (id) {
    case SP::EncryptionEnabled:
      if (!isInt) return SE::SE_TB_FAIL;
      m_encryption.store(static_cast<uint8_t>(value));
      return SE::SE_TB_OK;
    case SP::ReadChunk:
      if (!isInt) return SE::SE_TB_FAIL;
      m_readChunk.store(static_cast<int32_t>(value));
      return SE::SE_TB_OK;
    case SP::RawData:
      if (!isInt) return SE::SE_TB_FAIL;
      m_raw.store(static_cast<uint8_t>(value));
      return SE::SE_TB_OK;
    case SP::Discard:
      if (!isInt) return SE::SE_TB_FAIL;
      m_discard.store(static_cast<uint8_t>(value));
      return SE::SE_TB_OK;
    case SP::ControlMode: {
      if (!isInt) return SE::SE_TB_FAIL;
      // Applied on the context's thread, behind what the stream queued before; a refused call answers the
      // post's code.
      const uint32_t duration = static_cast<uint32_t>(value);
      // Success means that the change is queued, not yet applied. The second argument 1 asks for
      // the encode parameters to be sent again if the control mode starts or ends.
      const SE_Result r = m_context->SE_PostCall(Self(), [this, duration] { SetControlModeDuration(duration, 1); });
      return SE::SE_Failed(r) ? r : SE::SE_TB_OK;
    }
    case SP::Throughput:
    case SP::State:
    case SP::Scheme:
    case SP::StreamKey:
    case SP::Decrypter:
    case SP::PeerIdentity:
    case SP::Kilobytes:
    case SP::Restarting:
    case SP::H264:
    case SP::EffectiveVideoCodec:
    case SP::Encode3023:
    case SE_TBEncodeProp::MarigoldMode:
    case SE_TBEncodeProp::MarigoldMax:
    case SE_TBEncodeProp::MarigoldPlain:
      return SE::SE_TB_FAIL;  // read only
    default:
      return SE::SE_TB_UNKNOWN_PROPERTY;
  }
}

SE_Result CSE_TBStream::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  switch (id) {
    case SP::EncryptionEnabled: value = static_cast<uint32_t>(m_encryption.load()); return SE::SE_TB_OK;
    case SP::Throughput: {
      SE_OSAL::SE_LockGuard g(m_statLock);
      value = m_throughput.GetAverage(8);
      return SE::SE_TB_OK;
    }
    case SP::State: {
      // The order decides which state wins when several hold: a stop issued while the connection
      // is still open reads as StopPending, not Streaming.
      uint32_t state = SE_TBStreamState::Idle;
      if (m_stopPending.load())
        state = SE_TBStreamState::StopPending;
      else if (m_startPending.load())
        state = SE_TBStreamState::StartPending;
      else if (m_restartPending.load())
        state = SE_TBStreamState::RestartPending;
      else if (m_hasConnection.load())
        state = SE_TBStreamState::Streaming;
      value = state;
      return SE::SE_TB_OK;
    }
    case SP::ReadChunk: value = m_readChunk.load(); return SE::SE_TB_OK;
    case SP::RawData: value = static_cast<uint32_t>(m_raw.load()); return SE::SE_TB_OK;
    case SP::ControlMode: {
      // While a stop is pending no remaining time is reported, and value is left untouched.
      if (m_stopPending.load()) return kStopPendingRead;
      const uint32_t deadline = m_deadlineShadow.load();
      if (deadline == 0 || deadline == kIndefinite) {
        value = deadline;
      } else {
        // The signed difference stays right when the tick counter wraps: deadline 0x10 with the
        // clock at 0xFFFFFFF0 gives 0x20, so 32 ms are left. A deadline already passed reads as 0.
        const int32_t left = static_cast<int32_t>(deadline - Now());
        value = static_cast<uint32_t>(left > 0 ? left : 0);
      }
      return SE::SE_TB_OK;
    }
    case SP::Scheme: value = m_scheme.load(); return SE::SE_TB_OK;
    case SP::StreamKey: {
      SE_OSAL::SE_LockGuard g(m_lock);
      value = m_streamKey.Get();
      return SE::SE_TB_OK;
    }
    case SP::Decrypter: {
      SE_OSAL::SE_LockGuard g(m_lock);
      value = static_cast<ISE_BaseEx*>(m_decrypter.Get());
      return SE::SE_TB_OK;
    }
    case SP::PeerIdentity: {
      // The stream lets go of the set once it has been read.
      SE_Ref<ISE_SMPropSet> set;
      {
        SE_OSAL::SE_LockGuard g(m_lock);
        // Moving the set out under the lock gives it to one reader; the next read gets null until
        // another refused start stores a new one.
        set = std::move(m_peerIdentity);
      }
      value = static_cast<ISE_BaseEx*>(set.Get());
      return SE::SE_TB_OK;
    }
    case SP::Kilobytes: value = m_kilobytes.load(); return SE::SE_TB_OK;
    case SP::Restarting: value = static_cast<uint32_t>(m_restarting.load()); return SE::SE_TB_OK;
    case SP::Discard: value = static_cast<uint32_t>(m_discard.load()); return SE::SE_TB_OK;
    case SP::H264: {
      SE_Ref<ISE_TBStreamHost> device = Device();
      value = static_cast<uint32_t>(m_encodeParams->SE_IsEncodeH264(device.Get()) ? 1 : 0);
      return SE::SE_TB_OK;
    }
    case SP::EffectiveVideoCodec: return m_encodeParams->SE_GetProperty(SE_TBEncodeProp::EffectiveVideoCodec, value);
    case SP::Encode3023: return m_encodeParams->SE_GetProperty(SE_TBEncodeProp::Flag3023, value);
    case SE_TBEncodeProp::MarigoldMode:
    case SE_TBEncodeProp::MarigoldMax:
    case SE_TBEncodeProp::MarigoldPlain:
      return m_encodeParams->SE_GetProperty(id, value);
    default:
      return SE::SE_TB_UNKNOWN_PROPERTY;
  }
}

// ---- messages ----

SE_Result CSE_TBStream::OnNotify(SParams& params) {
  ISE_BaseEx* sender = params.sender;
  if (params.messageId == SE_SMMsg::kRequestCompleted) {
    // Completions of the stream's own requests and of the messages it sent with itself as listener
    // both arrive here, with the request in the data field.
    SE_Ref<CSE_SMRequest> request = SE_QueryInterface<CSE_SMRequest>(params.data, SE_IID::SMRequestImpl);
    if (!request) return SE::SE_TB_FAIL;
    OnRequestComplete(request.Get());
    request->SE_RemoveNotify(this);
    return SE::SE_TB_OK;
  }
  if (sender && sender == static_cast<ISE_BaseEx*>(m_context.Get())) {
    if (params.messageId == SE_SMMsg::kQuit) {
      // The context is ending: a start that waited for the stream's own stop will not run.
      m_ownStop = 0;
      // The slot is emptied before the request completes, so RunDeferredStart cannot pick it up
      // when the stop below finishes.
      if (SE_Ref<CTBStartRequest> waiting = std::move(m_deferredStart)) {
        SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, kStopping));
        waiting->SE_Complete(e.Get());
      }
      SE_Stop(nullptr, nullptr);
    }
    // Expiry ends the control mode with resend 0: event 209 is queued, but no encode update is
    // sent.
    if (params.messageId == SE_SMMsg::kTimer && params.value == kControlModeTimer) SetControlModeDuration(0, 0);
    return SE::SE_TB_OK;
  }
  return SE::SE_TB_FAIL;
}

// ---- start ----

void CSE_TBStream::OnPlayerStartRequest(CTBStartRequest* request) {
  // Runs on the stream's context. All refusals come before m_device is set, so a refused start
  // leaves nothing to undo on the device. Once accepted, the start completes only when its replies
  // and the connection are in, or with an error.
  m_restarting.store(0);
  if (m_ownStop) {
    // The stream is still stopping itself after a failed start. One new start may wait for that to
    // end; a second one is refused with kAlreadyStarted.
    if (m_deferredStart) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, kAlreadyStarted));
      request->SE_Complete(e.Get());
      return;
    }
    m_deferredStart = SE_Ref<CTBStartRequest>(request);
    return;
  }
  if (m_stopPending.load()) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, kStopping));
    request->SE_Complete(e.Get());
    return;
  }
  if (Device() || m_startRequest) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, kAlreadyStarted));
    request->SE_Complete(e.Get());
    return;
  }
  // Only a device that is also a stream host (the device session is) can carry the stream.
  SE_Ref<ISE_TBDevice> view = SE_QueryInterface<ISE_TBDevice>(request->Device(), SE_IID::TBDevice);
  ISE_TBStreamHost* session = view ? dynamic_cast<ISE_TBStreamHost*>(view.Get()) : nullptr;
  if (!session) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kReplyStatus, SE::SE_TB_NO_PROPERTY_SET));
    request->SE_Complete(e.Get());
    return;
  }
  // A started stream stays on the context until its stop is done. Once the context is stopping it takes no
  // one on, so a start that runs then could never see its stop through: it would keep the session, which
  // keeps its path selector, which keeps this stream, for ever. It is refused before anything is taken.
  if (SE::SE_Failed(m_context->SE_AddNotify(this))) {
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, kStopping));
    request->SE_Complete(e.Get());
    return;
  }
  SE_Ref<ISE_TBStreamHost> device(session);
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    // Set before the calls below, because EnableEncryption, QueueEvent and SubmitMsgStreamCtrl all
    // get the device through Device() and do nothing useful without it.
    m_device = device;
  }
  device->SetActualStreamMode();
  m_selector = SE_Ref<ISE_TBCPS>::Adopt(device->SE_GetPathSelector());
  device->SE_RegisterPlayer(this, 1);
  device->SE_RegisterPendingRequest(request, 1);
  // A control mode from before does not carry over; otherwise SubmitSetEncodeParams would zero the
  // first payload word of this start's encode message.
  m_controlDeadline = 0;
  m_deadlineShadow.store(0);
  // Makes the seed that SubmitSetEncodeParams copies into the encode message, so it has to run
  // before that message is built.
  EnableEncryption();
  // The slot must be filled before the start control goes out, since the reply handler reads the
  // request and its mode from it.
  SetStartRequest(request);
  m_errorHandling.store(1);
  QueueEvent(202);
  m_takeover = 0;
  m_progress = 0;
  SubmitMsgStreamCtrl(1, m_startCtrl);
  // The step-by-step start ends here and goes on from the replies: start control accepted, then
  // capabilities and encode parameters, then the connection once the encode message is answered.
  if (!Bolt()) return;
  // "bolt-enabled": everything goes out at once.
  SendCapsAndEncode();
  // SendCapsAndEncode may have completed the start with an error, and that completion clears the
  // slot; opening a connection would then serve no request.
  if (!m_startRequest) return;
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_OpenConnection(m_startRequest.Get()));
  if (error) CompleteStart(error.Get());
}

// Draws a new random seed and hashes it with the device id and the session id into the 16-byte
// stream key. Encryption switched off, or a device with neither feature, counts as success and
// leaves the key alone. The seed, not the key, is what the encode message carries.
SE_Result CSE_TBStream::EnableEncryption() {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device) return kNoDevice;
  if (!m_encryption.load()) return SE::SE_TB_OK;
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device->SE_GetConfig());
  if (!config || !(config->SE_HasSupport(kFeatureTea) || config->SE_HasSupport(kFeatureAes))) return SE::SE_TB_OK;
  uint8_t deviceId[16] = {};
  if (!SE_OSAL::ISE_OSAL_SYS::SE_CreateUID(m_seed, sizeof m_seed)) return SE::SE_TB_FAIL;
  uint8_t key[16] = {};
  const bool haveId = config->SE_GetDeviceID(deviceId);
  const bool derived = haveId && DataEncryptionHash128(deviceId, device->SE_GetSessionId(), m_seed, key);
  {
    // SE_GetProperty hands out the key buffer under this lock, so the stream fills it under the
    // same lock.
    SE_OSAL::SE_LockGuard g(m_lock);
    if (derived && m_streamKey->SE_Data()) {
      std::memcpy(m_streamKey->SE_Data(), key, 16);
      m_streamKey->SE_SetPosition(16);
    }
  }
  std::memset(key, 0, sizeof key);
  return derived ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

void CSE_TBStream::SubmitMsgStreamCtrl(uint32_t type, SE_Ref<CSE_TBMsgRequest>& slot) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device) return;
  const uint32_t final = SE_StreamControlType(type, DeviceNumber(2007) == 1, m_discard.load() == 1);
  uint8_t message[32 + SE_kStreamControlPayload];
  SE_BuildStreamControl(final, message);
  SE_Ref<CSE_TBMsgRequest> request =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(device.Get(), this, message, sizeof message));
  if (!request) return;
  // The test uses the mapped type: a stop in live mode arrives here as 8, so checking for 3 alone
  // would leave it without a time-out.
  request->SE_SetTimeout(final == 3 || final == 8 ? kStopCtrlTimeoutMs : CSE_SMRequest::kNoTimeout);
  // The slot is filled before the submission because OnRequestComplete recognises a message only
  // by the slot that holds it.
  slot = request;
  device->SE_SubmitRequest(request.Get());
}

void CSE_TBStream::SendCapsAndEncode() {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device) return;
  CSE_TBMsgRequest* caps = nullptr;
  device->SE_UpdateClientCaps(this, caps);
  m_capsMsg = SE_Ref<CSE_TBMsgRequest>::Adopt(caps);
  // The device session sends 166 only when a capability changed; a capability step that sent nothing is
  // done (else a "bolt-enabled" start would never complete).
  if (!m_capsMsg && !m_takeover) m_progress |= 2;
  // A failed submission ends the start here. After a successful one the start goes on when
  // m_encodeMsg completes.
  SE_Ref<ISE_SMError> error =
      SE_Ref<ISE_SMError>::Adopt(SubmitSetEncodeParams(m_encodeParams.Get(), this, m_encodeMsg));
  if (error) CompleteStart(error.Get());
}

// Builds and sends the encode parameters in one of two forms: in live mode params writes the whole
// message, otherwise the fixed extended message is filled in here with the encryption fields and
// overrides. Null means that it was sent and the reply will go to listener; an error, owned by the
// caller, means that nothing went out.
ISE_SMError* CSE_TBStream::SubmitSetEncodeParams(CSE_TBEncodeParams* params, ISE_SMNotify* listener,
                                                 SE_Ref<CSE_TBMsgRequest>& slot) {
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device) return NewError(SE::SE_TBOp::kSessionState, kNoDevice);
  if (!params) params = m_encodeParams.Get();
  SE_Ref<CSE_TBMsgRequest> request;
  _tsSE_AnalyticsEncParams analytics;
  if (DeviceNumber(2007) == 1) {
    std::vector<uint8_t> message;
    params->GetParams(device.Get(), message, m_startRequest ? 0 : 1);
    request = SE_Ref<CSE_TBMsgRequest>::Adopt(
        CSE_TBMsgRequest::SE_Create(device.Get(), listener, message.data(), static_cast<uint32_t>(message.size())));
    // The analytics values are read back from the finished message, so they show what is sent. The
    // offsets count from the header: 66 is payload byte 34 after the 32 header bytes.
    const CSE_UAL_ByteReader r(message.data(), static_cast<uint32_t>(message.size()));
    analytics.m_form = 0;
    analytics.m_videoCodec = r.U8Or(66);
    analytics.m_audioCodec = r.U8Or(75);
    analytics.m_resolution = r.U32Or(68);
    analytics.m_profile = r.U8Or(84);
  } else {
    _tsEncCtrlReqRspExtMsg message;
    _tsSMTL_MsgHeader h;
    h.type = SC_STR_ENC_PARAM_SET_EXT_TB;
    h.lengthWord = _tsEncCtrlReqRspExtMsg::kPayload;
    SE_WriteMsgHeader(h, message.bytes);
    uint8_t* p = message.Payload();
    uint32_t scheme = 0;
    if (m_encryption.load()) {
      SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device->SE_GetConfig());
      // When the device supports both features, TEA is chosen over AES. If it supports neither,
      // the scheme stays 0 and the two scheme words are not written.
      if (config && config->SE_HasSupport(kFeatureTea))
        scheme = ISE_DecrypterEx::kSchemeTea;
      else if (config && config->SE_HasSupport(kFeatureAes))
        scheme = ISE_DecrypterEx::kSchemeAes;
      if (scheme != 0) {
        SE_StoreLE32(p + 36, 3);
        SE_StoreLE32(p + 40, scheme);
      }
      std::memcpy(p + 44, m_seed, sizeof m_seed);
      m_scheme.store(scheme);
      device->SE_Analytics().LogEncrScheme(scheme);
    } else {
      m_scheme.store(0);
    }
    params->GetParams(device.Get(), message);
    CSE_SMValue v;
    if (SE::SE_Succeeded(device->SE_GetProperty(213, v))) {
      // The bit is OR-ed in because the word may already hold the 3 written for encryption: 3 |
      // 0x80 = 0x83. Byte 65 is the inverse of the property: 0 gives 1, any other value gives 0.
      SE_StoreLE32(p + 36, SE_LoadLE32(p + 36) | 0x80);
      p[65] = static_cast<uint32_t>(v) == 0 ? 1 : 0;
    }
    // Done after GetParams so that it overrides the word written there. The profile logged from
    // p[0] is then 0 as well.
    if (ControlModeActive()) SE_StoreLE32(p, 0);
    request = SE_Ref<CSE_TBMsgRequest>::Adopt(
        CSE_TBMsgRequest::SE_Create(device.Get(), listener, message.bytes, sizeof message.bytes));
    std::memset(p + 44, 0, 16);  // the seed does not stay on the stack
    analytics.m_form = 1;
    analytics.m_videoCodec = p[60];
    analytics.m_audioCodec = p[61];
    analytics.m_resolution = SE_LoadLE32(p + 8);
    analytics.m_profile = p[0];
  }
  if (!request) return NewError(SE::SE_TBOp::kSend, SE::SE_Code(0x80020002));
  device->SE_Analytics().LogEncodeParams(analytics);
  // Each caller passes its own slot: the stream passes m_encodeMsg, and an encode update request
  // passes its m_message, which its OnNotify compares with the sender. It must therefore be set
  // before the submission.
  slot = request;
  device->SE_SubmitRequest(request.Get());
  return nullptr;
}

void CSE_TBStream::CompleteStart(ISE_SMError* error) {
  // The local reference keeps the request alive while it completes, because OnRequestComplete
  // clears m_startRequest in response. A null error reports success, and without a pending start
  // nothing happens.
  SE_Ref<CTBStartRequest> start = m_startRequest;
  if (start) start->SE_Complete(error);
}

void CSE_TBStream::CompleteStartWith(int32_t operation, SE_Result code) {
  SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(operation, code));
  CompleteStart(e.Get());
}

void CSE_TBStream::CheckProgress() {
  // A bolt start finishes when all four steps are in, in whatever order they arrive: 1 + 2 + 4 = 7
  // still waits for the connection's 8. A take-over under way holds it back.
  if (m_startRequest && !m_takeover && m_progress == kAllProgress && Bolt()) CompleteStart(nullptr);
}

void CSE_TBStream::OnStartControlReply(CSE_TBMsgRequest* request) {
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  if (error) {
    // A stop under way decides the outcome: neither a refusal nor a success of the start control
    // may lead to a take-over or a connection now.
    if (m_stopPending.load()) {
      CompleteStartWith(SE::SE_TBOp::kSessionState, kStopping);
      return;
    }
    if (error->SE_GetCode() == kStreamNotAvailable && m_startRequest &&
        (m_startRequest->Mode() & (SE_TBStartMode::AllowTakeOver | SE_TBStartMode::TakeOver))) {
      // Another viewer holds the stream: ask the device to hand it over; the start stays pending.
      m_takeover = 1;
      // The order matters: m_takeover is set before the two cancels, because the cancelled
      // messages complete through OnRequestComplete. With the flag set it neither counts them as
      // progress nor takes the encode error as a failed start.
      m_progress = 0;
      if (m_capsMsg) m_capsMsg->SE_Cancel(kTakeOverCancel);
      if (m_encodeMsg) m_encodeMsg->SE_Cancel(kTakeOverCancel);
      SE_Ref<ISE_TBStreamHost> device = Device();
      uint8_t message[32 + SE_kTakeOverPayload];
      SE_BuildTakeOver(m_startRequest->Mode(), message);
      SE_Ref<CSE_TBMsgRequest> takeover =
          SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(device.Get(), this, message, sizeof message));
      if (takeover) {
        m_takeoverMsg = takeover;
        device->SE_SubmitRequest(takeover.Get());
      }
      QueueEvent(205);
      return;
    }
    SE_Ref<ISE_SMPropSet> identity;
    ISE_SMData* reply = request->SE_GetReply();
    if (reply) identity = SE_Ref<ISE_SMPropSet>::Adopt(SE_ReadStreamRefusal(reply->SE_Data(), reply->SE_ActualLength()));
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      // Stored even when it is null, so the property does not keep showing the viewer from an
      // earlier refusal.
      m_peerIdentity = identity;
    }
    CompleteStart(error.Get());
    return;
  }
  if (m_stopPending.load()) {
    CompleteStartWith(SE::SE_TBOp::kSessionState, kStopping);
    return;
  }
  // In discard mode an accepted start control leads straight to opening the connection, without
  // sending capabilities or encode parameters from here.
  if (m_discard.load() == 1) {
    if (!m_startRequest) return;
    SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(SE_OpenConnection(m_startRequest.Get()));
    if (e) CompleteStart(e.Get());
    return;
  }
  if (Bolt()) {
    // In a bolt start the other messages are already out, so the accepted control only adds its
    // bit; step by step, it is the signal to send them.
    m_progress |= 1;
    CheckProgress();
  } else {
    SendCapsAndEncode();
  }
}

// ---- completions ----

void CSE_TBStream::OnRequestComplete(ISE_SMRequest* request) {
  // Completions are matched by slot, not by message type. A request whose slot has been cleared or
  // refilled matches nothing, so its late completion is ignored.
  auto is = [&](auto& slot) { return slot && static_cast<ISE_SMRequest*>(slot.Get()) == request; };
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  if (is(m_startRequest)) {
    // The slots are emptied before the outcome is handled: replies still on their way then match
    // nothing, and the stop below finds no start pending.
    SetStartRequest(nullptr);
    m_startCtrl.Reset();
    m_stopCtrl.Reset();
    m_takeoverMsg.Reset();
    m_capsMsg.Reset();
    m_encodeMsg.Reset();
    m_handshake.Reset();
    if (!error) {
      QueueEvent(201);
    } else {
      // A failed start that had taken the device is undone by a stop of the stream's own, and the
      // flag makes a start arriving meanwhile wait. Without a device SE_Stop returns without a
      // request, so nothing would ever clear the flag; hence the test.
      m_ownStop = Device() ? 1 : 0;
      SE_Stop(nullptr, nullptr);
      m_errorHandling.store(0);
    }
    return;
  }
  if (is(m_startCtrl)) {
    // The local reference is needed because the handler can complete the start, and that
    // completion resets m_startCtrl while the message is still in use.
    SE_Ref<CSE_TBMsgRequest> msg = m_startCtrl;
    OnStartControlReply(msg.Get());
    // Cleared only if it still holds this message; a newer start control placed there meanwhile
    // must stay, or its reply would match nothing.
    if (m_startCtrl.Get() == msg.Get()) m_startCtrl.Reset();
    return;
  }
  if (is(m_capsMsg)) {
    // The result is not looked at: a capability message that failed counts as done too. One
    // cancelled for a take-over adds nothing, because the sequence will run again.
    if (!m_takeover) m_progress |= 2;
    m_capsMsg.Reset();
    CheckProgress();
    return;
  }
  if (is(m_encodeMsg)) {
    m_encodeMsg.Reset();
    // The take-over cancelled this message, so its error must not end the start, which is still
    // waiting for the hand-over.
    if (m_takeover) return;
    m_progress |= 4;
    if (error) {
      // The new error keeps the operation and code of the failed message and adds kEncodeFailed,
      // which tells the listener which step of the start failed.
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(NewError(error->SE_GetOperation(), error->SE_GetCode(), kEncodeFailed));
      CompleteStart(e.Get());
      return;
    }
    if (!m_startRequest) return;
    if (!Bolt()) {
      SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(SE_OpenConnection(m_startRequest.Get()));
      if (e) CompleteStart(e.Get());
    } else {
      CheckProgress();
    }
    return;
  }
  if (is(m_takeoverMsg)) {
    m_takeoverMsg.Reset();
    // Cleared before the messages go out again: SendCapsAndEncode and the completion handlers
    // count no progress while it is set.
    m_takeover = 0;
    if (error) {
      CompleteStart(error.Get());
      return;
    }
    // The device has answered the hand-over, so the start control is sent a second time and the
    // sequence begins again, with m_progress at 0 since the refusal.
    SubmitMsgStreamCtrl(1, m_startCtrl);
    if (Bolt()) {
      // The stream connection is not opened again: one that is already open counts.
      if (m_connection) m_progress |= 8;
      SendCapsAndEncode();
    }
    return;
  }
  // However the stop request ended, by reply, time-out or error, the stream is taken down.
  if (is(m_stopRequest)) {
    StreamDone();
    return;
  }
  if (is(m_stopCtrl)) {
    m_stopCtrl.Reset();
    // With an open stop request, completing it comes back to this method and reaches StreamDone
    // through the branch above. StreamDone is called directly only when there is no such request
    // to carry it.
    if (!m_stopRequest || m_stopRequest->SE_IsCompleted())
      StreamDone();
    else
      m_stopRequest->SE_Complete(nullptr);
    return;
  }
  if (is(m_restartRequest)) {
    SetRestartRequest(nullptr);
    // A failed restart stops the whole stream, as its old connection is already gone. A successful
    // one queues 201, the same event as a finished start.
    if (error)
      SE_Stop(nullptr, nullptr);
    else
      QueueEvent(201);
    return;
  }
  if (is(m_handshake)) {
    m_handshake.Reset();
    // The handshake can serve a start or a restart, so its failure is passed to whichever is
    // pending. On success the connection goes on, unless the device has been released meanwhile.
    if (error) {
      CompleteStart(error.Get());
      if (m_restartRequest) m_restartRequest->SE_Complete(error.Get());
    } else if (Device()) {
      OnConnectionOpen(0);
    }
    return;
  }
}

// ---- stop ----

void CSE_TBStream::OnPlayerStopRequest(CTBStopRequest* request) {
  // Sends the stop control and closes the stream path without waiting for the reply. The reply, or
  // the request's own time-out, completes the request, and that completion runs StreamDone.
  m_restarting.store(0);
  SE_Ref<ISE_TBStreamHost> device = Device();
  // A second stop is refused with kStopping while the first one runs, since there is one slot and
  // the first completion takes the stream down.
  if (!device || m_stopRequest) {
    SE_Ref<ISE_SMError> e =
        SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, device ? kStopping : kNoDevice));
    request->SE_Complete(e.Get());
    // Nothing left to stop: a start that waited for the stream's own stop goes on now.
    if (!device) RunDeferredStart();
    return;
  }
  // Otherwise the timer could expire during the stop and queue event 209 for a stream that is
  // going away.
  m_context->SE_KillTimer(this, kControlModeTimer);
  QueueEvent(203);
  // Set before the stop control is sent: from here on a start control reply completes its start
  // with kStopping, and restarts are refused.
  SetStopRequest(request);
  m_errorHandling.store(0);
  SubmitMsgStreamCtrl(3, m_stopCtrl);
  CloseStreamPath();
  ReleaseConnection();
}

void CSE_TBStream::StreamDone() {
  m_kilobytes.store(0);
  CloseStreamPath();
  ReleaseConnection();
  // This reference outlives ReleaseDevice, which empties m_device; the player registration and
  // event 204 at the end still need the device.
  SE_Ref<ISE_TBStreamHost> device = Device();
  // A start still waiting (its stream connection failed) would otherwise never complete: it has no
  // time-out of its own and nothing else is coming for it.
  if (m_startRequest) CompleteStartWith(SE::SE_TBOp::kSessionState, kStopping);
  ReleaseDevice();
  // The pending flag stays set until the connection and the device are let go, so State keeps
  // reading StopPending during that work.
  SetStopRequest(nullptr);
  m_stopCtrl.Reset();
  {
    SE_OSAL::SE_LockGuard g(m_statLock);
    m_throughput.Reset(0);
  }
  // Undoes the SE_AddNotify of OnPlayerStartRequest. After this the context no longer reports its
  // end to the stream.
  m_context->SE_RemoveNotify(this);
  // Told last, so whoever hears of the stop finds the stream idle.
  if (device) {
    device->SE_RegisterPlayer(this, 0);
    device->SE_QueueEvent(SE_TBEventMask::Event, 204, nullptr);
  }
  // Must come last: OnPlayerStartRequest refuses a start while the device or a pending stop is
  // still there.
  RunDeferredStart();
}

void CSE_TBStream::RunDeferredStart() {
  // Cleared first, or OnPlayerStartRequest would put the request straight back into the waiting
  // slot.
  m_ownStop = 0;
  SE_Ref<CTBStartRequest> next = std::move(m_deferredStart);
  // One that timed out while it waited has been answered already.
  if (next && !next->SE_IsCompleted()) OnPlayerStartRequest(next.Get());
}

void CSE_TBStream::ReleaseDevice() {
  // The reference moves into a local under the lock and is released when the function returns,
  // with the lock already free, so a destructor it may run does not hold m_lock.
  SE_Ref<ISE_TBStreamHost> gone;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    gone = std::move(m_device);
  }
  // Dropped together with the device, because the selector keeps a reference to this stream and
  // the stream would otherwise keep the selector too.
  m_selector.Reset();
  m_encodeParams->SE_ForgetDevice();
}

// ---- restart ----

void CSE_TBStream::OnPlayerRestartRequest(CTBRestartRequest* request) {
  // Replaces the stream connection and nothing else: no start control and no encode parameters are
  // sent. The device and its registration stay as they are.
  SE_Ref<ISE_TBStreamHost> device = Device();
  if (!device || m_stopPending.load()) {
    SE_Ref<ISE_SMError> e =
        SE_Ref<ISE_SMError>::Adopt(NewError(SE::SE_TBOp::kSessionState, device ? kStopping : kNoDevice));
    request->SE_Complete(e.Get());
    return;
  }
  // In live mode a restart has nothing to reopen here, so it completes successfully at once,
  // without event 207 and with the connection untouched.
  if (DeviceNumber(2007) == 1) {
    request->SE_Complete(nullptr);
    return;
  }
  QueueEvent(207);
  SetRestartRequest(request);
  // A later start or stop sets this back to 0.
  m_restarting.store(1);
  CloseStreamPath();
  ReleaseConnection();
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(SE_OpenConnection(request));
  if (error) request->SE_Complete(error.Get());
}

// ---- control mode ----

bool CSE_TBStream::ControlModeActive() {
  // The deadline has three meanings: 0 is off, kIndefinite is on without an end, and other values
  // are a tick count, compared by signed difference so that a wrap of the counter does no harm.
  if (m_controlDeadline == 0) return false;
  if (m_controlDeadline == kIndefinite) return true;
  return static_cast<int32_t>(m_controlDeadline - Now()) > 0;
}

void CSE_TBStream::SetControlModeDuration(uint32_t duration, uint8_t resend) {
  // An indefinite control mode ends only through a duration of 0; a finite one may not shorten it.
  if (m_controlDeadline == kIndefinite && duration != 0) return;
  const bool shortMode = duration == kShortControlMode;
  // The short mode is a marker value, not a length: it stands for 1500 ms, and it also suppresses
  // the encode update below.
  const uint32_t ms = shortMode ? kShortControlModeMs : duration;
  const bool finite = ms != 0 && ms != kIndefinite;
  uint32_t deadline = ms;
  if (finite) {
    // The sum may wrap: with the clock at 0xFFFFFFF0, 16 ms give 0, which would read as off, so
    // the deadline becomes 1, one tick later.
    deadline = Now() + ms;
    if (deadline == 0 || deadline == kIndefinite) deadline = 1;  // the two values that mean something else
  }
  // The same duration asked for twice within one tick gives the same deadline, and the timer for
  // it is already running.
  if (deadline == m_controlDeadline) return;
  if (ms == 0 && m_controlDeadline == 0) {
    m_controlDeadline = 0;
    m_deadlineShadow.store(0);
    m_context->SE_KillTimer(this, kControlModeTimer);
    return;
  }
  // Read before the deadline is overwritten. Changing the length of a running control mode sets
  // neither flag, so the timer moves but no event or encode update follows.
  const bool starts = m_controlDeadline == 0;
  const bool ends = ms == 0;
  // Stored before the encode update is requested, since building that message asks
  // ControlModeActive whether to zero its first payload word. The shadow copy lets SE_GetProperty
  // read the deadline from another thread.
  m_controlDeadline = deadline;
  m_deadlineShadow.store(deadline);
  if (finite)
    m_context->SE_SetTimer(this, kControlModeTimer, ms);
  else
    m_context->SE_KillTimer(this, kControlModeTimer);
  if (starts || ends) {
    QueueEvent(ends ? 209 : 208);
    // Sends the parameters again so that the device learns of the change: with the first word
    // zeroed when the mode starts, and as GetParams writes it when the mode ends.
    if (resend == 1 && !shortMode) SE_UpdateEncodeParams(0, nullptr, nullptr);
  }
}
