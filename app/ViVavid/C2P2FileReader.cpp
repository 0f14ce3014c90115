#include "ViVavid/C2P2FileReader.h"

#include "C2P2/C2P2Results.h"

SE_Ref<SE_C2P2::ISE_C2P2FileReader> CUIC2P2FileReader::Make(CopyToPlayToController* controller) {
  auto* reader = new CUIC2P2FileReader(controller);
  reader->AddRef();
  return SE_Ref<SE_C2P2::ISE_C2P2FileReader>::Adopt(reader);
}

SE::SE_Result CUIC2P2FileReader::SE_ReadFileData(const CSE_UAL_Desc8&, uint64_t, uint64_t& length, uint8_t*) {
  length = 0;
  return SE_C2P2::SE_C2P2_FAIL;
}

SE::SE_Result CUIC2P2FileReader::SE_ReadFileInfo(const CSE_UAL_Desc8&, ISE_KeyValueSet*& info) {
  info = nullptr;
  return SE_C2P2::SE_C2P2_FAIL;
}

uint64_t CUIC2P2FileReader::SE_GetFileLength(const CSE_UAL_Desc8&) { return 0; }
