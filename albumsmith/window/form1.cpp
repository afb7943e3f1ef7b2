/*
 * Builds the album window directly from Qt controls and runs the album's two jobs on a worker
 * thread it manages itself. A click copies the controls' values and passes StartRun a job and a
 * success step. The job reports through mailbox_, which carries status, progress and the end of
 * the run back to the window. RunEnded then joins the thread, restores the buttons, and shows the
 * error or takes the success step. worker_ is null between runs, and the destructor relies on
 * that.
 */
#include "form1.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPalette>
#include <QShortcut>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "album_run.h"
#include "error_display.h"
#include "form_setup.h"
#include "packaging.h"
#include "qt_thumbnail_maker.h"

namespace {

// The captions take the first 248 pixels and the fields start where they end; 248 + 521 = 769, the
// client width.
constexpr int kFieldLeft = 248;
constexpr int kFieldWidth = 521;
constexpr int kFieldHeight = 28;
constexpr int kLabelWidth = 248;
constexpr int kLabelHeight = 20;

// "MS Sans Serif", or where it is missing a face of about its widths, so
// that the captions keep to their places; a height in pixels at 96 pixels
// per inch (8 point: 11, 12 point: 16).
QFont WindowFont(int pixelHeight) {
  QFont font(QStringLiteral("MS Sans Serif"));
  // Qt tries the families in this order and takes the first it finds.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial Narrow"),
                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial")});
  // A pixel size rather than a point size, so that the text height goes with the fixed pixel
  // geometry of the controls.
  font.setPixelSize(pixelHeight);
  return font;
}

// Every control's own font: MS Sans Serif, 12 point, navy.
void StyleControl(QWidget* control) {
  // Sets the font on the control itself, so it doesn't inherit the form's smaller one.
  const QFont font = WindowFont(16);
  control->setFont(font);
  QPalette palette = control->palette();
  // Three roles, because kinds of control differ in the one they draw text with: labels use
  // WindowText, line edits Text, push buttons ButtonText.
  palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
  palette.setColor(QPalette::Text, QColor(0, 0, 128));
  palette.setColor(QPalette::ButtonText, QColor(0, 0, 128));
  control->setPalette(palette);
}

std::string Utf8(const QLineEdit* edit) { return edit->text().toStdString(); }

// The note after a run on the pictures that got no thumbnail: their names,
// the first kNamesShown of them.
QString NoThumbnailNote(const std::vector<std::string>& names) {
  constexpr std::size_t kNamesShown = 20;
  QString note = QStringLiteral("Khong lam duoc anh nho (thumbs) cho cac anh sau:");
  for (std::size_t k = 0; k < names.size() && k < kNamesShown; ++k) {
    note += QStringLiteral("\n") + QString::fromStdString(names[k]);
  }
  // Guards an unsigned subtraction as well: with 5 names, 5 - 20 would wrap to a huge count. With
  // 21 names the line reads "... va 1 anh nua".
  if (names.size() > kNamesShown) note += QStringLiteral("\n... va %1 anh nua").arg(names.size() - kNamesShown);
  return note;
}

// A run that takes longer than this shows its progress.
constexpr int kProgressDelayMs = 500;

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Fix the Pictaura"));
  // A fixed dialog frame with system menu, minimize, maximize and help.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint |
                 Qt::WindowCloseButtonHint);
  setLayoutDirection(Qt::LeftToRight);
  setFont(WindowFont(11));

  // Each control gets the window as its parent, which places it and deletes it with the window.
  // fromLatin1 reads one byte as one character, so the captions passed in must not be UTF-8 beyond
  // ASCII.
  const auto label = [this](int left, int top, int width, const char* text) {
    auto* control = new QLabel(QString::fromLatin1(text), this);
    control->setGeometry(left, top, width, kLabelHeight);
    StyleControl(control);
    return control;
  };
  const auto edit = [this](int left, int top, int width, int height, const QString& text) {
    auto* control = new QLineEdit(text, this);
    control->setGeometry(left, top, width, height);
    StyleControl(control);
    return control;
  };
  const auto field = [&](int top, const QString& text) { return edit(kFieldLeft, top, kFieldWidth, kFieldHeight, text); };
  const auto radio = [this](int top, int width, const char* text) {
    auto* control = new QRadioButton(QString::fromLatin1(text), this);
    control->setGeometry(kFieldLeft, top, width, 17);
    StyleControl(control);
    return control;
  };
  const auto button = [this](int top, int height, const char* text) {
    auto* control = new QPushButton(QString::fromLatin1(text), this);
    control->setGeometry(640, top, 121, height);
    StyleControl(control);
    return control;
  };
  const albumsmith::AlbumFields defaults = albumsmith::DefaultFields();
  const auto text = [](const std::string& utf8) { return QString::fromStdString(utf8); };

  Label7 = label(0, 0, 769,
                 "Ban phai dien vao cac khung soan thao, neu khong chuong trinh se ngam dinh nhu dang hien ra!");
  Label7->setAutoFillBackground(true);
  {
    QPalette palette = Label7->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    Label7->setPalette(palette);
  }
  Label4 = label(0, 32, kLabelWidth, "Tieu de cua Album = ");
  Edit4 = field(24, text(defaults.title));
  Label5 = label(0, 56, kLabelWidth, "Nguon (Tac gia) =  ");
  Edit5 = field(56, text(defaults.source));
  Label3 = label(0, 88, kLabelWidth, "Chon toc do cho sliide show ");
  RadioButton3 = radio(88, 313, "Toc do nhanh: 1000 (ms/slide)");
  RadioButton2 = radio(112, 321, "Toc do trung binh: 2000 (ms/slide)");
  RadioButton1 = radio(136, 289, "Toc do cham: 3000 (ms/slide)");
  RadioButton4 = radio(160, 345, "Toc do khac  (nhap so phan ngan giay) =  ");
  // Radio buttons with the same parent exclude one another in Qt, so checking this one is enough
  // and later clicks keep exactly one on.
  RadioButton2->setChecked(true);
  // Made after RadioButton4 and so stacked above it: that button reaches to 248 + 345 = 593, past
  // this box's left edge at 560.
  Edit7 = edit(560, 152, 209, 28, QString());
  Edit7->setLayoutDirection(Qt::RightToLeft);
  Label1 = label(0, 192, kLabelWidth, "Dia chi trang chu cua ban ");
  Edit2 = field(184, text(defaults.homePage));
  Label2 = label(0, 224, kLabelWidth, "Dia chi trang Album anh cua ban");
  Edit3 = field(216, text(defaults.albumPage));
  Label6 = label(0, 256, kLabelWidth, "Dia chi trang Album video cua ban");
  Edit6 = field(248, text(defaults.videoPage));
  Label12 = label(0, 288, 769, "Dia chi trang phu su dung Album (neu co)");
  Label10 = label(0, 320, kLabelWidth, "Dia chi trang Album anh cua ban");
  Edit8 = field(320, text(defaults.secondaryAlbumPage));
  Label11 = label(0, 352, kLabelWidth, "Dia chi trang Album video cua ban");
  Edit9 = field(352, text(defaults.secondaryVideoPage));
  Label9 = label(0, 384, 640, "Chuong trinh ho tro cac zang file  JPG, GIF, BMP va PNG: ");
  Button1 = button(384, 33, "Luu ket qua");
  Edit1 = edit(0, 416, 769, 28, QString());
  Label8 = label(0, 448, 640, "Lien lac: Kelvaro, 0912 345 678, email: kelvaro@example.com");
  Button2 = button(448, 25, "Ket thuc");

  // Tab order 0 to 14.
  QWidget* const order[] = {Button1, Edit1, Button2, Edit4, Edit5, RadioButton1, RadioButton2, RadioButton3,
                            Edit2,   Edit3, Edit6,   RadioButton4, Edit7, Edit8, Edit9};
  // Stops one short of the end, since each step also reads the next entry.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  common::ConnectClick(Button1, this, &TForm1::Button1Click);
  common::ConnectClick(Button2, this, &TForm1::Button2Click);

  // Over the contact line while a run goes on.
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setGeometry(0, 448, 632, 25);
  // The bar counts in thousandths, the unit StartRun's progress function works out.
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->setTextVisible(false);
  StyleControl(ProgressBar1);
  // Hidden explicitly, or it would appear together with the window.
  ProgressBar1->hide();
  // Fires once for each start. The bar is shown only if the run is still going when the timer runs
  // out, as RunEnded stops it.
  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kProgressDelayMs);
  connect(&progressDelay_, &QTimer::timeout, ProgressBar1, &QWidget::show);

  // Esc closes the window as its close box does; Enter stays with the fields.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  common::SetUpForm(this, {.designDpi = 96,
                           .position = {193, 113},
                           .clientSize = {769, 481},
                           .icon = QStringLiteral(":/icons/albumsmith.svg")});
  setWindowState(Qt::WindowMaximized);
  // Comes last because it uses Edit7, which must exist by then.
  FormCreate();
}

