// The player's calls into the media chain's controller.
//
// The media controller is not part of the engine yet: until it is, the player runs without a media chain.
// The connect, start and stop roads call these in the places where the chain is made, stopped and
// released, so the controller slots in here without touching them. Playback operations answer
// 0x80070000 (no media controller) meanwhile.
#include "Player/Player.h"
#include "SM/PlayerResults.h"

using SE::SE_Result;

SE_Result CRuvuvIvizudImpl::CreateMediaController() { return SE::SE_PLAYER_OK; }

void CRuvuvIvizudImpl::StopMediaEngine() {}

void CRuvuvIvizudImpl::UnInitializeMediaController() {}

SE_Result CRuvuvIvizudImpl::StartMediaEngine() {
  if (PendingRequest(SE_PlayerReq::StreamStop) || PendingRequest(SE_PlayerReq::Close) || m_status.load() == 0)
    return SE::SE_PLAYER_OK;
  return SE::SE_PLAYER_FAIL;
}

SE_Result CRuvuvIvizudImpl::Flush() { return SE::SE_PLAYER_FAIL; }

SE_Result CRuvuvIvizudImpl::GetVideoControls(SE::ISE_VideoControls**) { return SE::SE_PLAYER_FAIL; }

SE_Result CRuvuvIvizudImpl::GetAudioControls(SE::ISE_AudioControls**) { return SE::SE_PLAYER_FAIL; }

SE_Result CRuvuvIvizudImpl::GetParameter(int32_t, void*) { return SE::SE_PLAYER_FAIL; }

SE_Result CRuvuvIvizudImpl::SetParameter(int32_t, void*) { return SE::SE_PLAYER_FAIL; }

SE_Result CRuvuvIvizudImpl::SE_GetDemuxKilobytes(uint32_t&) { return SE::SE_PLAYER_FAIL; }

void CRuvuvIvizudImpl::SetDecrypterOnDemux() {}

SE_Result CRuvuvIvizudImpl::OperationComplete(int32_t, uint32_t, void*, uint32_t) { return SE::SE_PLAYER_OK; }
