#include "common/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace common {

unsigned ProcessorsAllowed() {
  // The system gives only processors that are online in the mask, so the
  // count of those online (a file of the system's to read) is asked only
  // where it gives no mask.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1u, static_cast<unsigned>(CPU_COUNT(&allowed)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace common
