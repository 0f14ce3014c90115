/*
 * Puts property calls through to the encode-parameter set, and carries changes to the device by
 * way of the player's stream or device session. The sending operations share one path: take a
 * counted session from the player, check the request slot, let the session make a request that
 * reports to the player's mailbox, and hand that request to SE_KeepRequest. SetControlMode is the
 * exception, writing a stream property without a request. The control itself keeps nothing but its
 * two pointers; capability values, counters and pending requests live in the player.
 */
#include "Player/EncodeParamsCtrl.h"

#include <algorithm>
#include <new>

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Player/Player.h"
#include "Player/PlayerValues.h"

using SE::SE_Result;

namespace {

using SE_PlayerValues::BySign;

constexpr int32_t kEncodeChangeProperty = 3013;
constexpr int32_t kStreamState = 2100;
constexpr int32_t kStreamControlMode = 2103;
constexpr uint32_t kStreaming = 2;
constexpr SE_Result kNothingToApply = SE::SE_PLAYER_NOTHING_TO_APPLY;

// A device-layer code as the player's: unknown id 0x80070007, success 0x70000, anything else 0x80070000.
SE_Result Common(SE_Result r) {
  if (r == SE::SE_SM_UNKNOWN_PROPERTY) return SE::SE_PLAYER_NO_SUCH_PROPERTY;
  return r == SE::SE_SM_OK ? SE::SE_PLAYER_OK : SE::SE_PLAYER_FAIL;
}
}  // namespace

CEncodeParamsCtrl* CEncodeParamsCtrl::SE_Create(CRuvuvIvizudImpl* player, ISE_SMPropSet* params) {
  return SE_Make<CEncodeParamsCtrl>(player, params).Detach();
}

// A control stays with one parameter set for its whole life. When the stream offers a different
// set, the player's MakeEncodeControl sees that through Controls and makes a new control.
CEncodeParamsCtrl::CEncodeParamsCtrl(CRuvuvIvizudImpl* player, ISE_SMPropSet* params)
    : m_player(player), m_params(params) {}

SE_Result CEncodeParamsCtrl::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CEncodeParamsCtrl> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet),
      SE_As<SE::ISE_TB_EncodeControl>(SE_IID::EncodeParamsCtrl)};
  // Interface lookups answer with device-layer codes, unlike the other methods here, which return
  // the player's.
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL});
}

SE_Result CEncodeParamsCtrl::SE_EnumProperties(int32_t position, int32_t& id) {
  if (!m_params) return SE::SE_PLAYER_FAIL;
  return BySign(m_params->SE_EnumProperties(position, id));
}

SE_Result CEncodeParamsCtrl::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (!m_params) return SE::SE_PLAYER_FAIL;
  // Reading goes through Common so that an unknown id stays distinguishable, as 0x80070007, from
  // other failures.
  return Common(m_params->SE_GetProperty(id, value));
}

SE_Result CEncodeParamsCtrl::SE_SetProperty(int32_t id, CSE_SMValue value) {
  if (!m_params) return SE::SE_PLAYER_FAIL;
  const SE_Result r = m_params->SE_SetProperty(id, value);
  // Every request for a change counts, whatever the set answered.
  if (id == kEncodeChangeProperty && static_cast<uint32_t>(value) == 1 && m_player)
    m_player->SE_Counters().encodeChanges++;
  return BySign(r);
}

