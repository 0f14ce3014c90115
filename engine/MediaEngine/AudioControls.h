// The audio controls the user interface gets from the player: volume and mute of the sound output.
//
// CAudioControls remembers the volume (0-100, initially 50) and the mute byte (initially 0). The media
// controller binds it to the audio renderer of each chain it builds (SetAudioComponent) and unbinds it when
// the chain goes away; binding applies the remembered volume and then the mute at once, and while bound
// every change is passed on as the renderer's volume (0x900002b, {1, volume}) or mute (0x900002a, one
// byte) parameter. The renderer turns them into a gain of volume / 100, or 0 while muted.
//
// The property-set operations are not offered (0x80070004). Results are facility-7 codes.
//
// Threads: the setters are called on the user interface's thread, binding on the engine thread; one small
// lock keeps the stored values and the bound component together. The component is called with no lock
// held and a reference taken for the call, so an unbinding on another thread never frees it under the call.
//
// Ownership: reference counted; the media controller holds one reference and each caller of
// SE_GetAudioControls one more. The bound component is not counted.
#pragma once

#include <cstdint>

#include "MediaEngine/Component.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"

namespace SE {

class ISE_AudioControls : public virtual ISE_SMPropSet {
 public:
  virtual SE_Result GetVolume(uint32_t& volume) = 0;
  virtual SE_Result SetVolume(uint32_t volume) = 0;
  virtual SE_Result GetMute(uint8_t& mute) = 0;
  virtual SE_Result SetMute(uint8_t mute) = 0;

 protected:
  ~ISE_AudioControls() override = default;
};

}  // namespace SE

class CAudioControls final : public SE::ISE_AudioControls {
 public:
  CAudioControls() = default;  // for the make function; the destructor is not public
  // A new object with one reference for the caller, or null.
  static CAudioControls* SE_CreateInstance();

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // 0x70000.
  SE::SE_Result GetVolume(uint32_t& volume) override;
  // Stores the volume; when bound, passes it on: 0x80070000 when the component refuses, else 0x70000.
  SE::SE_Result SetVolume(uint32_t volume) override;
  SE::SE_Result GetMute(uint8_t& mute) override;
  SE::SE_Result SetMute(uint8_t mute) override;

  // Binds the chain's audio renderer (null unbinds); a component gets the volume, then the mute, at once.
  void SetAudioComponent(ISE_Component* component);

 private:
  ~CAudioControls() override = default;
  bool Init();
  SE::SE_Result ApplyVolume(ISE_Component* component, uint32_t volume);
  SE::SE_Result ApplyMute(ISE_Component* component, uint8_t mute);

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  ISE_Component* m_pComponent = nullptr;  // under m_lock
  uint32_t m_volume = 50;
  uint8_t m_mute = 0;
};
