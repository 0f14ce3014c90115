// The requests of a stream session (CSE_TBStream, TBIL/Stream/StreamSession.h): start, stop,
// restart, encode update and the stream-key handshake. Each runs on the stream's execution context with
// the caller's notify as its first listener, holds a reference on the stream, and on start calls back into
// the stream, which does the work and completes the request.
//
//   CTBStartRequest         no time-out; also holds the device it starts on
//   CTBStopRequest          10000 ms; the stop completes by the stop control's reply or by this time-out
//   CTBRestartRequest       no time-out
//   CTBUpdateEncodeRequest  sends the encode parameters with itself as the message's listener and
//                           completes with the message's result; it holds itself until it completes
//   CTBHandshakeRequest     60000 ms; its time-out cancels it with 0x80030014 (no byte moved) or 0x80030015
//                           and resets the decrypter's session
//
// Threads: everything but construction runs on the stream's execution context.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Request.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/Stream/Decrypter.h"

class CSE_TBStream;
class ISE_TBDevice;
class ISE_TBStreamHost;

class CTBStreamRequest : public CSE_SMRequest {
 public:
  CSE_TBStream* Stream() const { return m_stream.Get(); }

 protected:
  SE_MAKE_FRIENDS;
  CTBStreamRequest(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream);
  ~CTBStreamRequest() override;

 private:
  SE_Ref<CSE_TBStream> m_stream;
};

class CTBStartRequest final : public CTBStreamRequest {
 public:
  // One reference for the caller, or null.
  static CTBStartRequest* SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream,
                                    uint32_t mode, ISE_TBDevice* device);
  uint32_t Mode() const { return m_mode; }
  ISE_TBDevice* Device() const { return m_device.Get(); }

 protected:
  void OnStart() override;

 private:
  SE_MAKE_FRIENDS;
  CTBStartRequest(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream, uint32_t mode,
                  ISE_TBDevice* device);
  ~CTBStartRequest() override;
  uint32_t m_mode;
  SE_Ref<ISE_TBDevice> m_device;
};

class CTBStopRequest final : public CTBStreamRequest {
 public:
  static constexpr uint32_t kTimeoutMs = 10000;
  static CTBStopRequest* SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream);

 protected:
  void OnStart() override;

 private:
  using CTBStreamRequest::CTBStreamRequest;
};

class CTBRestartRequest final : public CTBStreamRequest {
 public:
  static CTBRestartRequest* SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream,
                                      uint32_t mode);

 protected:
  void OnStart() override;

 private:
  using CTBStreamRequest::CTBStreamRequest;
  uint32_t m_mode = 0;
};

class CTBUpdateEncodeRequest final : public CTBStreamRequest {
 public:
  // Holds itself (the extra reference of SE_UpdateEncodeParams) until it completes.
  static CTBUpdateEncodeRequest* SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream,
                                           uint32_t mode);
  // The completion of its encode message ends the request with that message's result.
  SE::SE_Result OnNotify(SParams& params) override;

 protected:
  void OnStart() override;
  void OnComplete() override;

 private:
  using CTBStreamRequest::CTBStreamRequest;
  uint32_t m_mode = 0;
  SE_Ref<CSE_TBMsgRequest> m_message;
  SE_Ref<CTBUpdateEncodeRequest> m_self;
};

class CTBHandshakeRequest final : public CTBStreamRequest {
 public:
  static constexpr uint32_t kTimeoutMs = 60000;
  static CTBHandshakeRequest* SE_Create(ISE_SMExecContext* context, ISE_SMNotify* notify, CSE_TBStream* stream,
                                        ISE_TBStreamHost* device, ISE_Decrypter* decrypter);
  // The handshake interface the stream started (kept for the time-out's byte count).
  void SE_SetHandShake(ISE_HandShake* handshake) { m_handshake = SE_Ref<ISE_HandShake>(handshake); }

 protected:
  void OnStart() override;
  void OnTimeout() override;

 private:
  using CTBStreamRequest::CTBStreamRequest;
  SE_Ref<ISE_TBStreamHost> m_device;
  SE_Ref<ISE_Decrypter> m_decrypter;
  SE_Ref<ISE_HandShake> m_handshake;
};
