// The album builder's one window: the album's title and source, the slideshow
// speed, the addresses the pages link to, "Luu ket qua" and "Ket thuc".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "album_fields.h"
#include "background_run.h"
#include "common/disk.h"
#include "run_progress.h"

class AlbumWindow : public QWidget {
 public:
  // Every file step of the window's runs goes through `disk`.
  explicit AlbumWindow(common::Disk& disk, QWidget* parent = nullptr);
  ~AlbumWindow() override;

  // "Luu ket qua": writes the album's pages on a worker thread with the
  // fields as they read at the click. "Ket thuc": packages the album there
  // and closes the window when that succeeded. While either runs, both
  // buttons are disabled, and a run longer than half a second shows the
  // progress bar, which says what it counts and how far ("Anh nho 812 /
  // 2000", "Trang 5 / 2002", "Dong goi 40 / 4004"); an error is shown when
  // the run ends, and the window stays open. A close asked for while a run
  // goes on (Esc, the close box) closes the window once the run has ended:
  // "Luu ket qua" stops after the thumbnail or page at hand, packaging
  // finishes (or, failing, puts everything back and shows why).
  void saveClicked();    // Button1Click
  void finishClicked();  // Button2Click
  bool running() const { return run_->running(); }
  // The slideshow speed in milliseconds; reads the speed box only when the
  // other speed is chosen, and may then raise the conversion error.
  std::int32_t SpeedChoice() const;

  QLabel* hintLabel;                   // Label7: fill in the boxes, or the defaults shown are taken
  QLabel* titleLabel;                  // Label4
  QLineEdit* titleEdit;                // Edit4
  QLabel* sourceLabel;                 // Label5
  QLineEdit* sourceEdit;               // Edit5
  QLabel* speedLabel;                  // Label3
  QRadioButton* fastRadio;             // RadioButton3: 1000 ms a slide
  QRadioButton* mediumRadio;           // RadioButton2: 2000 ms a slide (2222 in the page)
  QRadioButton* slowRadio;             // RadioButton1: 3000 ms a slide
  QRadioButton* otherSpeedRadio;       // RadioButton4: the speed typed into speedEdit
  QLineEdit* speedEdit;                // Edit7
  QLabel* homePageLabel;               // Label1
  QLineEdit* homePageEdit;             // Edit2: the copyright link of every page
  QLabel* albumPageLabel;              // Label2
  QLineEdit* albumPageEdit;            // Edit3: the home icon of the main pages
  QLabel* videoPageLabel;              // Label6
  QLineEdit* videoPageEdit;            // Edit6: the video icon of the main pages
  QLabel* secondaryLabel;              // Label12: heads the secondary site's addresses
  QLabel* secondaryAlbumPageLabel;     // Label10
  QLineEdit* secondaryAlbumPageEdit;   // Edit8: the home icon of the secondary pages; empty: none written
  QLabel* secondaryVideoPageLabel;     // Label11
  QLineEdit* secondaryVideoPageEdit;   // Edit9: the video icon of the secondary pages
  QLabel* formatsLabel;                // Label9: the picture formats taken
  QPushButton* saveButton;             // Button1: "Luu ket qua"
  QLineEdit* statusEdit;               // Edit1: the reminder after a run
  QLabel* contactLabel;                // Label8
  QPushButton* finishButton;           // Button2: "Ket thuc"
  QProgressBar* progressBar;           // ProgressBar1: the pages written or entries gathered

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  albumsmith::AlbumFields Fields() const;
  // Runs `work` on the worker thread; `succeeded` runs on the window's
  // thread when it ended without error and no close was asked for meanwhile.
  // `stopsOnClose`: a close asked for stops the work at its next report of
  // progress (else the work runs to its end).
  void StartRun(bool stopsOnClose, std::function<void(const albumsmith::CountedProgress&)> work,
                std::function<void()> succeeded);

  common::Disk& disk_;
  std::unique_ptr<common::BackgroundRun> run_;
  bool stopsOnClose_ = false;             // of the run going on
  std::atomic<bool> closeAsked_{false};   // during the run going on
  // The status as the run found it, shown again after a wait for another
  // run; read and written on the window's thread only.
  QString statusBeforeWait_;
};
