// The program's commands without a window (`albumsmith --build`,
// `albumsmith --package`), as its start runs them, on the disk it is handed.
#pragma once

#include <vector>

#include "program_start.h"

namespace albumsmith {

std::vector<common::HeadlessCommand> Commands();

// The program's name, its line for --help and its commands, for its start
// (without the window).
common::ProgramStart Start();

}  // namespace albumsmith
