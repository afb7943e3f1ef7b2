#include "album_window.h"

#include <algorithm>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPalette>
#include <QShortcut>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "album_run.h"
#include "error_display.h"
#include "folder_hold.h"
#include "form_controls.h"
#include "form_setup.h"
#include "packaging.h"
#include "picture_thumbnail_maker.h"

namespace {

// The layout's columns: the captions on the left, the fields beside them.
constexpr int kFieldLeft = 248;
// 248 + 521 = 769, the client width given to SetUpForm, so the fields end at the window's right
// edge.
constexpr int kFieldWidth = 521;
constexpr int kFieldHeight = 28;
constexpr int kLabelWidth = 248;
constexpr int kLabelHeight = 20;
constexpr int kRadioHeight = 17;
constexpr int kButtonLeft = 640;
constexpr int kButtonWidth = 121;

// toStdString gives UTF-8 whatever the system's locale; an empty box gives an empty string.
std::string Utf8(const QLineEdit* edit) { return edit->text().toStdString(); }

// The note after a run on the pictures that got no thumbnail: their names,
// the first kNamesShown of them.
QString NoThumbnailNote(const std::vector<std::string>& names, const std::vector<std::string>& tooBig) {
  constexpr std::size_t kNamesShown = 20;
  QString note = QStringLiteral("Khong lam duoc anh nho (thumbs) cho cac anh sau:");
  for (std::size_t k = 0; k < names.size() && k < kNamesShown; ++k) {
    note += QStringLiteral("\n") + QString::fromStdString(names[k]);
    // A picture too big to decode is told from one that can't be read.
    if (std::find(tooBig.begin(), tooBig.end(), names[k]) != tooBig.end()) note += QStringLiteral(" (qua lon)");
  }
  if (names.size() > kNamesShown) note += QStringLiteral("\n... va %1 anh nua").arg(names.size() - kNamesShown);
  return note;
}

// What the progress bar says: what it counts, how many of how many.
QString ProgressText(albumsmith::Counted what, std::size_t done, std::size_t total) {
  const QString counts = QStringLiteral(" %1 / %2").arg(done).arg(total);
  switch (what) {
    case albumsmith::Counted::Thumbnails: return QStringLiteral("Anh nho") + counts;
    case albumsmith::Counted::Pages: return QStringLiteral("Trang") + counts;
    case albumsmith::Counted::Entries: return QStringLiteral("Dong goi") + counts;
  }
  return counts.trimmed();
}

// Added to what the bar says when the window closes once the run is done.
const QString kClosingNote = QStringLiteral(", roi dong cua so");

// Raised at a report of progress to stop "Luu ket qua" for a close asked for.
struct RunCut {};

bool IsRunCut(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RunCut&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The disk is kept by reference and used by the runs on the worker thread, so it must outlive the
// window.
AlbumWindow::AlbumWindow(common::Disk& disk, QWidget* parent) : QWidget(parent), disk_(disk) {
  setWindowTitle(QStringLiteral("Fix the Pictaura"));
  // A fixed dialog frame with system menu, minimize, maximize and help.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint |
                 Qt::WindowCloseButtonHint);
  setLayoutDirection(Qt::LeftToRight);
  // The form's font is 8 point; every control's own is 12 point (16 pixels
  // at 96 pixels per inch), navy.
  setFont(common::ClassicFont(11, common::FontWidth::Narrow));
  common::ControlFactory make(this, {.font = common::ClassicFont(16, common::FontWidth::Narrow),
                                     .textColor = QColor(0, 0, 128)});
  const auto caption = [&](int top, int width, const QString& text) {
    return make.Label({.place = {0, top, width, kLabelHeight}, .caption = text});
  };
  // The field values are UTF-8 strings, as Fields() reads them back, and are converted here for
  // the control.
  const auto field = [&](int top, const std::string& utf8) {
    return make.Edit({.place = {kFieldLeft, top, kFieldWidth, kFieldHeight}, .caption = QString::fromStdString(utf8)});
  };
  const auto radio = [&](int top, int width, const QString& text) {
    return make.Radio({.place = {kFieldLeft, top, width, kRadioHeight}, .caption = text});
  };
  const auto button = [&](int top, int height, const QString& text) {
    return make.Button({.place = {kButtonLeft, top, kButtonWidth, height}, .caption = text});
  };
  const albumsmith::AlbumFields defaults = albumsmith::DefaultFields();

  hintLabel = caption(0, 769,
                      QStringLiteral("Ban phai dien vao cac khung soan thao, neu khong chuong trinh se ngam dinh nhu "
                                     "dang hien ra!"));
  // A label leaves its background unpainted by default. With this on, it fills itself with its
  // palette's Window colour, which the block below sets to the button colour.
  hintLabel->setAutoFillBackground(true);
  {
    QPalette palette = hintLabel->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    hintLabel->setPalette(palette);
  }
  titleLabel = caption(32, kLabelWidth, QStringLiteral("Tieu de cua Album = "));
  titleEdit = field(24, defaults.title);
  sourceLabel = caption(56, kLabelWidth, QStringLiteral("Nguon (Tac gia) =  "));
  sourceEdit = field(56, defaults.source);
  speedLabel = caption(88, kLabelWidth, QStringLiteral("Chon toc do cho sliide show "));
  fastRadio = radio(88, 313, QStringLiteral("Toc do nhanh: 1000 (ms/slide)"));
  mediumRadio = radio(112, 321, QStringLiteral("Toc do trung binh: 2000 (ms/slide)"));
  slowRadio = radio(136, 289, QStringLiteral("Toc do cham: 3000 (ms/slide)"));
  otherSpeedRadio = radio(160, 345, QStringLiteral("Toc do khac  (nhap so phan ngan giay) =  "));
  mediumRadio->setChecked(true);
  // 560 + 209 = 769, so this box ends in line with the fields; the right-to-left layout sets its
  // text against that edge.
  speedEdit = make.Edit({.place = {560, 152, 209, 28}});
  speedEdit->setLayoutDirection(Qt::RightToLeft);
  homePageLabel = caption(192, kLabelWidth, QStringLiteral("Dia chi trang chu cua ban "));
  homePageEdit = field(184, defaults.homePage);
  albumPageLabel = caption(224, kLabelWidth, QStringLiteral("Dia chi trang Album anh cua ban"));
  albumPageEdit = field(216, defaults.albumPage);
  videoPageLabel = caption(256, kLabelWidth, QStringLiteral("Dia chi trang Album video cua ban"));
  videoPageEdit = field(248, defaults.videoPage);
  secondaryLabel = caption(288, 769, QStringLiteral("Dia chi trang phu su dung Album (neu co)"));
  secondaryAlbumPageLabel = caption(320, kLabelWidth, QStringLiteral("Dia chi trang Album anh cua ban"));
  secondaryAlbumPageEdit = field(320, defaults.secondaryAlbumPage);
  secondaryVideoPageLabel = caption(352, kLabelWidth, QStringLiteral("Dia chi trang Album video cua ban"));
  secondaryVideoPageEdit = field(352, defaults.secondaryVideoPage);
  formatsLabel = caption(384, 640, QStringLiteral("Chuong trinh ho tro cac zang file  JPG, GIF, BMP va PNG: "));
  saveButton = button(384, 33, QStringLiteral("Luu ket qua"));
  statusEdit = make.Edit({.place = {0, 416, 769, 28}});
  contactLabel = caption(448, 640, QStringLiteral("Lien lac: Kelvaro, 0912 345 678, email: kelvaro@example.com"));
  finishButton = button(448, 25, QStringLiteral("Ket thuc"));

  // The layout's tab order, 0 to 14.
  QWidget* const order[] = {saveButton,    statusEdit,    finishButton,  titleEdit,       sourceEdit,
                            slowRadio,     mediumRadio,   fastRadio,     homePageEdit,    albumPageEdit,
                            videoPageEdit, otherSpeedRadio, speedEdit,   secondaryAlbumPageEdit, secondaryVideoPageEdit};
  // Each call links one neighbour to the next, so 15 controls take 14 calls. The chain differs
  // from the order of creation, which Qt would follow otherwise; a new control needs its place in
  // the array.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  common::ConnectClick(saveButton, this, &AlbumWindow::saveClicked);
  common::ConnectClick(finishButton, this, &AlbumWindow::finishClicked);

  // Over the contact line while a run goes on.
  progressBar = make.ProgressBar({.place = {0, 448, 632, 25}});
  // Needs the bar and both buttons to exist already. running(), and through it closeEvent, reads
  // run_ without a null check, so this must be set before the window can be closed.
  run_ = std::make_unique<common::BackgroundRun>(progressBar, std::vector<QWidget*>{saveButton, finishButton});

  // Esc closes the window as its close box does; Enter stays with the fields.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // close() goes through closeEvent, so Esc is refused during a run too.
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  common::SetUpForm(this, {.designDpi = 96,
                           .position = {193, 113},
                           .clientSize = {769, 481},
                           .icon = QStringLiteral(":/icons/albumsmith.svg")});
  setWindowState(Qt::WindowMaximized);
  // The tab order starts at the save button, so the speed box has to be given the focus
  // explicitly.
  speedEdit->setFocus();  // FormCreate
}

// Passes three of the four radio buttons: the other speed is chosen when all three are off. It
// reads the controls directly, so it belongs on the window's thread.
std::int32_t AlbumWindow::SpeedChoice() const {
  return albumsmith::ChooseSpeed(fastRadio->isChecked(), mediumRadio->isChecked(), slowRadio->isChecked(),
                                 Utf8(speedEdit));
}

albumsmith::AlbumFields AlbumWindow::Fields() const {
  albumsmith::AlbumFields fields;
  fields.homePage = Utf8(homePageEdit);
  fields.albumPage = Utf8(albumPageEdit);
  fields.title = Utf8(titleEdit);
  fields.source = Utf8(sourceEdit);
  fields.videoPage = Utf8(videoPageEdit);
  fields.secondaryAlbumPage = Utf8(secondaryAlbumPageEdit);
  fields.secondaryVideoPage = Utf8(secondaryVideoPageEdit);
  return fields;
}

// The run's functions hold this window and use run_ and disk_. Waiting in the body matters because
// the members and the child controls are destroyed only after it.
AlbumWindow::~AlbumWindow() {
  // The window goes with a run in progress (the program ends): the run is
  // finished first, so that no page or entry is left half done.
  run_->Finish();
}

void AlbumWindow::closeEvent(QCloseEvent* event) {
  // A run in progress is not cut off in the middle: pages and entries are
  // never left half done. The window closes once it has ended.
  if (running()) {
    event->ignore();
    closeAsked_ = true;
    if (stopsOnClose_) {
      progressBar->setFormat(QStringLiteral("Dang dung lai..."));
    } else if (!progressBar->format().endsWith(kClosingNote)) {
      progressBar->setFormat(progressBar->format() + kClosingNote);
    }
    progressBar->show();
    return;
  }
  QWidget::closeEvent(event);
}

void AlbumWindow::saveClicked() {
  // The fields as they read now; the speed is still chosen only when the
  // slideshow's speed line is due, and may fail then.
  const albumsmith::AlbumFields fields = Fields();
  const bool fast = fastRadio->isChecked(), medium = mediumRadio->isChecked(), slow = slowRadio->isChecked();
  const std::string typedSpeed = Utf8(speedEdit);
  static const albumsmith::PictureThumbnailMaker thumbnailMaker;
  // Written by the run, read when it has ended well.
  auto withoutThumbnail = std::make_shared<albumsmith::AlbumRunResult>();
  StartRun(
      true,
      [this, fields, fast, medium, slow, typedSpeed, withoutThumbnail](const albumsmith::CountedProgress& progress) {
        *withoutThumbnail =
            albumsmith::RunAlbum(
                fields, [&] { return albumsmith::ChooseSpeed(fast, medium, slow, typedSpeed); },
                [this](const std::string& status) {
                  run_->Post([this, text = QString::fromStdString(status)] { statusEdit->setText(text); });
                },
                disk_, &thumbnailMaker, progress);
      },
      [withoutThumbnail] {
        if (!withoutThumbnail->withoutThumbnail.empty()) {
          common::ShowPlainMessage(NoThumbnailNote(withoutThumbnail->withoutThumbnail, withoutThumbnail->tooBig));
        }
      });
}

void AlbumWindow::finishClicked() {
  const std::string secondaryAlbumPage = Utf8(secondaryAlbumPageEdit);
  StartRun(
      false,
      [this, secondaryAlbumPage](const albumsmith::CountedProgress& progress) {
        albumsmith::PackageAlbum(secondaryAlbumPage, disk_, [&progress](std::size_t done, std::size_t total) {
          progress(albumsmith::Counted::Entries, done, total);
        });
      },
      [this] { close(); });
}

void AlbumWindow::StartRun(bool stopsOnClose, std::function<void(const albumsmith::CountedProgress&)> work,
                           std::function<void()> succeeded) {
  if (running()) return;
  stopsOnClose_ = stopsOnClose;
  closeAsked_ = false;
  statusBeforeWait_ = statusEdit->text();
  progressBar->setFormat(QString());
  progressBar->setTextVisible(true);
  run_->Start(
      [this, stopsOnClose, work = std::move(work)](const common::BackgroundRun::Progress& progress) {
        // One run at a time in the folder: while another (this program
        // started again, or its command line) works there, the status field
        // says so, and closing the window gives the wait up.
        bool waited = false;
        const albumsmith::FolderHold hold(
            disk_,
            [this, &waited] {
              waited = true;
              run_->Post([this] { statusEdit->setText(QString::fromUtf8(albumsmith::kWaitingForOtherRun)); });
            },
            [this, &progress] {
              progress(0, 0);
              // A close asked for while waiting gives the wait up: nothing
              // was done yet.
              if (closeAsked_) throw RunCut{};
            });
        if (waited) run_->Post([this] { statusEdit->setText(statusBeforeWait_); });
        // What the bar says last, so that it is told again only when it changes.
        struct Shown {
          albumsmith::Counted what;
          int thousandths;
        };
        std::optional<Shown> shown;
        work([&](albumsmith::Counted what, std::size_t done, std::size_t total) {
          progress(done, total);
          if (stopsOnClose && closeAsked_) throw RunCut{};
          if (total == 0) return;
          const int thousandths = static_cast<int>(std::min(done, total) * 1000 / total);
          if (shown && shown->what == what && shown->thousandths == thousandths && done != total) return;
          shown = Shown{what, thousandths};
          QString text = ProgressText(what, done, total);
          if (closeAsked_) text += kClosingNote;
          run_->Post([this, text] {
            if (!(stopsOnClose_ && closeAsked_)) progressBar->setFormat(text);
          });
        });
      },
      [this, succeeded = std::move(succeeded)](const std::exception_ptr& error) {
        const bool closing = closeAsked_;
        closeAsked_ = false;
        if (error && !IsRunCut(error)) common::RunGuarded([&error] { std::rethrow_exception(error); });
        if (closing) {
          close();
        } else if (!error && succeeded) {
          succeeded();
        }
      });
}
