// The title fixer's one window: an instruction, the "Dong y" button, the count
// of pages processed and the "Ket thuc" label that ends the program.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <exception>
#include <memory>

#include "background_run.h"
#include "common/disk.h"
#include "form_controls.h"
#include "title_run.h"

class TitleWindow : public QWidget {
 public:
  // Every page is read and written through `disk`.
  explicit TitleWindow(common::Disk& disk, QWidget* parent = nullptr);
  ~TitleWindow() override;

  // "Dong y": fixes every page on a worker thread and shows the count when
  // it ends. The button is disabled meanwhile, and a run longer than half a
  // second shows the progress bar.
  void agreeClicked();  // Button1Click
  void endClicked();    // Label3Click: "Ket thuc" closes the window

  bool running() const { return run_->running(); }

  QLabel* instructionLabel;    // Label1
  QPushButton* agreeButton;    // Button1: "Dong y"
  QLabel* countLabel;          // Label2: "So files da xu ly"
  QLineEdit* countEdit;        // Edit1: the pages processed, after a run
  common::ClickLabel* endLabel;  // Label3: "Ket thuc", a label that is clicked
  QProgressBar* progressBar;   // ProgressBar1: pages done of the pages listed

 protected:
  // The run, on the worker thread.
  virtual titlemend::PageCount RunPages(const titlemend::PageProgress& progress);

  // Closing the window in any way (Esc, "Ket thuc", the close box) while a
  // run goes on stops it after the page at hand: the pages done stay
  // rewritten, the others untouched.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void RunEnded(titlemend::PageCount count, const std::exception_ptr& error);  // on the window's thread

  common::Disk& disk_;
  std::unique_ptr<common::BackgroundRun> run_;
};
