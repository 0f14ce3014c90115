// The percent-encoding of one segment of a URL path, on its own so that the user interface can name media
// paths with it (the copy-to/play-to links) without the rest of the text encoders (UAL/TextEncoding.h,
// which includes this header; both are defined in UAL/TextEncoding.cpp).
#pragma once

#include "UAL/Desc.h"

namespace SE_UAL {

// Percent-encoding of every byte of in, as SE_URLEncode (UAL/TextEncoding.h), for text that must stay one
// segment of a URL path: "/" is encoded as well, and a segment that is all dots ("." or "..") has its dots
// encoded, so the text can neither add path levels nor climb them. The output is replaced. Returns false
// (output untouched) for empty input.
bool SE_URLEncodePathSegment(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);

}  // namespace SE_UAL
