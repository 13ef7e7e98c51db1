#pragma once
// Placeholder until the runtime primitives land.
namespace pallwyn::runtime {
class AsyncMutex {};
}  // namespace pallwyn::runtime
