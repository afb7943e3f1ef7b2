#include "window_mailbox.h"

#include <QCoreApplication>
#include <utility>

namespace common {

WindowMailbox::~WindowMailbox() {
  // Under the lock: the worker's last Post is then seen as done, whatever
  // way the window waited for the worker's end.
  std::lock_guard lock(mutex_);
  tasks_.clear();
}

void WindowMailbox::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

void WindowMailbox::customEvent(QEvent*) {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

}  // namespace common
