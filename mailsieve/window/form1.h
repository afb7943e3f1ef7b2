// The collector's window: the typed file name, "OK" to run the collection,
// the result texts, "Finish" and "Cancel".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <exception>

#include "collector_run.h"
#include "window_mailbox.h"

class TForm1 : public QWidget {
 public:
  // Waiting for "OK"; Running from the click on; Done with the result shown;
  // Failed when a file step of the passes failed (no button shown then).
  enum class State { Waiting, Running, Done, Failed };

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // "OK": builds the input's name, tests it and starts the passes on a worker
  // thread; the result is shown when they end. The buttons are disabled
  // while they run, and a run longer than half a second shows ProgressBar1.
  void Button1Click();
  // "Finish" and "Cancel": close the window, which ends the program.
  void Button2Click();
  void Button3Click();

  State state() const { return state_; }

  QLabel* Label1;
  QLabel* Label2;  // not used
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;  // not used
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QProgressBar* ProgressBar1;  // the bytes read, in thousandths of the input

 protected:
  // The passes, on the worker thread; `progress` is told the bytes read.
  virtual std::uint64_t RunPasses(const mailsieve::ProgressSink& progress);
  const mailsieve::CollectorRun& run() const { return run_; }

 private:
  void SetButtonsEnabled(bool enabled);
  void ShowProgress(int thousandths);
  void RunEnded(std::uint64_t count, const std::exception_ptr& error);  // on the window's thread

  State state_ = State::Waiting;
  QThread* worker_ = nullptr;
  common::WindowMailbox mailbox_;  // the worker's hand-over to this window's thread
  QTimer progressDelay_;
  std::atomic<bool> closing_{false};  // the window goes while the passes run
  int shownThousandths_ = -1;         // worker thread only
  // Holds the input file open from its test until the program ends.
  mailsieve::CollectorRun run_;
};
