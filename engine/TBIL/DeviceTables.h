// Device tables shared by the device session, the stream session, the encode parameters and the player:
// product numbers to model words, frame sizes to resolution codes, and address text.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "UAL/Desc.h"

class ISE_ConfigService;

// Resolution codes of the device's resolution records, the encode parameters and messages 181 and 213.
enum _teVideoResolution : int32_t {
  SE_RES_NONE = 0,
  SE_RES_320x240 = 1,
  SE_RES_160x120 = 2,
  SE_RES_176x120 = 4,
  SE_RES_640x480 = 5,
  SE_RES_640x240 = 6,
  SE_RES_128x96 = 8,
  SE_RES_224x176 = 9,
  SE_RES_256x192 = 11,
  SE_RES_1280x720 = 12,
  SE_RES_1440x544 = 13,
  SE_RES_1680x544 = 14,
  SE_RES_1920x544 = 15,
  SE_RES_1920x1080 = 16,
  SE_RES_360x270 = 17,
  SE_RES_BY_NETWORK = 512,  // not a resolution: the request to choose by network
};

// The code of the row whose height and width both match, or 0 (SE_RES_NONE).
int32_t MapVideoResolution(int32_t height, int32_t width);

// The model word of a product number: 0-19 from the built-in table (0x30000); any other number from
// service's configuration set "product-signature", resource "prodkey%06x", attribute "prod-name" (0xf0000
// when found). service is the asking device library's (its context's) configuration service, or null when
// there is none; nothing is kept. A number neither knows leaves the text empty and answers a failure,
// 0x800f0000 (also without a service).
SE::SE_Result MapProductSignature(ISE_ConfigService* service, uint32_t product, CSE_UAL_Desc8& word);

// The address (host byte order) as dotted decimal text.
void SE_GetIpAddressString(uint32_t address, CSE_UAL_Desc16& text);
