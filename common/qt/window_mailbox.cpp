#include "window_mailbox.h"

#include <QCoreApplication>
#include <utility>

namespace common {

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
