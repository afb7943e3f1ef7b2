#include "close_queue.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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
  if (!handedOne_ && threads_.empty()) {
    handedOne_ = true;
    if (HandToKernel(fd)) return;
  }
  room_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(fd);
  // A thread is called only where none would come to the file without:
  // none works or lingers (below), or more wait than one thread closes in
  // a moment. So a file a few microseconds after the one before (a run that
  // replaces thousands) costs no wake-up of its own.
  const std::size_t busy = threads_.size() - idle_ - lingering_;
  const bool more = waiting_.size() == kWakeAt;
  const bool call = (busy == 0 && lingering_ == 0) || more;
  if (call && idle_ + lingering_ == 0 && threads_.size() < kThreads) {
    try {
      threads_.emplace_back([this] { Work(); });
      return;  // it finds the file itself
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
  if (call) wake_.notify_one();
}

void CloseQueue::Work() {
  std::unique_lock lock(mutex_);
  bool worked = false;
  for (;;) {
    if (!waiting_.empty()) {
      const int fd = waiting_.front();
      waiting_.pop_front();
      room_.notify_one();
      lock.unlock();
      ::close(fd);
      lock.lock();
      worked = true;
      continue;
    }
    if (stopping_) return;  // and nothing left
    if (worked) {
      // Lingers a moment after work, uncalled: files replaced one after
      // another come faster than a wake-up each, and closing those that
      // came meanwhile in one go spares their calls. Called only when many
      // wait; a file still waiting when the moment is over is closed then.
      worked = false;
      ++lingering_;
      wake_.wait_for(lock, kLinger, [this] { return stopping_ || waiting_.size() >= kWakeAt; });
      --lingering_;
      continue;
    }
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_;
  }
}

bool HandToKernel(int fd) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const int sent[2] = {fd, ends[1]};
  char byte = 0;
  iovec data{&byte, 1};
  union {
    char buffer[CMSG_SPACE(sizeof sent)];
    cmsghdr align;
  } control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.buffer;
  message.msg_controllen = sizeof control.buffer;
  cmsghdr* const rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof sent);
  std::memcpy(CMSG_DATA(rights), sent, sizeof sent);
  const bool handed = ::sendmsg(ends[0], &message, MSG_NOSIGNAL) == 1;
  if (handed) ::close(fd);
  // The receiving end first, so that when the sending end's close calls the
  // collector, the message is all that holds it.
  ::close(ends[1]);
  ::close(ends[0]);
  return handed;
}

}  // namespace common::detail
