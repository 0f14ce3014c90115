// The configuration requests and the private-message request: device requests (TBIL/Session/TBRequest.h)
// that talk to the device in one or more control messages, each message a sub-request submitted through
// the device session.
//
// CSE_TBRequestGetConfig loads property groups of a configuration (TBIL/Session/TBConfig.h): it sends one
// query per group of its mask at once, in a fixed order (identity 1003 or 109, account 0 and account 1 with
// 111, 129, 118, capabilities 1007 or 172, LAN 113, router 143, WAN 115), stores every reply as it comes,
// sets each group's status word (0, or the failure) and completes when every group has answered, with the
// first failure. A failed capabilities query is no failure of the request: the built-in default
// capabilities take its place. CSE_TBRequestSetConfig writes changed groups back: the identity (1004 or 110)
// and the accounts (112); the LAN, router and WAN groups have no message the client sends, so their bits
// are left out and stay in the modified mask. A mask that selects no message completes at once.
//
// CSE_TBPvtRequest carries one private message (1002) made from a property set (1 value A, 2 value B, 3 the
// data, of which the used length is sent, zero-padded to whole 8-byte blocks) and turns the reply into a property set (interface 117): 1 value
// A when the reply says it is present, 2 value B, 3 the data area from the reply's data offset to the end
// of the payload. The same reply layout arrives unasked as device event 31 (ExtractMsgResp).
//
// Threads: everything runs on the session's request-framework context. Ownership: a configuration request
// holds its configuration, the private request its request and reply property sets, until destroyed.
#pragma once

#include <cstdint>

#include "SM/Error.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBRequest.h"

class CSE_TBConfig;

// Property ids of a private message.
namespace SE_TBPvtProp {
constexpr int32_t ValueA = 1;
constexpr int32_t ValueB = 2;
constexpr int32_t Data = 3;
}  // namespace SE_TBPvtProp

// What the two configuration requests share: the configuration, the mask asked for, the groups still
// pending and the first failure; one message per group, each group's status set as its answer comes.
class CSE_TBConfigGroupRequest : public CSE_TBRequest {
 protected:
  SE_MAKE_FRIENDS;
  CSE_TBConfigGroupRequest(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener);
  ~CSE_TBConfigGroupRequest() override;
  // Makes a request of type Derived for mask on config's session, hands it out in out (one reference) when
  // out is given and submits it: the session's result; 0x80020002 when it cannot be made.
  template <class Derived>
  static SE::SE_Result Submit(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener, ISE_SMRequest** out);
  // Sends one message for group; a message that cannot be made leaves its group with an error.
  void Send(uint32_t type, uint32_t group, const uint8_t* payload, uint32_t length);
  // Records group's answer (error or success) and completes the request when no group is pending.
  void Finish(uint32_t group, ISE_SMError* error);
  // The message request a finished sub-request is; when it is none, completes the request with
  // {10, no property set} and answers null.
  SE_Ref<CSE_TBMsgRequest> FinishedMessage(ISE_SMRequest* sub);

  uint32_t m_mask;
  uint32_t m_pending = 0;
  SE_Ref<ISE_SMError> m_firstError;
  SE_Ref<CSE_TBConfig> m_config;
};

class CSE_TBRequestGetConfig final : public CSE_TBConfigGroupRequest {
 public:
  // Makes the request for mask on config's session with listener, hands it out in out (one reference)
  // when out is given and submits it: the session's result; 0x80020002 when it cannot be made.
  static SE::SE_Result SE_Submit(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener, ISE_SMRequest** out);

 protected:
  void OnStart() override;
  void OnSubRequestComplete(ISE_SMRequest* sub) override;

 private:
  friend class CSE_TBConfigGroupRequest;
  using CSE_TBConfigGroupRequest::CSE_TBConfigGroupRequest;
};

class CSE_TBRequestSetConfig final : public CSE_TBConfigGroupRequest {
 public:
  // As CSE_TBRequestGetConfig::SE_Submit; mask 0xefffffff stands for the configuration's modified mask.
  static SE::SE_Result SE_Submit(uint32_t mask, CSE_TBConfig* config, ISE_SMNotify* listener, ISE_SMRequest** out);

 protected:
  void OnStart() override;
  void OnSubRequestComplete(ISE_SMRequest* sub) override;

 private:
  friend class CSE_TBConfigGroupRequest;
  using CSE_TBConfigGroupRequest::CSE_TBConfigGroupRequest;
};

class CSE_TBPvtRequest final : public CSE_TBRequest {
 public:
  static constexpr uint32_t kFixedPart = 24;

  // A new request for the private message properties (may be null: the request then completes at once
  // with {13, 0x80030013} when it starts); the caller owns the returned reference. Null when memory is
  // short or session is null.
  static CSE_TBPvtRequest* SE_Create(ISE_SMPropSet* properties, ISE_TBRequestSession* session, ISE_SMNotify* listener);

  // 116 the request properties, 117 the reply properties, each with a reference (0x30000; 0x80030000 when
  // absent); others as the request framework answers them.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // The property set of a private reply (a whole message, available bytes of it): a new set for the
  // caller, or null when the payload is shorter than its 24-byte fixed part or memory is short.
  static ISE_SMPropSet* ExtractMsgResp(const uint8_t* message, uint32_t available);

 protected:
  void OnStart() override;
  void OnSubRequestComplete(ISE_SMRequest* sub) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBPvtRequest(ISE_SMPropSet* properties, ISE_TBRequestSession* session, ISE_SMNotify* listener);
  ~CSE_TBPvtRequest() override;

  SE_Ref<ISE_SMPropSet> m_request;
  SE_Ref<CSE_TBMsgRequest> m_message;
  SE_Ref<ISE_SMPropSet> m_reply;
};
