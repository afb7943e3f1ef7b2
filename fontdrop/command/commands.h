// The program's start without a window: fontdrop has no command of its own.
#pragma once

#include "program_start.h"

namespace fontdrop {

// The program's name and its line for --help, for its start.
common::ProgramStart Start();

}  // namespace fontdrop
