/*
 * Keeps the latest video settings under one lock and forwards them to whichever component is
 * bound. A setter stores its value and reads the binding in the same locked scope; if a component
 * is there, ApplyVideoControls copies the settings out and Apply sends them with the lock
 * released. Settings stored while nothing is bound wait for SetVideoComponent, which sends the
 * whole set.
 */
#include "MediaEngine/VideoControls.h"

#include "Base/PlayerResults.h"
#include "MediaEngine/Components/VideoRenderer.h"

using SE::SE_Result;

CVideoControls* CVideoControls::SE_CreateInstance() {
  return SE_MakeInit<CVideoControls>([](CVideoControls* c) { return c->Init(); }).Detach();
}

bool CVideoControls::Init() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return static_cast<bool>(m_lock);
}

SE_Result CVideoControls::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_PLAYER_NOT_OFFERED; }
SE_Result CVideoControls::SE_EnumProperties(int32_t, int32_t&) { return SE::SE_PLAYER_NOT_OFFERED; }
SE_Result CVideoControls::SE_SetProperty(int32_t, CSE_SMValue) { return SE::SE_PLAYER_NOT_OFFERED; }
SE_Result CVideoControls::SE_GetProperty(int32_t, CSE_SMValue&) { return SE::SE_PLAYER_NOT_OFFERED; }

// Sends in a fixed order: video data, aspect, window, second rectangle. The first refusal ends the
// call with the earlier settings already sent; otherwise the answer is that of the last one sent.
SE_Result CVideoControls::Apply(ISE_Component* component, uint32_t flags, SE_VideoData* data, _SE_Rect window,
                                _SE_Rect rect2, int32_t ratio) {
  SE_Result result = SE::SE_PLAYER_OK;
  if (flags & kApplyVideoData) {
    if (component->SetParameter(SE_ME_VIDEO_DATA, sizeof(SE_VideoData), data) != 0) return SE::SE_PLAYER_FAIL;
    result = 0;
  }
  if (flags & kApplyAspect) {
    result = component->SetParameter(SE_ME_VIDEO_ASPECT, sizeof(ratio), &ratio);
    if (SE::SE_Failed(result)) return SE::SE_PLAYER_FAIL;
  }
  // A 1280 x 0 window is skipped without an error, and result keeps the value it had before.
  if ((flags & kApplyWindow) && window.width != 0 && window.height != 0) {
    result = component->SetParameter(SE_ME_VIDEO_WINDOW, sizeof(window), &window);
    if (SE::SE_Failed(result)) return SE::SE_PLAYER_FAIL;
  }
  if ((flags & kApplyRect2) && rect2.width != 0 && rect2.height != 0) {
    result = component->SetParameter(SE_ME_VIDEO_RECT2, sizeof(rect2), &rect2);
    if (SE::SE_Failed(result)) return SE::SE_PLAYER_FAIL;
  }
  return result;
}

SE_Result CVideoControls::ApplyVideoControls(uint32_t flags) {
  SE_Ref<ISE_Component> component;
  SE_VideoData data;
  SE_VideoData* dataPtr = nullptr;
  _SE_Rect window, rect2;
  int32_t ratio;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    // The member is a plain pointer, so the reference is taken before the lock is released, while
    // an unbind still has to wait.
    component = SE_Ref<ISE_Component>(m_pComponent);
    data = m_videoData;
    dataPtr = m_hasVideoData ? &data : nullptr;
    window = m_window;
    rect2 = m_rect2;
    ratio = m_ratio;
  }
  if (!component) return SE::SE_PLAYER_FAIL;
  return Apply(component.Get(), flags, dataPtr, window, rect2, ratio);
}

SE_Result CVideoControls::SetVideoWindow(const SE_VideoData* data, const _SE_Rect& window) {
  bool bound;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_hasVideoData = data != nullptr;
    m_videoData = data ? *data : SE_VideoData{};
    m_window = window;
    bound = m_pComponent != nullptr;
  }
  // If the component is unbound after the lock is released, ApplyVideoControls finds none and
  // fails; if one is bound then, SetVideoComponent sends the stored values itself.
  return bound ? ApplyVideoControls(kApplyVideoData | kApplyWindow) : SE::SE_PLAYER_OK;
}

SE_Result CVideoControls::SetAspectRatio(_teSE_VideoControls_AspectRatio ratio, uint8_t) {
  bool bound;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_ratio = ratio;
    bound = m_pComponent != nullptr;
  }
  return bound ? ApplyVideoControls(kApplyAspect) : SE::SE_PLAYER_OK;
}

SE_Result CVideoControls::GetAspectRatio(_teSE_VideoControls_AspectRatio& ratio, uint8_t&) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  ratio = m_ratio;
  return SE::SE_PLAYER_OK;
}

SE_Result CVideoControls::SetUIVideoRendering(uint8_t on) {
  SE_Ref<ISE_Component> component;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    component = SE_Ref<ISE_Component>(m_pComponent);
  }
  // The byte is not stored, so a component bound later does not get it.
  if (component) component->SetParameter(SE_ME_UI_VIDEO_RENDERING, 1, &on);
  return SE::SE_PLAYER_FAIL;
}

SE_Result CVideoControls::GetRenderFramerate(uint32_t& rate) {
  SE_Ref<ISE_Component> component;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    component = SE_Ref<ISE_Component>(m_pComponent);
  }
  uint32_t perSecond = 0;
  if (!component || SE::SE_Failed(component->GetParameter(SE_ME_VIDEO_RENDER_RATE, sizeof(perSecond), &perSecond)))
    return SE::SE_PLAYER_FAIL;
  // 25 pictures per second give 2500; on failure rate keeps the caller's value.
  rate = perSecond * 100;
  return SE::SE_PLAYER_OK;
}

void CVideoControls::SetVideoComponent(ISE_Component* component) {
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_pComponent = component;
  }
  // Runs after the locked scope because ApplyVideoControls takes m_lock itself. Its result is
  // dropped, so a refused setting does not undo the binding.
  if (component) ApplyVideoControls(kApplyAll);
}
