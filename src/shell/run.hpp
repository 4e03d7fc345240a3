#pragma once

namespace velq {
// Starts the application and runs its event loop; returns only when the loop ends.
int run(int argc, char** argv);
}  // namespace velq
