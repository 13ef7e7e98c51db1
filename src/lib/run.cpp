#include "lib/run.hpp"

namespace pallwyn {

int run(int, char**) { return 0; }

}  // namespace pallwyn
