/*
 * Reads playback figures out of a live player and keeps the time marks of its start. Both query
 * functions cast the facade to the implementation, then go through its media control and chain
 * controller to the renderer, whose row number must match the chain's layout. The marks travel
 * separately: the engine's handlers store them as nanosecond counts in an atomic array, and the
 * start-times query turns them back into time points, so it needs no lock for them.
 */
#include "Player/PlayerDiagnostics.h"

#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaCtrl.h"
#include "Player/Player.h"

namespace {
// The row of the video renderer in the live chain.
constexpr uint32_t kVideoRendererRow = 5;
}  // namespace

bool SE_GetPlayerPresentation(SE::ISE_RuvuvIvizud* player, SE_PlayerPresentation& out) {
  // Every facade the engine hands out is the player's implementation.
  auto* impl = dynamic_cast<CRuvuvIvizudImpl*>(player);
  if (!impl) return false;
  SE_Ref<SE::ISE_MediaCtrl> ctrl = impl->SE_GetMediaCtrl();
  auto* media = dynamic_cast<CSE_MediaCtrl*>(ctrl.Get());
  SE_Ref<ISE_ChainController> controller = media ? media->Controller() : SE_Ref<ISE_ChainController>();
  ISE_Component* component = nullptr;
  // The component stays valid while the chain is not rebuilt, which a draw in progress holds off.
  if (!controller || controller->SE_GetComponent(kVideoRendererRow, &component) != 0) return false;
  auto* renderer = dynamic_cast<SE_VideoRenderer*>(component);
  if (!renderer) return false;
  out.lastDrawnOffsetMs = renderer->LastDrawnOffset();
  out.lastDrawnTimeMs = renderer->LastDrawnTime();
  out.drawn = renderer->DrawnCount();
  out.dropped = renderer->DroppedCount();
  out.heldForClock = renderer->HeldForClock();
  return true;
}

void CRuvuvIvizudImpl::NoteStartStep(StartStep step) {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  // Zero means not passed, so only the first note of a step is kept: a sound start noted at 500
  // and again at 900 stays 500. A later start can record its own time only once the slot is zero
  // again.
  int64_t unset = 0;
  m_startSteps[static_cast<size_t>(step)].compare_exchange_strong(unset, now);
}

std::chrono::steady_clock::time_point CRuvuvIvizudImpl::StartStepTime(StartStep step) const {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_startSteps[static_cast<size_t>(step)].load()));
}

bool SE_GetPlayerStartTimes(SE::ISE_RuvuvIvizud* player, SE_PlayerStartTimes& out) {
  auto* impl = dynamic_cast<CRuvuvIvizudImpl*>(player);
  if (!impl) return false;
  using Step = CRuvuvIvizudImpl::StartStep;
  out.start = impl->StartStepTime(Step::Start);
  out.localDiscoveryEnded = impl->StartStepTime(Step::LocalDiscoveryEnded);
  out.sessionOpened = impl->StartStepTime(Step::SessionOpened);
  out.streamAsked = impl->StartStepTime(Step::StreamAsked);
  out.streamStarted = impl->StartStepTime(Step::StreamStarted);
  out.firstPacket = impl->StartStepTime(Step::FirstPacket);
  out.soundStarted = impl->StartStepTime(Step::SoundStarted);
  out.firstDrawn = impl->StartStepTime(Step::FirstDrawn);
  // Cleared first, since a reused struct would otherwise keep an earlier start's time when no
  // renderer is found.
  out.firstDecoded = {};
  // The first decoded picture is the current chain's renderer's (the chain of the latest start).
  SE_Ref<SE::ISE_MediaCtrl> ctrl = impl->SE_GetMediaCtrl();
  auto* media = dynamic_cast<CSE_MediaCtrl*>(ctrl.Get());
  SE_Ref<ISE_ChainController> controller = media ? media->Controller() : SE_Ref<ISE_ChainController>();
  ISE_Component* component = nullptr;
  if (controller && controller->SE_GetComponent(kVideoRendererRow, &component) == 0)
    if (auto* renderer = dynamic_cast<SE_VideoRenderer*>(component)) {
      const auto at = renderer->FirstReceived();
      // A renderer kept from before this start may hold an older picture: with start 1000 and a
      // picture at 900, the field stays default.
      if (at >= out.start) out.firstDecoded = at;
    }
  // A missing chain or renderer is no failure here, as the other steps are already filled in.
  return true;
}
