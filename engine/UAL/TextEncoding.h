// Text encoders shared by the network, HTTP, key-value and logger layers, written once here.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

namespace SE_UAL {

// Percent-encoding of every byte of in (zero bytes included): ASCII letters, digits and ! ' ( ) * - . / : _ ~
// stay as they are, every other byte becomes "%" and two lower-case hexadecimal digits. The output is
// replaced. Returns false (output untouched) for empty input.
bool SE_URLEncode(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);
bool SE_URLEncode(const void* in, uint32_t len, CSE_UAL_Desc8& out);
// The same for text that must stay one segment of a URL path: "/" is encoded as well, and a segment that
// is all dots ("." or "..") has its dots encoded, so the text can neither add path levels nor climb them.
bool SE_URLEncodePathSegment(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of len bytes of any length. The output is
// replaced. Returns false (output cleared) for empty input.
bool SE_Base64Encode(const void* in, uint32_t len, CSE_UAL_Desc8& out);

}  // namespace SE_UAL
