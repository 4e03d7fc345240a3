#pragma once

namespace velq {
// The program's entry: builds the configuration, hands the window to the shell with the command
// table, and runs the event loop until it ends.
int run(int argc, char** argv);
}  // namespace velq
