// The title fixer's one window: an instruction, the "Dong y" button, the count
// of pages processed and the "Ket thuc" label that ends the program.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <exception>

#include "title_run.h"
#include "window_mailbox.h"

// A label that reports a click (a press and release of the left button on it).
class TClickLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // "Dong y": fixes every page on a worker thread and shows the count when
  // it ends. The button is disabled meanwhile, and a run longer than half a
  // second shows ProgressBar1.
  void Button1Click();
  void Label3Click();  // "Ket thuc": closes the window

  bool running() const { return worker_ != nullptr; }

  QLabel* Label1;
  QPushButton* Button1;
  QLabel* Label2;
  QLineEdit* Edit1;
  TClickLabel* Label3;
  QProgressBar* ProgressBar1;  // pages done of the pages listed

 protected:
  // The run, on the worker thread.
  virtual titlemend::PageCount RunPages(const titlemend::PageProgress& progress);

  // Closing the window in any way (Esc, "Ket thuc", the close box) while a
  // run goes on stops it after the page at hand: the pages done stay
  // rewritten, the others untouched.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void StopRun();
  // Waits for the worker that has ended or been told to stop, and gives the
  // window back its idle state.
  void EndWorker();
  void RunEnded(titlemend::PageCount count, const std::exception_ptr& error);  // on the window's thread

  QThread* worker_ = nullptr;

  common::WindowMailbox mailbox_;  // the worker's hand-over to this window's thread
  QTimer progressDelay_;
  std::atomic<bool> stopping_{false};
  int shownPermille_ = -1;  // worker thread only
};
