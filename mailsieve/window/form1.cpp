/*
 * Builds the window by hand and runs the collection on its own QThread. Button1Click checks the
 * name and opens the input on the window's thread, then starts a worker that calls RunPasses. The
 * worker does not touch widgets: it posts progress and the final result through mailbox_, and
 * ShowProgress and RunEnded apply them. worker_ is non-null only from the creation of the thread
 * until RunEnded deletes it, and the destructor relies on that to know whether it must stop a run.
 */
#include "form1.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "address_list.h"
#include "error_display.h"
#include "form_setup.h"
#include "names.h"
#include "tcvn3.h"

namespace {

// The instruction captions in TCVN3, as the ".VnArial" font shows them.
constexpr std::string_view kLabel1Text = "Text file Name:  ";
// Some escapes end their literal on purpose. A hex escape swallows all hex digits after it, so
// "\xb8" directly followed by "c" would become \xb8c, too large for a char.
constexpr std::string_view kLabel3Text =
    "Gi\xb6 s\xf6 c\xe3 m\xe9t file n\xb5o \xae\xe3 (*.doc, *.xls, v.v ...) ch\xf8"
    "a r\xb6i r\xb8"
    "c nhi\xd2u \xae\xde"
    "a ch\xd8 email... ";
constexpr std::string_view kLabel4Text =
    "Ph\xc7n m\xd2m s\xcf gom c\xb8"
    "c \xae\xde"
    "a ch\xd8 \xae\xe3 v\xb5o m\xe9t file danh s\xb8"
    "ch \xae\xd3 g\xf6i th\xad cho t\xcat c\xb6!";
constexpr std::string_view kLabel5Text =
    "M\xeb file g\xe8"
    "c n\xe3i tr\xaan, l\xadu l\xb9i d\xad\xedi d\xb9ng Plain Text (MS-DOS), \xae\xd3 v\xb5o folder c\xf1"
    "a ph\xc7n m\xd2m,";
constexpr std::string_view kLabel6Text =
    "Nh\xcbp t\xaan file  text v\xb5o h\xe9p Text file Name d\xad\xedi \xae\xa9y, nh\xb8y OK, ..., Cu\xe8i c\xefng nh\xb8y "
    "Finish!";
constexpr std::string_view kButton2Text = "Finish";

// A run that takes longer than this shows its progress.
constexpr int kProgressDelayMs = 500;

// Raised on the worker thread to stop the passes when the window goes.
struct RunAbandoned {};

// A label that sizes itself to its text, placed at its layout position.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& layout) {
  // The parent owns the label and deletes it along with itself.
  auto* label = new QLabel(text, parent);
  label->setGeometry(layout);
  common::SizeToText(label);
  return label;
}

QLabel* MakeCaptionLabel(QWidget* parent, std::string_view tcvn3, int pixelHeight, const QRect& layout) {
  QLabel* label = MakeLabel(parent, mailsieve::CaptionText(tcvn3), layout);
  label->setFont(mailsieve::CaptionFont(pixelHeight));
  return label;
}

QLabel* MakePlainLabel(QWidget* parent, const QString& text, int pixelHeight, const QRect& layout) {
  QLabel* label = MakeLabel(parent, text, layout);
  label->setFont(common::ClassicFont(pixelHeight));
  return label;
}

void SetAutoSizedText(QLabel* label, const std::string& text) {
  common::SetSizedText(label, QString::fromStdString(text));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Adresko - Version 1.0"));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(common::ClassicFont(13));

  // The two unused labels lie under the edit box.
  Label2 = MakeLabel(this, QStringLiteral("Label2"), QRect(608, 320, 41, 16));
  Label10 = MakeLabel(this, QStringLiteral("Label10"), QRect(608, 320, 48, 16));

  Label1 = MakeCaptionLabel(this, kLabel1Text, 30, QRect(392, 296, 218, 35));
  Label3 = MakeCaptionLabel(this, kLabel3Text, 32, QRect(48, 64, 1124, 38));
  Label4 = MakeCaptionLabel(this, kLabel4Text, 32, QRect(48, 112, 1118, 38));
  Label5 = MakeCaptionLabel(this, kLabel5Text, 30, QRect(48, 160, 1190, 35));
  Label6 = MakeCaptionLabel(this, kLabel6Text, 30, QRect(48, 208, 1172, 35));
  Label7 = MakePlainLabel(this, QString(), 32, QRect(392, 360, 9, 37));
  Label9 = MakePlainLabel(this, QStringLiteral("The collection was completed successfully!"), 32,
                          QRect(392, 424, 608, 37));
  Label9->hide();
  Label8 = MakePlainLabel(this, QString(), 32, QRect(39, 496, 9, 37));

  // Made after Label2 and Label10, so Qt stacks the edit box above them.
  Edit1 = new QLineEdit(this);
  Edit1->setFont(common::ClassicFont(32));
  Edit1->setGeometry(608, 288, 433, 45);

  // Overlaps Label9's rectangle from x 888 to 1000, which is harmless to the display because this
  // button is hidden before that label appears.
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setFont(common::ClassicFont(32));
  Button1->setGeometry(888, 424, 153, 41);

  Button2 = new QPushButton(mailsieve::CaptionText(kButton2Text), this);
  Button2->setFont(mailsieve::CaptionFont(30));
  Button2->setGeometry(896, 560, 153, 41);
  Button2->hide();

  Button3 = new QPushButton(QStringLiteral("Cancel"), this);
  Button3->setFont(common::ClassicFont(32));
  Button3->setGeometry(1072, 424, 113, 41);

  QWidget::setTabOrder(Edit1, Button1);
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button3);
  Edit1->setFocus();

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setGeometry(392, 424, 608, 37);
  // The range matches the thousandths worked out in the worker, so ShowProgress can set them
  // unscaled.
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kProgressDelayMs);
  // The bar becomes visible only if the timer runs out. RunEnded stops the timer, so a run shorter
  // than the delay never shows the bar.
  connect(&progressDelay_, &QTimer::timeout, ProgressBar1, &QWidget::show);

  common::ConnectClick(Button1, this, &TForm1::Button1Click);
  common::ConnectClick(Button2, this, &TForm1::Button2Click);
  common::ConnectClick(Button3, this, &TForm1::Button3Click);

  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 139},
                           .outerSize = {1305, 702},
                           .icon = QStringLiteral(":/icons/mailsieve.svg"),
                           .enterButton = Button1,
                           .escapeButton = Button3});
}

