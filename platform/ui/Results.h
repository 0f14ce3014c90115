// Result codes of the view layer's readers and files: 0 is success, failures are negative.
#pragma once

#include <cstdint>

namespace PL {

constexpr int32_t kOK = 0;
constexpr int32_t kErrMalformed = -1;      // the bytes are not a well-formed file of the expected kind
constexpr int32_t kErrTooLarge = -2;       // a file or a text beyond the reader's limit
constexpr int32_t kErrTooDeep = -3;        // nesting beyond the reader's or writer's limit
constexpr int32_t kErrUnknownClass = -4;   // an archived object of a class nobody registered
constexpr int32_t kErrWrongType = -5;      // a value of another type than the one asked for
constexpr int32_t kErrNotFound = -6;       // no such file or resource
constexpr int32_t kErrIO = -7;             // the system refused a read or a write
constexpr int32_t kErrInvalidArgument = -8;  // an empty or unsafe name, or a missing argument
constexpr int32_t kErrExists = -9;         // the destination exists already

}  // namespace PL
