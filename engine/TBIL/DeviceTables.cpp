/*
 * Resolves device facts from constant tables, falling back to the configuration service for
 * product numbers beyond the built-in words. The functions share no mutable state and can be
 * called in any order.
 */
#include "TBIL/DeviceTables.h"

#include <arpa/inet.h>

#include <cstdio>

#include "Base/Base.h"
#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "NAL/NetAddress.h"
#include "TBIL/TBILResults.h"

namespace {

struct Resolution {
  int32_t code;
  int32_t width;
  int32_t height;
};

const Resolution kResolutions[] = {
    {1, 320, 240},   {2, 160, 120},   {4, 176, 120},   {5, 640, 480},   {6, 640, 240},
    {8, 128, 96},    {9, 224, 176},   {11, 256, 192},  {12, 1280, 720}, {13, 1440, 544},
    {14, 1680, 544}, {15, 1920, 544}, {16, 1920, 1080}, {17, 360, 270},
};

// Indexed by product number, so a word's position is its key: inserting or reordering entries
// renames every product after that point.
const char* const kModelWords[] = {
    "alder",    "birch", "alder",  "cedar",  "dogwood", "alder", "tmodem", "linden", "birch-hd", "sequoia",
    "lindenhd", "larch", "etavra", "juniper", "maple",  "ginkgo", "pecan", "olive",  "hazel",    "pecan-913",
};

}  // namespace

int32_t MapVideoResolution(int32_t height, int32_t width) {
  // Rows store width before height while the parameters come height first: (480, 640) matches {5,
  // 640, 480} and yields 5, but (640, 480) yields 0.
  for (const Resolution& r : kResolutions)
    if (r.height == height && r.width == width) return r.code;
  return SE_RES_NONE;
}

SE::SE_Result MapProductSignature(ISE_ConfigService* service, uint32_t product, CSE_UAL_Desc8& word) {
  word = "";
  if (product < sizeof kModelWords / sizeof kModelWords[0]) {
    word = kModelWords[product];
    return SE::SE_TB_OK;
  }
  if (!service) return SE_CONFIG_FAIL;
  // Seven letters plus at most eight hex digits and the terminator fill exactly 16 bytes; product
  // 20 becomes "prodkey000014".
  char resource[16] = {};
  std::snprintf(resource, sizeof resource, "prodkey%06x", product);
  CSE_UAL_Desc8 value("");
  SE::SE_Result r = ISE_ConfigService::GetResourceInfo(service, CSE_UAL_Desc8("product-signature"),
                                                       CSE_UAL_Desc8(resource), CSE_UAL_Desc8("prod-name"), value);
  // A service that has not loaded a document answers "found" without a value: that is no model word.
  if (SE::SE_Succeeded(r) && value.Length() == 0) r = SE_CONFIG_FAIL;
  if (SE::SE_Succeeded(r)) word = value;
  return r;
}

void SE_GetIpAddressString(uint32_t address, CSE_UAL_Desc16& text) {
  char buffer[32] = {};
  SE_NAL::CSE_NAL_NetAddress(htonl(address)).GetIPAddressString(buffer, sizeof buffer - 1);
  text = CSE_UAL_Desc16(buffer);
}
