// The program's command without a window (`mailsieve --collect NAME`), as
// its start runs it, on the disk it is handed.
#pragma once

#include <vector>

#include "program_start.h"

namespace mailsieve {

std::vector<common::HeadlessCommand> Commands();

}  // namespace mailsieve
