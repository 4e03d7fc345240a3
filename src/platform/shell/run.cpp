#include "platform/shell/run.hpp"

namespace velq {
int run(int, char**) { return 0; }
}  // namespace velq
