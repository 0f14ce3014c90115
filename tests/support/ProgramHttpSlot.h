// The HTTP layer slot of a test program below the engine layer. The HTTP layer keeps no slot of its own and
// such a program has no engine context to hold one, so its tests share this one. It is never destroyed: a
// connection let go by a test may still be ending on its worker when the program exits.
#pragma once

#include "HTTP/Http.h"

namespace SE_Test {

inline SE_HTTP::SE_HttpManagerSlot& ProgramHttpSlot() {
  static SE_HTTP::SE_HttpManagerSlot* const slot = new SE_HTTP::SE_HttpManagerSlot;
  return *slot;
}

}  // namespace SE_Test
