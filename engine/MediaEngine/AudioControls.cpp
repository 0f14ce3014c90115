/*
 * Keeps one volume and one mute value that outlive the components they act on. Setters store first
 * and then forward to the component bound at that moment, while SetAudioComponent replays both
 * stored values into a newly bound one. The lock covers only the fields; calls into the component
 * are made after it is released.
 */
#include "MediaEngine/AudioControls.h"

#include "Base/PlayerResults.h"
#include "MediaEngine/Components/AudioRenderer.h"

using SE::SE_Result;

CAudioControls* CAudioControls::SE_CreateInstance() {
  return SE_MakeInit<CAudioControls>([](CAudioControls* c) { return c->Init(); }).Detach();
}

bool CAudioControls::Init() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return static_cast<bool>(m_lock);
}

SE_Result CAudioControls::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_PLAYER_NOT_OFFERED; }
SE_Result CAudioControls::SE_EnumProperties(int32_t, int32_t&) { return SE::SE_PLAYER_NOT_OFFERED; }
SE_Result CAudioControls::SE_SetProperty(int32_t, CSE_SMValue) { return SE::SE_PLAYER_NOT_OFFERED; }
SE_Result CAudioControls::SE_GetProperty(int32_t, CSE_SMValue&) { return SE::SE_PLAYER_NOT_OFFERED; }

SE_Result CAudioControls::GetVolume(uint32_t& volume) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  volume = m_volume;
  return SE::SE_PLAYER_OK;
}

SE_Result CAudioControls::GetMute(uint8_t& mute) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  mute = m_mute;
  return SE::SE_PLAYER_OK;
}

// Whatever failure code the component gives, the caller sees only SE_PLAYER_FAIL.
SE_Result CAudioControls::ApplyVolume(ISE_Component* component, uint32_t volume) {
  SE_ME_AudioVolume record{1, volume};
  return SE::SE_Failed(component->SetParameter(SE_ME_AUDIO_VOLUME, sizeof(record), &record)) ? SE::SE_PLAYER_FAIL
                                                                                             : SE::SE_PLAYER_OK;
}

SE_Result CAudioControls::ApplyMute(ISE_Component* component, uint8_t mute) {
  return SE::SE_Failed(component->SetParameter(SE_ME_AUDIO_MUTE, 1, &mute)) ? SE::SE_PLAYER_FAIL : SE::SE_PLAYER_OK;
}

// The value stays stored even if the component refuses it. With nothing bound, SetVolume(80)
// returns SE_PLAYER_OK and the 80 reaches the next component through SetAudioComponent.
SE_Result CAudioControls::SetVolume(uint32_t volume) {
  SE_Ref<ISE_Component> component;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_volume = volume;
    component = SE_Ref<ISE_Component>(m_pComponent);
  }
  return component ? ApplyVolume(component.Get(), volume) : SE::SE_PLAYER_OK;
}

SE_Result CAudioControls::SetMute(uint8_t mute) {
  SE_Ref<ISE_Component> component;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_mute = mute;
    component = SE_Ref<ISE_Component>(m_pComponent);
  }
  return component ? ApplyMute(component.Get(), mute) : SE::SE_PLAYER_OK;
}

void CAudioControls::SetAudioComponent(ISE_Component* component) {
  uint32_t volume;
  uint8_t mute;
  SE_Ref<ISE_Component> held(component);
  {
    // Binding and reading the values under one hold loses no change: a concurrent setter has
    // either stored its value already, so it is read here, or finds the new component afterwards.
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_pComponent = component;
    volume = m_volume;
    mute = m_mute;
  }
  if (!held) return;
  ApplyVolume(held.Get(), volume);
  ApplyMute(held.Get(), mute);
}
