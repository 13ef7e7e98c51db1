#pragma once
// Fresh request identifiers and the wall-clock stamp that trust records carry.
#include <cstdint>
#include <string>

namespace pallwyn {

// A random (version 4) UUID in lower-case hexadecimal with hyphens.
std::string random_uuid_v4();

// Unix seconds; 0 when the clock reads earlier than 1970.
std::uint64_t unix_seconds_now();

}  // namespace pallwyn
