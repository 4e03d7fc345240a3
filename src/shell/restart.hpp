#pragma once
// Starting a fresh copy of this program, for a restart after an update.
#include "text/result.hpp"

namespace velq {
// Keeps the program's arguments and path for start_new_copy. Call once at start.
void remember_arguments(int argc, char** argv);
// Starts the program again with the same arguments; the caller then ends this one.
Status start_new_copy();
}  // namespace velq
