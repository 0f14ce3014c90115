// URL helpers of the configuration service (reached as CSE_ConfigService::FormatURL / SplitURL).
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "UAL/Desc.h"

class CSE_ConfigURL {
 public:
  // Copies in to out with each brace group "{...}" replaced by "%s"; a "}" outside a group is dropped and
  // a "{" without its "}" drops the rest of the text. So "/member/{member-id}/device/{finder-id}" becomes
  // "/member/%s/device/%s" and the caller fills the "%s" in order. Empty in: 0x800f0000 (out untouched);
  // otherwise 0xf0000.
  static SE::SE_Result FormatURL(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out);
  // Splits url at its first "/" that is not part of a "//" pair: host = the text before it (scheme, "//",
  // host and port), path = the text after it. convert == 1 first puts the text through FormatURL.
  // Empty or one-character text, or a "/" at the very start: 0x800f0000 (outputs untouched). No such "/": host = the whole
  // text less one trailing "/", path untouched; a scheme with "//" alone ("http://") gives that text as
  // host and an empty path. Success: 0xf0000.
  static SE::SE_Result SplitURL(const CSE_UAL_Desc8& url, CSE_UAL_Desc8& host, CSE_UAL_Desc8& path,
                                const uint8_t& convert);
  // Fills a formatted template: each "%s" in turn takes the next of the count texts (an empty text once
  // they run out); every other byte, "%" included, is copied as it is. The template is configuration
  // text, so it is never used as a printf format. out is replaced.
  static void FillURL(const CSE_UAL_Desc8& formatted, const CSE_UAL_Desc8* const* args, uint32_t count,
                      CSE_UAL_Desc8& out);
};
