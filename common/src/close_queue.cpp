#include "close_queue.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <utility>

namespace common::detail {

namespace {

// Set in a child process made by fork(), which has none of its parent's
// threads: the child closes what it lets go of at once.
std::atomic<bool> forkedChild{false};

void NoteForkedChild() { forkedChild = true; }

}  // namespace

CloseQueue::CloseQueue() {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, NoteForkedChild); });
}

CloseQueue::~CloseQueue() {
  if (forkedChild) {
    // The parent's threads are not this process's to join.
    static_cast<void>(new std::vector<std::thread>(std::move(threads_)));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void CloseQueue::Close(int fd) {
  if (forkedChild) {
    ::close(fd);
    return;
  }
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(fd);
  if (waiting_.size() > idle_ && threads_.size() < kThreads) {  // more waiting than free threads
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) {  // no thread to be had: closed here
        waiting_.pop_back();
        lock.unlock();
        ::close(fd);
        return;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
}

void CloseQueue::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_;
    if (waiting_.empty()) return;  // stopping, and nothing left
    const int fd = waiting_.front();
    waiting_.pop_front();
    room_.notify_one();
    lock.unlock();
    ::close(fd);
    lock.lock();
  }
}

}  // namespace common::detail
