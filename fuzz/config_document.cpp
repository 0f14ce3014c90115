// The configuration document parser (documents come from the configuration server and from the cache
// file). An accepted document is a JSON document; each of its sets holds at least one resource, each
// resource at least one attribute, and every resource is found again by its "name" attribute (the first
// resource of that name) with the same attributes.
#include <cstdint>
#include <string>
#include <vector>

#include "Config/ConfigDocument.h"
#include "FuzzSupport.h"
#include "Json/JsonBaseParser.h"

namespace {

std::string Str(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const CSE_UAL_Desc8 text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  CSE_UAL_Desc8 version("unset");
  std::vector<SE_Ref<CSE_ConfigSet>> sets;
  const bool ok = SE_ParseConfigDocument(text, version, sets);
  if (!ok) return 0;
  SE_Json::_JSON_Node* root = nullptr;
  FUZZ_CHECK(SE_Json::SE_Parse_JSON_Complete(&root, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)) ==
             SE_Json::JSON_RESULT_SUCCESS);
  SE_Json::SE_DeleteJSONTree(root);
  FUZZ_CHECK(!sets.empty());
  for (const SE_Ref<CSE_ConfigSet>& set : sets) {
    const uint32_t n = set->SE_GetConfigResCount();
    FUZZ_CHECK(n > 0);
    FUZZ_CHECK((*set)[n] == nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      ISE_ConfigRes* res = (*set)[i];
      FUZZ_CHECK(res);
      const CSE_UAL_Desc8 name = res->SE_GetAttribute("name");
      ISE_ConfigRes* found = set->SE_GetRes(name);
      if (name.Length() > 0) {
        FUZZ_CHECK(found);
        FUZZ_CHECK(Str(found->SE_GetAttribute("name")) == Str(name));
        // It is this resource or an earlier one of the same name.
        bool earlier = found == res;
        for (uint32_t j = 0; j < i && !earlier; ++j) earlier = (*set)[j] == found;
        FUZZ_CHECK(earlier);
      }
      if (found) found->ReleaseRef();
    }
  }
  return 0;
}
