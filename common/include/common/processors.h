// How many processors this process may run on.
#pragma once

namespace common {

// The processors of this process's affinity mask where the system tells it
// (taskset, a container's share), else all those online; at least 1.
unsigned ProcessorsAllowed();

}  // namespace common
