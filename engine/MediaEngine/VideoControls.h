// The video controls the user interface gets from the player: its video window (the SE_VideoData with the
// draw and aspect callbacks and the run loop, and the window rectangle), the aspect-ratio choice, and the
// presentation rate.
//
// CVideoControls remembers every setting, so settings made before a chain exists are applied when the
// media controller binds the chain's video component (SetVideoComponent: the video renderer, or the A/V
// sink in an A/V chain). Applying (flags: 1 video data, 2 window rectangle, 4 aspect ratio, 8 second
// rectangle, 16 third rectangle, which sends nothing) sets on the component:
//   0x9000018  the SE_VideoData (a pointer to a copy of the caller's record, valid during the call: the
//              component copies it);
//   0x9000024  the aspect ratio (4 bytes);
//   0x9000027  the window rectangle (16 bytes), only when its width and height are non-zero;
//   0x9000026  the second rectangle (16 bytes), which no operation sets, only when non-empty.
// The video renderer takes only 0x9000018; the A/V sink passes 0x9000018, 0x9000026 and 0x9000027 to its
// platform sink. The property-set operations are not offered (0x80070004). Results are facility-7 codes.
//
// Threads: the user interface calls on its thread, the media controller binds on the engine thread; a
// small lock keeps the settings and the bound component together, and the component is called with no
// lock held under a reference taken for the call.
//
// Ownership: reference counted; the media controller holds one reference, each caller of
// SE_GetVideoControls one more. The bound component is not counted.
#pragma once

#include <cstdint>

#include "Engine/VideoData.h"
#include "MediaEngine/Component.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"

// The aspect-ratio choice handed to the video component (4 bytes; its meaning is the component's).
enum _teSE_VideoControls_AspectRatio : int32_t {
  SE_VIDEO_ASPECT_DEFAULT = 0,
};

constexpr SE_ME_TypeIndexE SE_ME_UI_VIDEO_RENDERING = static_cast<SE_ME_TypeIndexE>(0x900001d);  // set: one byte
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_ASPECT = static_cast<SE_ME_TypeIndexE>(0x9000024);        // set: 4 bytes
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_RECT2 = static_cast<SE_ME_TypeIndexE>(0x9000026);         // set: _SE_Rect
constexpr SE_ME_TypeIndexE SE_ME_VIDEO_WINDOW = static_cast<SE_ME_TypeIndexE>(0x9000027);        // set: _SE_Rect

namespace SE {

class ISE_VideoControls : public virtual ISE_SMPropSet {
 public:
  virtual SE_Result SetVideoWindow(const SE_VideoData* data, const _SE_Rect& window) = 0;
  virtual SE_Result SetAspectRatio(_teSE_VideoControls_AspectRatio ratio, uint8_t flag) = 0;
  virtual SE_Result GetAspectRatio(_teSE_VideoControls_AspectRatio& ratio, uint8_t& flag) = 0;
  virtual SE_Result SetUIVideoRendering(uint8_t on) = 0;
  // Presented pictures per second x 100.
  virtual SE_Result GetRenderFramerate(uint32_t& rate) = 0;

 protected:
  ~ISE_VideoControls() override = default;
};

}  // namespace SE

class CVideoControls final : public SE::ISE_VideoControls {
 public:
  CVideoControls() = default;  // for the make function; the destructor is not public
  enum EApply : uint32_t {
    kApplyVideoData = 1,
    kApplyWindow = 2,
    kApplyAspect = 4,
    kApplyRect2 = 8,
    kApplyRect3 = 16,
    kApplyAll = 31,
  };

  // A new object with one reference for the caller, or null.
  static CVideoControls* SE_CreateInstance();

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // Copies the record (null: no video data) and the rectangle; when bound, applies flags 1 and 2 and
  // answers that result; otherwise 0x70000.
  SE::SE_Result SetVideoWindow(const SE_VideoData* data, const _SE_Rect& window) override;
  // Stores the ratio (the flag is not used); when bound, applies flag 4; otherwise 0x70000.
  SE::SE_Result SetAspectRatio(_teSE_VideoControls_AspectRatio ratio, uint8_t flag) override;
  // The stored ratio; the flag is left as it is. 0x70000.
  SE::SE_Result GetAspectRatio(_teSE_VideoControls_AspectRatio& ratio, uint8_t& flag) override;
  // When bound, sets 0x900001d (one byte) on the component; answers 0x80070000 in every case.
  SE::SE_Result SetUIVideoRendering(uint8_t on) override;
  // The bound component's 0x900002c x 100; 0x80070000 when not bound or refused.
  SE::SE_Result GetRenderFramerate(uint32_t& rate) override;

  // Binds the chain's video component (null unbinds); a component gets every setting at once.
  void SetVideoComponent(ISE_Component* component);
  // Applies the flags to the bound component (see the header comment); 0x80070000 when not bound.
  SE::SE_Result ApplyVideoControls(uint32_t flags);

 private:
  ~CVideoControls() override = default;
  bool Init();
  static SE::SE_Result Apply(ISE_Component* component, uint32_t flags, SE_VideoData* data, _SE_Rect window,
                             _SE_Rect rect2, int32_t ratio);

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  // Under m_lock.
  bool m_hasVideoData = false;
  SE_VideoData m_videoData;
  _SE_Rect m_window;
  _SE_Rect m_rect2;
  _SE_Rect m_rect3;
  _teSE_VideoControls_AspectRatio m_ratio = SE_VIDEO_ASPECT_DEFAULT;
  ISE_Component* m_pComponent = nullptr;
};
