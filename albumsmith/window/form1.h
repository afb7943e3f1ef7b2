// The album builder's one window: the album's title and source, the slideshow
// speed, the addresses the pages link to, "Luu ket qua" and "Ket thuc".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "album_fields.h"
#include "window_mailbox.h"

class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void FormCreate();
  // "Luu ket qua": writes the album's pages on a worker thread with the
  // fields as they read at the click. "Ket thuc": packages the album there
  // and closes the window when that succeeded. While either runs, both
  // buttons are disabled, a run longer than half a second shows
  // ProgressBar1, and the window can't be closed; an error is shown when the
  // run ends, and the window stays open.
  void Button1Click();
  void Button2Click();
  bool running() const { return worker_ != nullptr; }
  // The slideshow speed in milliseconds; reads Edit7 only when RadioButton4's
  // case applies, and may then raise the conversion error.
  std::int32_t SpeedChoice() const;

  QLabel* Label7;
  QLabel* Label4;
  QLineEdit* Edit4;
  QLabel* Label5;
  QLineEdit* Edit5;
  QLabel* Label3;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton4;
  QLineEdit* Edit7;
  QLabel* Label1;
  QLineEdit* Edit2;
  QLabel* Label2;
  QLineEdit* Edit3;
  QLabel* Label6;
  QLineEdit* Edit6;
  QLabel* Label12;
  QLabel* Label10;
  QLineEdit* Edit8;
  QLabel* Label11;
  QLineEdit* Edit9;
  QLabel* Label9;
  QPushButton* Button1;
  QLineEdit* Edit1;
  QLabel* Label8;
  QPushButton* Button2;
  QProgressBar* ProgressBar1;  // the pages written or entries gathered, in thousandths

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  albumsmith::AlbumFields Fields() const;
  // Runs `work` on the worker thread; `work` is given the progress to report
  // to. `succeeded` runs on the window's thread when it ended without error.
  void StartRun(std::function<void(const std::function<void(std::size_t, std::size_t)>&)> work,
                std::function<void()> succeeded);
  void RunEnded(const std::exception_ptr& error, const std::function<void()>& succeeded);
  void ShowProgress(int thousandths);

  QThread* worker_ = nullptr;

  common::WindowMailbox mailbox_;  // the worker's hand-over to this window's thread
  QTimer progressDelay_;
  int shownThousandths_ = -1;  // worker thread only
};
