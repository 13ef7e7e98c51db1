#pragma once
// Placeholder until the runtime primitives land.
namespace pallwyn::runtime {
template <class T>
class OneShot {};
}  // namespace pallwyn::runtime
