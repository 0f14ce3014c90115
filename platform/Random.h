// Random bytes from the kernel's cryptographic generator (the stand-in for the system's UUID generator).
#pragma once

#include <cstddef>

namespace SE_Platform {
// Fills buf with n random bytes; returns false only if the kernel source failed.
bool FillRandom(void* buf, size_t n);
}  // namespace SE_Platform
