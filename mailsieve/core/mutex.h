// A mutex that clang's thread-safety analysis knows as one (std::mutex of
// the GNU library carries no marks), and the lock that holds it for a scope.
#pragma once

#include <condition_variable>
#include <mutex>

#include "thread_annotations.h"

namespace mailsieve {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds the mutex from its making to its end.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex until `changed` is notified (or the wait ends
  // without cause), then holds it again: the caller looks at what it waits
  // for again, in a loop.
  void Wait(std::condition_variable& changed) { changed.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace mailsieve
