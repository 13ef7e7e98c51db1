#pragma once
#include <nlohmann/json.hpp>

namespace pallwyn {
// Objects keep their member order everywhere.
using Json = nlohmann::ordered_json;
}  // namespace pallwyn
