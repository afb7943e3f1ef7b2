// The collector's window: the typed file name, "OK" to run the collection,
// the result texts, "Finish" and "Cancel".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>

#include "background_run.h"
#include "collector_run.h"
#include "common/disk.h"

class CollectorWindow : public QWidget {
 public:
  // Waiting for "OK"; Running from the click on; Done with the result shown;
  // Failed when a file step of the run failed (no button shown then).
  enum class State { Waiting, Running, Done, Failed };

  // Every file step of the collection goes through `disk`.
  explicit CollectorWindow(common::Disk& disk, QWidget* parent = nullptr);
  ~CollectorWindow() override;

  // "OK": builds the input's name, tests it and starts the run on a worker
  // thread; the result is shown when they end. The buttons are disabled
  // while they run, and a run longer than half a second shows the progress
  // bar.
  void okClicked();  // Button1Click
  // "Finish" and "Cancel": close the window, which ends the program.
  void finishClicked();  // Button2Click
  void cancelClicked();  // Button3Click

  State state() const { return state_; }

  QLabel* fileNameLabel;      // Label1: "Text file Name:"
  QLabel* aboutLabel;         // Label3: a file holds addresses scattered about
  QLabel* promiseLabel;       // Label4: the program gathers them into a list
  QLabel* prepareLabel;       // Label5: save that file as plain text here
  QLabel* stepsLabel;         // Label6: type its name below, OK, then Finish
  QLabel* summaryLabel;       // Label7: the list file's name and its count, after the run
  QLabel* doneLabel;          // Label9: shown after the run
  QLabel* pasteHintLabel;     // Label8: what to do with the list, after the run
  QLineEdit* fileNameEdit;    // Edit1
  QPushButton* okButton;      // Button1
  QPushButton* finishButton;  // Button2: shown after the run
  QPushButton* cancelButton;  // Button3
  QProgressBar* progressBar;  // ProgressBar1: the bytes read, in thousandths of the input

 protected:
  // The run, on the worker thread; `progress` is told the bytes read.
  virtual std::uint64_t RunPasses(const mailsieve::ProgressSink& progress);
  const mailsieve::CollectorRun& run() const { return run_; }

 private:
  void RunEnded(std::uint64_t count, const std::exception_ptr& error);  // on the window's thread

  State state_ = State::Waiting;
  // Holds the input file open from its test until the program ends.
  mailsieve::CollectorRun run_;
  std::unique_ptr<common::BackgroundRun> passes_;
};
