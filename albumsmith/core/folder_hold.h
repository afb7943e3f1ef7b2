// One run at a time in a folder: a run of "Luu ket qua" or "Ket thuc" holds
// its working folder from its start to its end, and a second run waits for
// it instead of working in between.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/disk.h"

namespace albumsmith {

// What a run that waits for another tells its user.
inline constexpr std::string_view kWaitingForOtherRun = "waiting for the other run";

class FolderHold {
 public:
  // Holds the working folder of `disk` (common::Disk::LockFolder), waiting
  // while another run holds it: `waiting` is called once when the wait
  // begins, then `stillWaiting` about every tenth of a second, which may
  // raise to give the wait up. The lock is on the folder itself, so nothing
  // is added to the folder (nothing that packaging would meet). On a disk
  // without such locks the run goes on without one.
  explicit FolderHold(common::Disk& disk, const std::function<void()>& waiting = {},
                      const std::function<void()>& stillWaiting = {});
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

 private:
  std::unique_ptr<common::FolderLock> lock_;
};

}  // namespace albumsmith
