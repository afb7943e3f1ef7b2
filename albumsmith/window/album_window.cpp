#include "album_window.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPalette>
#include <QShortcut>
#include <memory>
#include <string>
#include <utility>

#include "album_run.h"
#include "error_display.h"
#include "folder_hold.h"
#include "form_controls.h"
#include "form_setup.h"
#include "packaging.h"
#include "qt_thumbnail_maker.h"

namespace {

// The layout's columns: the captions on the left, the fields beside them.
constexpr int kFieldLeft = 248;
constexpr int kFieldWidth = 521;
constexpr int kFieldHeight = 28;
constexpr int kLabelWidth = 248;
constexpr int kLabelHeight = 20;
constexpr int kRadioHeight = 17;
constexpr int kButtonLeft = 640;
constexpr int kButtonWidth = 121;

std::string Utf8(const QLineEdit* edit) { return edit->text().toStdString(); }

// The note after a run on the pictures that got no thumbnail: their names,
// the first kNamesShown of them.
QString NoThumbnailNote(const std::vector<std::string>& names) {
  constexpr std::size_t kNamesShown = 20;
  QString note = QStringLiteral("Khong lam duoc anh nho (thumbs) cho cac anh sau:");
  for (std::size_t k = 0; k < names.size() && k < kNamesShown; ++k) {
    note += QStringLiteral("\n") + QString::fromStdString(names[k]);
  }
  if (names.size() > kNamesShown) note += QStringLiteral("\n... va %1 anh nua").arg(names.size() - kNamesShown);
  return note;
}

}  // namespace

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
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  common::ConnectClick(saveButton, this, &AlbumWindow::saveClicked);
  common::ConnectClick(finishButton, this, &AlbumWindow::finishClicked);

  // Over the contact line while a run goes on.
  progressBar = make.ProgressBar({.place = {0, 448, 632, 25}});
  run_ = std::make_unique<common::BackgroundRun>(progressBar, std::vector<QWidget*>{saveButton, finishButton});

  // Esc closes the window as its close box does; Enter stays with the fields.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  common::SetUpForm(this, {.designDpi = 96,
                           .position = {193, 113},
                           .clientSize = {769, 481},
                           .icon = QStringLiteral(":/icons/albumsmith.svg")});
  setWindowState(Qt::WindowMaximized);
  speedEdit->setFocus();  // FormCreate
}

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

AlbumWindow::~AlbumWindow() {
  // The window goes with a run in progress (the program ends): the run is
  // finished first, so that no page or entry is left half done.
  run_->Finish();
}

void AlbumWindow::closeEvent(QCloseEvent* event) {
  // A run in progress is not cut off: pages and entries are never left half
  // done. The window can be closed once it has ended.
  if (running()) {
    event->ignore();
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
  static const albumsmith::QtThumbnailMaker thumbnailMaker;
  // Written by the run, read when it has ended well.
  auto withoutThumbnail = std::make_shared<std::vector<std::string>>();
  StartRun(
      [this, fields, fast, medium, slow, typedSpeed, withoutThumbnail](const albumsmith::Progress& progress) {
        *withoutThumbnail =
            albumsmith::RunAlbum(
                fields, [&] { return albumsmith::ChooseSpeed(fast, medium, slow, typedSpeed); },
                [this](const std::string& status) {
                  run_->Post([this, text = QString::fromStdString(status)] { statusEdit->setText(text); });
                },
                disk_, &thumbnailMaker, progress)
                .withoutThumbnail;
      },
      [withoutThumbnail] {
        if (!withoutThumbnail->empty()) common::ShowPlainMessage(NoThumbnailNote(*withoutThumbnail));
      });
}

void AlbumWindow::finishClicked() {
  const std::string secondaryAlbumPage = Utf8(secondaryAlbumPageEdit);
  StartRun(
      [this, secondaryAlbumPage](const albumsmith::Progress& progress) {
        albumsmith::PackageAlbum(secondaryAlbumPage, disk_, progress);
      },
      [this] { close(); });
}

void AlbumWindow::StartRun(std::function<void(const albumsmith::Progress&)> work, std::function<void()> succeeded) {
  run_->Start(
      [this, work = std::move(work), status = statusEdit->text()](const common::BackgroundRun::Progress& progress) {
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
            [&progress] { progress(0, 0); });
        if (waited) run_->Post([this, status] { statusEdit->setText(status); });
        work([&progress](std::size_t done, std::size_t total) { progress(done, total); });
      },
      [succeeded = std::move(succeeded)](const std::exception_ptr& error) {
        if (error) {
          common::RunGuarded([&error] { std::rethrow_exception(error); });
          return;
        }
        if (succeeded) succeeded();
      });
}