// The flag must be set before the wait. The next progress report then throws RunAbandoned, which
// unwinds the passes into the worker's catch block and lets the thread finish. The wait keeps run_
// and the other members alive for as long as the worker uses them.
TForm1::~TForm1() {
  if (worker_ == nullptr) return;
  closing_ = true;
  worker_->wait();
}

void TForm1::Button1Click() {
  Edit1->setFocus();
  Button1->hide();
  Button3->hide();
  state_ = State::Running;

  const std::string textFileName = mailsieve::TextFileName(Edit1->text().toStdString());
  if (textFileName.empty()) {
    close();
    return;
  }
  if (!run_.OpenInput(textFileName)) {
    common::ShowPlainMessage(QString::fromUtf8(mailsieve::kInputNotOpenedText.data(),
                                               static_cast<int>(mailsieve::kInputNotOpenedText.size())));
    close();
    return;
  }

  // Hiding alone does not stop a button from being triggered by click(); disabling does, so no
  // second run can start that way while worker_ is in use.
  SetButtonsEnabled(false);
  ProgressBar1->setValue(0);
  progressDelay_.start();
  worker_ = QThread::create([this] {
    std::uint64_t count = 0;
    std::exception_ptr error;
    try {
      count = RunPasses([this](std::uint64_t bytesRead) {
        // Throwing is how the callback breaks off the passes, so a closing window waits only until
        // the next report.
        if (closing_) throw RunAbandoned{};
        const std::uint64_t size = run_.InputSize();
        // With 500 of 2000 bytes read this gives 250. The minimum caps the result at 1000 if more
        // bytes are reported than the size, and an empty input counts as complete, which avoids
        // dividing by zero.
        const int thousandths = size == 0 ? 1000 : static_cast<int>(std::min<std::uint64_t>(bytesRead, size) * 1000 / size);
        // Posts only when the value changes: at size 2000, bytes 500 and 501 both give 250, so the
        // second is dropped. The initial -1 lets the first report through even when it is 0.
        if (thousandths == shownThousandths_) return;
        shownThousandths_ = thousandths;
        mailbox_.Post([this, thousandths] { ShowProgress(thousandths); });
      });
    } catch (...) {
      // An exception must not leave the thread function, so it is stored, RunAbandoned included,
      // and handed over as a pointer.
      error = std::current_exception();
    }
    // The last step of the worker, on success and failure alike. The values are copied into the
    // message because these locals vanish when the thread function returns.
    mailbox_.Post([this, count, error] { RunEnded(count, error); });
  });
  // Started only once worker_ is set, since RunEnded waits for and deletes the thread through that
  // pointer.
  worker_->start();
}

std::uint64_t TForm1::RunPasses(const mailsieve::ProgressSink& progress) { return run_.Collect(progress); }

void TForm1::SetButtonsEnabled(bool enabled) {
  for (QPushButton* button : {Button1, Button2, Button3}) button->setEnabled(enabled);
}

void TForm1::ShowProgress(int thousandths) { ProgressBar1->setValue(thousandths); }

void TForm1::RunEnded(std::uint64_t count, const std::exception_ptr& error) {
  // The message was posted from inside the thread, which may still be winding down; Qt does not
  // allow a running QThread to be deleted. Clearing the pointer afterwards tells the destructor
  // that nothing is left to wait for.
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  // Stopped before the bar is hidden, so no later timeout can bring it back.
  progressDelay_.stop();
  ProgressBar1->hide();
  // Needed for Finish, which was disabled with the others; OK and Cancel are enabled again too but
  // remain hidden.
  SetButtonsEnabled(true);
  if (error) {
    state_ = State::Failed;  // the error display shows why; no button comes back
    // Thrown again inside RunGuarded, here on the window's thread, so the failure is reported
    // there and not in the worker.
    common::RunGuarded([&error] { std::rethrow_exception(error); });
    return;
  }
  SetAutoSizedText(Label7, mailsieve::DestinationSummary(run_.ListFileName(), count));
  Label9->show();
  SetAutoSizedText(Label8, mailsieve::PasteHint(run_.ListFileName()));
  Button2->show();
  state_ = State::Done;
}

void TForm1::Button2Click() { close(); }

void TForm1::Button3Click() { close(); }
