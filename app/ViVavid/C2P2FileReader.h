// CUIC2P2FileReader: the reader through which the local HTTP server serves Vi Vavid's media object. It is
// bound to the copy-to/play-to controller (whose items it serves). Until the media file reading lands it
// knows no file: every length is 0, so the server serves no body.
#pragma once

#include "C2P2/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"
#include "platform/ui/Object.h"

class CUIC2P2FileReader final : public SE_C2P2::ISE_C2P2FileReader {
 public:
  // A new reader with one reference.
  static SE_Ref<SE_C2P2::ISE_C2P2FileReader> Make(CopyToPlayToController* controller);

  SE::SE_Result SE_ReadFileData(const CSE_UAL_Desc8& name, uint64_t offset, uint64_t& length, uint8_t* buffer) override;
  // Hands nothing out.
  SE::SE_Result SE_ReadFileInfo(const CSE_UAL_Desc8& name, ISE_KeyValueSet*& info) override;
  uint64_t SE_GetFileLength(const CSE_UAL_Desc8& name) override;

  CopyToPlayToController* mC2P2Controller() const { return m_controller.Get(); }

 private:
  explicit CUIC2P2FileReader(CopyToPlayToController* controller) : m_controller(controller) {}
  ~CUIC2P2FileReader() override = default;
  PL::Ref<CopyToPlayToController> m_controller;
};
