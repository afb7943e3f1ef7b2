// The program's command without a window (`titlemend --fix`), as its start
// runs it, on the disk it is handed.
#pragma once

#include <vector>

#include "program_start.h"

namespace titlemend {

std::vector<common::HeadlessCommand> Commands();

// The program's name, its line for --help and its commands, for its start
// (without the window).
common::ProgramStart Start();

}  // namespace titlemend
