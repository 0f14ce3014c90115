/*
 * Decides from the version number and one setting, without touching any context.
 */
#include "platform/ui/GLContextProbe.h"

#include "platform/ui/Settings.h"

namespace PL {

bool GLContextProbe::CanCreate(int32_t apiVersion) {
  if (apiVersion == 2) return Settings::Current().glES2Available;
  return apiVersion == 1;
}

}  // namespace PL
