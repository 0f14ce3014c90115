// SE::ISE_TB_EncodeControl and CEncodeParamsCtrl: how the user interface changes the stream's encode
// parameters and the client's capabilities while streaming.
//
// The control is a property set over the stream session's encode-parameter set (its properties are the
// encode parameters). Operations that send something to the device create a request with the player's
// mailbox as listener and keep it in a fixed slot of the player's request table (6 encode parameters,
// 8 client capabilities), so the completion reaches the player's mailbox handler; a second request of a
// kind whose slot is still pending answers 0x80070006 and sends nothing.
//
// Results are facility-7 codes: 0x70000, 0x80070000 failure, 0x80070006 pending, 0x80070007 unknown
// property id, 0x7000c nothing to apply (no stream running). Threads: the user interface calls it on its
// main thread. Ownership: the player makes one at initialisation and holds one reference; the control
// holds one reference on the encode-parameter set and none on the player.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

class CRuvuvIvizudImpl;

namespace SE {

class ISE_TB_EncodeControl : public virtual ISE_SMPropSet {
 public:
  // Sends the encode parameters to the device (flush: flush the media chain first).
  virtual SE_Result ApplyEncodeParams(uint8_t flush) = 0;
  // Control mode on (non-zero) or off: the stream's control-mode duration (2103) unlimited or 0.
  virtual SE_Result SetControlMode(uint8_t mode) = 0;
  // Stores the non-zero values and sends the client capabilities they give.
  virtual SE_Result SetClientCapabilities(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                          uint32_t frameRate2, uint8_t flush) = 0;
  // Sends what changed of the client capabilities.
  virtual SE_Result SetClientCapabilities() = 0;

 protected:
  ~ISE_TB_EncodeControl() override = default;
};

}  // namespace SE

class CEncodeParamsCtrl final : public SE::ISE_TB_EncodeControl {
 public:
  // A new control over player and the encode-parameter set (a reference is added), one reference for the
  // caller; null when memory is short.
  static CEncodeParamsCtrl* SE_Create(CRuvuvIvizudImpl* player, ISE_SMPropSet* params);

  // Ids 0, 1 and 111: the control with a reference, 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  SE::SE_Result ApplyEncodeParams(uint8_t flush) override;
  SE::SE_Result SetControlMode(uint8_t mode) override;
  SE::SE_Result SetClientCapabilities(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                      uint32_t frameRate2, uint8_t flush) override;
  SE::SE_Result SetClientCapabilities() override;

  // True when the control is over params (a stream's encode parameters).
  bool Controls(const ISE_SMPropSet* params) const { return m_params.Get() == params; }

 private:
  SE_MAKE_FRIENDS;
  CEncodeParamsCtrl(CRuvuvIvizudImpl* player, ISE_SMPropSet* params);
  ~CEncodeParamsCtrl() override = default;

  CRuvuvIvizudImpl* const m_player;  // not counted
  SE_Ref<ISE_SMPropSet> m_params;
};
