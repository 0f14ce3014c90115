// The configuration values the user interface keeps (the life cycle's): updateConfigData copies them from the
// engine's configuration service into the archived configuration record and writes the archive.
//
// Each member of the record names its configuration set, resource and attribute (NUIConfigServiceData's
// field table). A member is written only when the service answers with success and a non-empty text:
// integers take the text's decimal value, flags YES for a value above 0 ("display-stream-stats": any value
// other than 0), addresses the text itself. Anything else leaves the member as it was. Three address
// resources have Japanese and Korean variants, chosen by the user's first preferred language when it is
// exactly "ja" or "ko" (any case).
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "Archive/NUIConfigServiceData.h"
#include "Archive/NUIDataArchiver.h"
#include "Config/ConfigService.h"
#include "ViewManager/NUILifeCycleController.h"
#include "platform/ui/UserDefaults.h"

namespace {

enum class Region { Plain, Japan, Korea };

Region PreferredRegion() {
  const std::vector<std::string> languages =
      PL::UserDefaults::Standard().StringArray(PL::UserDefaults::kLanguagesKey);
  if (languages.empty()) return Region::Plain;
  if (strcasecmp(languages.front().c_str(), "ja") == 0) return Region::Japan;
  if (strcasecmp(languages.front().c_str(), "ko") == 0) return Region::Korea;
  return Region::Plain;
}

// The resource to ask for: the regional variant of the three regional addresses ("-japan-url",
// "-korea-url"), else the resource itself.
std::string RegionalResource(const std::string& resource, Region region) {
  static const char* const kRegional[] = {"legacy-box-update-url", "tac-create-url", "tavrabox-url"};
  if (region == Region::Plain) return resource;
  for (const char* r : kRegional) {
    if (resource == r)
      return resource.substr(0, resource.size() - 4) + (region == Region::Japan ? "-japan-url" : "-korea-url");
  }
  return resource;
}

}  // namespace

void NUILifeCycleController::updateConfigData() {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mDataArchiver || !handles.mDataArchiver->mConfigData || !handles.mConfigService) return;
  NUIConfigServiceData& record = *handles.mDataArchiver->mConfigData;
  const Region region = PreferredRegion();
  for (const NUIConfigServiceData::Field& f : NUIConfigServiceData::Fields()) {
    const std::string resource = RegionalResource(f.resource, region);
    CSE_UAL_Desc8 answer;
    const SE::SE_Result r = handles.mConfigService->SE_GetResource(
        CSE_UAL_Desc8(f.set), CSE_UAL_Desc8(resource.c_str()), CSE_UAL_Desc8(f.attribute), answer);
    if (SE::SE_Failed(r) || answer.Length() == 0) continue;
    switch (f.kind) {
      case NUIConfigServiceData::Kind::Text:
        record.*f.text = std::string(answer.Data(), answer.Length());
        break;
      case NUIConfigServiceData::Kind::Integer:
        record.*f.integer = answer.SE_Atoi();
        break;
      case NUIConfigServiceData::Kind::Boolean: {
        const int32_t v = answer.SE_Atoi();
        record.*f.boolean = std::strcmp(f.resource, "display-stream-stats") == 0 ? v != 0 : v > 0;
        break;
      }
    }
  }
  handles.mDataArchiver->commitAllDataToFile();
}
