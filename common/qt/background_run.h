// A window's long run on a worker thread, so that the window keeps
// answering: the controls that would start another run are disabled, a run
// longer than half a second shows its progress bar, and the end (an error
// or success) comes back to the window's thread.
#pragma once

#include <QObject>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "window_mailbox.h"

namespace common {

class BackgroundRun : public QObject {
 public:
  // Tells the run's progress: `done` of `total` (the bar shows all of it
  // when `total` is 0). Called by the work on the worker thread; raises an
  // exception of its own to end the work when the run is told to stop.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
  using Work = std::function<void(const Progress& progress)>;
  // On the window's thread once the work has ended: the error it raised, or
  // none.
  using Ended = std::function<void(const std::exception_ptr& error)>;

  // `bar` (thousandths) shows the progress of a long run; `controls` are
  // disabled while a run goes on.
  BackgroundRun(QProgressBar* bar, std::vector<QWidget*> controls);
  // Stops a run that still goes on (Stop).
  ~BackgroundRun() override;

  // Starts `work` on a worker thread, unless a run goes on already.
  void Start(Work work, Ended ended);
  bool running() const { return worker_ != nullptr; }

  // Tells the run to stop at its next report of progress (after the item at
  // hand) and waits until it has; its end is not reported.
  void Stop();
  // Waits until the run has ended whole; its end is not reported.
  void Finish();

  // From the worker thread: runs `task` on the window's thread, in order
  // with the run's progress and end (e.g. to show a status text).
  void Post(std::function<void()> task) { mailbox_.Post(std::move(task)); }

 private:
  // Waits for the worker and gives the window back its idle state.
  void EndWorker();
  void RunEnded(unsigned run, const std::exception_ptr& error, const Ended& ended);

  QProgressBar* bar_;
  std::vector<QWidget*> controls_;
  QThread* worker_ = nullptr;
  unsigned run_ = 0;  // counts the runs, so that the end of one that was stopped is not taken for the next's
  QTimer progressDelay_;
  std::atomic<bool> stopping_{false};
  int shownThousandths_ = -1;  // worker thread only
  // The worker hands its progress and end to the window's thread here, under
  // a lock of our own that a ThreadSanitizer build sees. Destroyed after the
  // destructor has stopped the worker.
  WindowMailbox mailbox_;
};

}  // namespace common
