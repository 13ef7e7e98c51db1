#pragma once

namespace pallwyn {
// The program's entry; returns the process exit status.
int run(int argc, char** argv);
}  // namespace pallwyn
