// The real disk's queue of old files waiting to be closed: the files that a
// replacement took the last name of.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace common::detail {

// The blocks of a file whose last name is gone are freed when its last
// descriptor closes, and a file system that discards freed blocks at once
// (as on many virtual disks) waits for the device there, for milliseconds per
// file: in a run that replaces thousands of files that wait would be most of
// the run. Helper threads close the descriptors, several at a time, so that
// the waits overlap and the run goes on meanwhile. Few are kept waiting, and
// none for more than a few milliseconds, so the space comes back soon; all
// are closed before the queue goes.
//
// The first file of all goes to the kernel instead (HandToKernel), which
// closes it on a worker of its own: a run that lets go of one old file (a
// command's list) would start a thread for that alone and then wait for the
// device's discard at its end, which is what the person who started it waits
// for. The kernel closes that file soon, also after the process has ended.
//
// Close() may be called from several threads at once. In a child process made
// by fork(), which has none of its parent's threads, a descriptor is closed
// at once.
class CloseQueue {
 public:
  CloseQueue();
  ~CloseQueue();
  CloseQueue(const CloseQueue&) = delete;
  CloseQueue& operator=(const CloseQueue&) = delete;

  // Closes `fd` soon, on a helper thread; waits while the queue is full.
  void Close(int fd);

 private:
  static constexpr std::size_t kThreads = 16;
  static constexpr std::size_t kMostWaiting = 64;
  // Files waiting that call another thread, and how long a thread that
  // closed files lingers for more before it sleeps until called.
  static constexpr std::size_t kWakeAt = 8;
  static constexpr std::chrono::milliseconds kLinger{5};

  void Work();

  std::mutex mutex_;  // guards everything below
  bool handedOne_ = false;  // the first file went to the kernel
  std::condition_variable wake_;
  std::condition_variable room_;
  std::deque<int> waiting_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;       // asleep until called
  std::size_t lingering_ = 0;  // waiting a moment for more (Work)
  bool stopping_ = false;
};

// Hands the open file `fd` to the kernel to close: it is sent, with one end
// of a new pair of sockets, to that very end, and both ends are closed. Then
// nothing holds that socket but the message in its own queue, and the
// kernel's collector of sockets that only such messages hold, which it calls
// on a worker of its own when a socket closes while files are in flight,
// drops the message and with it the last hold of the file. (A kernel that
// collects on the closing thread closes the file there, as close() would.)
// False, with `fd` still open, where the system refuses.
bool HandToKernel(int fd);

}  // namespace common::detail
