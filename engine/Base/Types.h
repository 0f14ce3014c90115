// Basic types and result-code helpers shared by every engine layer.
//
// Type conventions on 64-bit Linux. The engine's interfaces were laid out for a 32-bit target:
//  - its 32-bit signed and unsigned integers are int32_t / uint32_t here;
//  - every result code is an int32_t, so a failure (bit 31 set) is negative and callers test the sign;
//  - words that carry pointers (value payloads, message parameters, memory-block records, timer ids,
//    integer map keys that may hold pointers) are pointer-sized (intptr_t / uintptr_t / void*);
//  - wire formats and file formats keep their exact widths and byte orders and are read and written
//    explicitly, never by casting structures.
//
// A result code is 32 bits: bit 31 failure, bits 16-23 facility, bits 0-15 detail. Success is the bare
// facility value (0x70000 for the player, 0 for the platform layer and the core containers).
#pragma once

#include <cstdint>

namespace SE {

using SE_Result = int32_t;

// Builds a result code from its hexadecimal spelling without narrowing warnings.
constexpr SE_Result SE_Code(uint32_t v) { return static_cast<SE_Result>(v); }

constexpr bool SE_Failed(SE_Result r) { return r < 0; }
constexpr bool SE_Succeeded(SE_Result r) { return r >= 0; }
constexpr uint32_t SE_Facility(SE_Result r) { return (static_cast<uint32_t>(r) >> 16) & 0xffu; }

}  // namespace SE
