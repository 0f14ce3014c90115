// Whether a GL ES rendering context of an API version could be made: version 2 answers the GL ES 2
// setting, version 1 always yes, any other no. Nothing is created.
#pragma once

#include <cstdint>

namespace PL {

class GLContextProbe {
 public:
  static bool CanCreate(int32_t apiVersion);
};

}  // namespace PL