void TForm1::FormCreate() { Edit7->setFocus(); }

// RadioButton4 is not passed: its speed is meant when the other three are off.
std::int32_t TForm1::SpeedChoice() const {
  return albumsmith::ChooseSpeed(RadioButton3->isChecked(), RadioButton2->isChecked(), RadioButton1->isChecked(),
                                 Utf8(Edit7));
}

albumsmith::AlbumFields TForm1::Fields() const {
  albumsmith::AlbumFields fields;
  fields.homePage = Utf8(Edit2);
  fields.albumPage = Utf8(Edit3);
  fields.title = Utf8(Edit4);
  fields.source = Utf8(Edit5);
  fields.videoPage = Utf8(Edit6);
  fields.secondaryAlbumPage = Utf8(Edit8);
  fields.secondaryVideoPage = Utf8(Edit9);
  return fields;
}

TForm1::~TForm1() {
  // The window goes with a run in progress (the program ends): the run is
  // finished first, so that no page or entry is left half done.
  if (worker_ == nullptr) return;
  // Destroying a QThread that still runs ends the program with a fatal error, so the wait must
  // come before the delete.
  worker_->wait();
  delete worker_;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run in progress is not cut off: pages and entries are never left half
  // done. The window can be closed once it has ended.
  if (running()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::Button1Click() {
  // The fields as they read now; the speed is still chosen only when the
  // slideshow's speed line is due, and may fail then.
  const albumsmith::AlbumFields fields = Fields();
  // Taken on the window's thread, so the worker uses these values and not the live controls.
  const bool fast = RadioButton3->isChecked(), medium = RadioButton2->isChecked(), slow = RadioButton1->isChecked();
  const std::string typedSpeed = Utf8(Edit7);
  // One maker for all runs; being static, it stays valid for as long as a worker holds its
  // address.
  static const albumsmith::QtThumbnailMaker thumbnailMaker;
  // Written by the run, read when it has ended well.
  auto withoutThumbnail = std::make_shared<std::vector<std::string>>();
  StartRun(
      [this, fields, fast, medium, slow, typedSpeed, withoutThumbnail](const albumsmith::Progress& progress) {
        *withoutThumbnail =
            albumsmith::RunAlbum(
                fields, [&] { return albumsmith::ChooseSpeed(fast, medium, slow, typedSpeed); },
                [this](const std::string& status) {
                  // Called on the worker thread, so setting the text is left to a function posted
                  // to the window. It owns its copy of the text.
                  mailbox_.Post([this, text = QString::fromStdString(status)] { Edit1->setText(text); });
                },
                common::SystemDisk(), &thumbnailMaker, progress)
                .withoutThumbnail;
      },
      [withoutThumbnail] {
        // Reading the list here needs no lock: RunEnded has waited for the thread before it calls
        // this.
        if (!withoutThumbnail->empty()) common::ShowPlainMessage(NoThumbnailNote(*withoutThumbnail));
      });
}

// Only the secondary address matters to packaging. The window closes after success alone; on an
// error it stays open.
void TForm1::Button2Click() {
  const std::string secondaryAlbumPage = Utf8(Edit8);
  StartRun(
      [secondaryAlbumPage](const albumsmith::Progress& progress) {
        albumsmith::PackageAlbum(secondaryAlbumPage, common::SystemDisk(), progress);
      },
      [this] { close(); });
}

void TForm1::StartRun(std::function<void(const std::function<void(std::size_t, std::size_t)>&)> work,
                      std::function<void()> succeeded) {
  // A request during a run is dropped, not queued, which keeps worker_ to one thread at a time.
  if (running()) return;
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  ProgressBar1->setValue(0);
  // Progress lies between 0 and 1000, so -1 makes the first report count as new, even a 0. It is
  // set before the thread starts; after that only the worker uses it.
  shownThousandths_ = -1;
  progressDelay_.start();
  // create() makes the thread without starting it, so worker_ is set before any of the run's
  // posted functions can need it.
  worker_ = QThread::create([this, work = std::move(work), succeeded = std::move(succeeded)] {
    std::exception_ptr error;
    try {
      work([this](std::size_t done, std::size_t total) {
        // A share rounded down: 37 of 240 gives 37000 / 240 = 154. An empty job counts as
        // complete, which also avoids dividing by zero, and done is capped at total so the result
        // can't pass 1000.
        const int thousandths = total == 0 ? 1000 : static_cast<int>(std::min(done, total) * 1000 / total);
        // Posts only when the thousandth changes. In a job of 5000 steps, steps 5 to 9 all give 1,
        // so one message serves the five.
        if (thousandths == shownThousandths_) return;
        shownThousandths_ = thousandths;
        mailbox_.Post([this, thousandths] { ShowProgress(thousandths); });
      });
    } catch (...) {
      // An exception leaving the thread's function would end the program, so it is stored and
      // carried to RunEnded.
      error = std::current_exception();
    }
    // Posted after success and failure alike; without it the buttons would stay disabled and
    // worker_ set.
    mailbox_.Post([this, error, succeeded] { RunEnded(error, succeeded); });
  });
  worker_->start();
}

void TForm1::ShowProgress(int thousandths) { ProgressBar1->setValue(thousandths); }

void TForm1::RunEnded(const std::exception_ptr& error, const std::function<void()>& succeeded) {
  // The worker posted this call from its last statement and may not have returned yet, so it is
  // waited for before the delete.
  worker_->wait();
  delete worker_;
  // Cleared before the success step, because Button2Click's step closes the window and the
  // destructor would otherwise wait on a deleted thread.
  worker_ = nullptr;
  // Stopped before the bar is hidden, or a run shorter than the delay would have its bar appear
  // after it had ended.
  progressDelay_.stop();
  ProgressBar1->hide();
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  // The controls are already restored here, so the window can be used again whether the run failed
  // or not. An error returns early and skips the success step.
  if (error) {
    common::RunGuarded([&error] { std::rethrow_exception(error); });
    return;
  }
  if (succeeded) succeeded();
}
