/*
 * Tries for the folder's lock every 100 ms until it gets it or learns that the disk has none, then
 * keeps it in lock_ as long as the object lives.
 */
#include "folder_hold.h"

#include <chrono>
#include <thread>

#include "common/io_error.h"

namespace albumsmith {

FolderHold::FolderHold(common::Disk& disk, const std::function<void()>& waiting,
                       const std::function<void()>& stillWaiting) {
  bool told = false;
  for (;;) {
    const int code = disk.LockFolder("", lock_);
    if (code == 0 || code == common::kNotSupported) return;
    if (code != common::kLockViolation) common::Checked(code);
    if (!told) {
      told = true;
      if (waiting) waiting();
    } else if (stillWaiting) {
      // An exception raised here leaves the constructor, so no hold exists.
      stillWaiting();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

FolderHold::~FolderHold() = default;

}  // namespace albumsmith