SE_Result CEncodeParamsCtrl::ApplyEncodeParams(uint8_t flush) {
  if (!m_player) return SE::SE_PLAYER_FAIL;
  // SE_GetStream returns a reference of its own, which Adopt takes over, so the stream outlives
  // this call even if the player drops its own meanwhile.
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_player->SE_GetStream());
  if (!stream) return SE::SE_PLAYER_FAIL;
  CSE_SMValue state;
  // A state that cannot be read counts as not streaming. This test precedes the slot check, so a
  // stopped stream gives 0x7000c even while an earlier request is pending.
  if (SE::SE_Failed(stream->SE_GetProperty(kStreamState, state)) || static_cast<uint32_t>(state) != kStreaming)
    return kNothingToApply;
  if (m_player->PendingRequest(SE_PlayerReq::EncodeParams)) return SE::SE_PLAYER_BUSY;
  // Flushing waits until the checks have passed, so a refused call leaves the media chain alone.
  if (flush) m_player->Flush();
  ISE_SMRequest* raw = nullptr;
  stream->SE_UpdateEncodeParams(0, m_player->SE_GetMailBox(), &raw);
  // The call's own result is not looked at; a missing request is what signals failure.
  if (!raw) return SE::SE_PLAYER_FAIL;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return m_player->SE_KeepRequest(SE_PlayerReq::EncodeParams, request.Get());
}

SE_Result CEncodeParamsCtrl::SetControlMode(uint8_t mode) {
  if (!m_player) return SE::SE_PLAYER_FAIL;
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_player->SE_GetStream());
  if (!stream) return SE::SE_PLAYER_FAIL;
  const uint32_t duration = mode ? 0xFFFFFFFFu : 0u;
  return BySign(stream->SE_SetProperty(kStreamControlMode, CSE_SMValue(duration)));
}

SE_Result CEncodeParamsCtrl::SetClientCapabilities(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                                   uint32_t frameRate2, uint8_t flush) {
  if (!m_player) return SE::SE_PLAYER_FAIL;
  CRuvuvIvizudImpl::SClientCaps& caps = m_player->SE_ClientCaps();
  // Storing and flushing come before the slot check, so both have taken effect even when the
  // answer is busy.
  if (videoBitRate) caps.videoBitRate = videoBitRate;
  if (frameRate) caps.frameRate = frameRate;
  if (audioBitRate) caps.audioBitRate = audioBitRate;
  if (frameRate2) caps.frameRate2 = frameRate2;
  if (flush) m_player->Flush();
  // After the storing above, each minimum equals its argument. With 3000 stored, passing 2000
  // stores and sends 2000, while passing 0 keeps 3000 stored but sends 0. Audio differs: passing 0
  // sends the stored rate.
  const uint32_t video = std::min(caps.videoBitRate, videoBitRate);
  const uint32_t fps = std::min(caps.frameRate, frameRate);
  const uint32_t fps2 = std::min(caps.frameRate2, frameRate2);
  const uint32_t audio = caps.audioBitRate != 0 ? caps.audioBitRate : audioBitRate;
  if (m_player->PendingRequest(SE_PlayerReq::ClientCaps)) return SE::SE_PLAYER_BUSY;
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_player->SE_GetDeviceSession());
  if (!device) return SE::SE_PLAYER_FAIL;
  ISE_SMRequest* raw = nullptr;
  device->SE_UpdateClientCaps(video, fps, audio, fps2, m_player->SE_GetMailBox(), &raw);
  // Here no request means success with nothing to wait for, whereas ApplyEncodeParams treats it as
  // failure.
  if (!raw) return SE::SE_PLAYER_OK;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return m_player->SE_KeepRequest(SE_PlayerReq::ClientCaps, request.Get());
}

SE_Result CEncodeParamsCtrl::SetClientCapabilities() {
  if (!m_player) return SE::SE_PLAYER_FAIL;
  // Both overloads use the same slot, so a pending request from either one holds back the other.
  // This one leaves the player's stored values untouched.
  if (m_player->PendingRequest(SE_PlayerReq::ClientCaps)) return SE::SE_PLAYER_BUSY;
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_player->SE_GetDeviceSession());
  if (!device) return SE::SE_PLAYER_FAIL;
  ISE_SMRequest* raw = nullptr;
  device->SE_ApplyClientCaps(m_player->SE_GetMailBox(), &raw);
  if (!raw) return SE::SE_PLAYER_OK;
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  return m_player->SE_KeepRequest(SE_PlayerReq::ClientCaps, request.Get());
}
