// Text encoders shared by the network, HTTP, key-value and logger layers, written once here.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"
#include "UAL/PathSegmentEncoding.h"

namespace SE_UAL {

// Percent-encoding of every byte of in (zero bytes included): ASCII letters, digits and ! ' ( ) * - . / : _ ~
// stay as they are, every other byte becomes "%" and two lower-case hexadecimal digits. The output is
// replaced. Returns false (output untouched) for empty input.
bool SE_URLEncode(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);
bool SE_URLEncode(const void* in, uint32_t len, CSE_UAL_Desc8& out);
// The same for one segment of a URL path: SE_URLEncodePathSegment (UAL/PathSegmentEncoding.h).

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of len bytes of any length. The output is
// replaced. Returns false (output cleared) for empty input.
bool SE_Base64Encode(const void* in, uint32_t len, CSE_UAL_Desc8& out);

}  // namespace SE_UAL
