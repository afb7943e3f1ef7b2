// Handing work from a window's worker thread to the window's own thread.
//
// Post() keeps the task in a queue under a lock and posts an empty event to
// the mailbox, which lives in the window's thread; there the event runs every
// task queued so far, in order. The tasks pass from one thread to the other
// under our own lock, not only through Qt's event queue, so that a
// ThreadSanitizer build sees the hand-over (Qt itself is not built with it)
// and still checks every access of the tasks on both sides.
#pragma once

#include <QEvent>
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace common {

class WindowMailbox : public QObject {
 public:
  WindowMailbox() = default;
  ~WindowMailbox() override;  // after the worker's end: drops what it left

  // From any thread: runs `task` in the mailbox's thread, after the tasks
  // posted before it. Tasks still waiting when the mailbox goes are dropped.
  void Post(std::function<void()> task);

 protected:
  // The event only says that there are tasks; it is not looked at.
  void customEvent(QEvent* event) override;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace common
