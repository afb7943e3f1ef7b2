/*
 * Runs one piece of work at a time on a QThread and hands its progress and end to the window's
 * thread as mailbox tasks. Start resets the shared state before the thread starts. Stop, Finish
 * and RunEnded all go through EndWorker, which joins the thread before the controls come back.
 */
#include "background_run.h"

#include <algorithm>
#include <utility>

namespace common {
namespace {

// A run that takes longer than this shows its progress.
constexpr int kProgressDelayMs = 500;

// Raised on the worker thread, at a report of progress, to stop the work.
struct RunStopped {};

}  // namespace

BackgroundRun::BackgroundRun(QProgressBar* bar, std::vector<QWidget*> controls)
    : bar_(bar), controls_(std::move(controls)) {
  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kProgressDelayMs);
  connect(&progressDelay_, &QTimer::timeout, bar_, &QWidget::show);
}

BackgroundRun::~BackgroundRun() { Stop(); }

void BackgroundRun::Start(Work work, Ended ended) {
  if (running()) return;
  for (QWidget* control : controls_) control->setEnabled(false);
  bar_->setValue(0);
  progressDelay_.start();
  stopping_ = false;
  shownThousandths_ = -1;
  const unsigned run = ++run_;
  worker_ = QThread::create([this, run, work = std::move(work), ended = std::move(ended)] {
    std::exception_ptr error;
    try {
      work([this](std::uint64_t done, std::uint64_t total) {
        // The throw unwinds the work itself, so work that swallows unknown exceptions would run on
        // and keep Stop waiting.
        if (stopping_) throw RunStopped{};
        // Clamping keeps the bar within 0 to 1000: 1 of 3 gives 333, 5 of 4 gives 1000. A report
        // with an unchanged value posts nothing.
        const int thousandths = total == 0 ? 1000 : static_cast<int>(std::min(done, total) * 1000 / total);
        if (thousandths == shownThousandths_) return;
        shownThousandths_ = thousandths;
        mailbox_.Post([this, thousandths] { bar_->setValue(thousandths); });
      });
    } catch (...) {
      // An exception leaving the thread's function would end the program, so whatever was raised
      // travels to RunEnded as a pointer.
      error = std::current_exception();
    }
    mailbox_.Post([this, run, error, ended] { RunEnded(run, error, ended); });
  });
  worker_->start();
}

void BackgroundRun::Stop() {
  if (worker_ == nullptr) return;
  stopping_ = true;
  EndWorker();
}

void BackgroundRun::Finish() {
  if (worker_ == nullptr) return;
  EndWorker();
}

void BackgroundRun::EndWorker() {
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  progressDelay_.stop();
  bar_->hide();
  for (QWidget* control : controls_) control->setEnabled(true);
}

void BackgroundRun::RunEnded(unsigned run, const std::exception_ptr& error, const Ended& ended) {
  if (worker_ == nullptr || run != run_) return;  // stopped or waited for: the end is not reported
  // Ending the worker first makes running() false, so the callback may start the next run.
  EndWorker();
  if (ended) ended(error);
}

}  // namespace common
