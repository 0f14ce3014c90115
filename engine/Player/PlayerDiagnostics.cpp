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
  out.drawn = renderer->DrawnCount();
  out.dropped = renderer->DroppedCount();
  out.heldForClock = renderer->HeldForClock();
  return true;
}
