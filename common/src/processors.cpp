#include "common/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace common {

unsigned ProcessorsAllowed() {
  const unsigned online = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::clamp(static_cast<unsigned>(CPU_COUNT(&allowed)), 1u, online);
  }
  return online;
}

}  // namespace common
