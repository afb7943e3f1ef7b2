#include "collector_window.h"

#include <QFont>
#include <QPalette>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "collector_run.h"
#include "error_display.h"
#include "form_controls.h"
#include "form_setup.h"
#include "names.h"
#include "tcvn3.h"

namespace {

// The instruction captions in TCVN3, as the ".VnArial" font shows them.
constexpr std::string_view kFileNameText = "Text file Name:  ";
// The literal is broken up after some escapes because a hex escape takes in every hex digit that
// follows it. Joined up, "\xf8" and the letter "a" would be read as the single escape \xf8a, which
// does not fit in a char. Keep the breaks wherever an escape is followed by 0-9 or a-f.
constexpr std::string_view kAboutText =
    "Gi\xb6 s\xf6 c\xe3 m\xe9t file n\xb5o \xae\xe3 (*.doc, *.xls, v.v ...) ch\xf8"
    "a r\xb6i r\xb8"
    "c nhi\xd2u \xae\xde"
    "a ch\xd8 email... ";
constexpr std::string_view kPromiseText =
    "Ph\xc7n m\xd2m s\xcf gom c\xb8"
    "c \xae\xde"
    "a ch\xd8 \xae\xe3 v\xb5o m\xe9t file danh s\xb8"
    "ch \xae\xd3 g\xf6i th\xad cho t\xcat c\xb6!";
constexpr std::string_view kPrepareText =
    "M\xeb file g\xe8"
    "c n\xe3i tr\xaan, l\xadu l\xb9i d\xad\xedi d\xb9ng Plain Text (MS-DOS), \xae\xd3 v\xb5o folder c\xf1"
    "a ph\xc7n m\xd2m,";
constexpr std::string_view kStepsText =
    "Nh\xcbp t\xaan file  text v\xb5o h\xe9p Text file Name d\xad\xedi \xae\xa9y, nh\xb8y OK, ..., Cu\xe8i c\xefng nh\xb8y "
    "Finish!";
constexpr std::string_view kFinishText = "Finish";

}  // namespace

CollectorWindow::CollectorWindow(common::Disk& disk, QWidget* parent) : QWidget(parent), run_(disk) {
  setWindowTitle(QStringLiteral("Adresko - Version 1.0"));
  // Only the Window role changes: it takes over the palette's Button colour, so the background
  // matches the button face.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(common::ClassicFont(13));

  // Qt stacks later siblings above earlier ones, so the order in which the controls are made
  // decides which one is on top where their rectangles overlap.
  common::ControlFactory make(this);
  // The instructions in TCVN3; their labels size themselves to their text.
  const auto instruction = [&](std::string_view tcvn3, int pixelHeight, const QRect& place) {
    return make.SizedLabel(
        {.place = place, .caption = mailsieve::CaptionText(tcvn3), .font = mailsieve::CaptionFont(pixelHeight)});
  };
  const QFont big = common::ClassicFont(32);

  fileNameLabel = instruction(kFileNameText, 30, {392, 296, 218, 35});
  aboutLabel = instruction(kAboutText, 32, {48, 64, 1124, 38});
  promiseLabel = instruction(kPromiseText, 32, {48, 112, 1118, 38});
  prepareLabel = instruction(kPrepareText, 30, {48, 160, 1190, 35});
  stepsLabel = instruction(kStepsText, 30, {48, 208, 1172, 35});
  // Starts without a caption, hence the width of 9; RunEnded fills it in and sizes it to the text.
  summaryLabel = make.SizedLabel({.place = {392, 360, 9, 37}, .font = big});
  doneLabel = make.SizedLabel(
      {.place = {392, 424, 608, 37}, .caption = QStringLiteral("The collection was completed successfully!"), .font = big});
  // In the layout this label spans x 392 to 1000 and the OK button begins at 888 on the same row.
  // They do not show together, because the click hides the button before RunEnded shows the label.
  doneLabel->hide();
  pasteHintLabel = make.SizedLabel({.place = {39, 496, 9, 37}, .font = big});

  fileNameEdit = make.Edit({.place = {608, 288, 433, 45}, .font = big});
  okButton = make.Button({.place = {888, 424, 153, 41}, .caption = QStringLiteral("OK"), .font = big});
  finishButton = make.Button({.place = {896, 560, 153, 41},
                              .caption = mailsieve::CaptionText(kFinishText),
                              .font = mailsieve::CaptionFont(30)});
  finishButton->hide();
  cancelButton = make.Button({.place = {1072, 424, 113, 41}, .caption = QStringLiteral("Cancel"), .font = big});

  QWidget::setTabOrder(fileNameEdit, okButton);
  QWidget::setTabOrder(okButton, finishButton);
  QWidget::setTabOrder(finishButton, cancelButton);
  fileNameEdit->setFocus();

  // Over the "completed" line, which shows only after the run.
  progressBar = make.ProgressBar({.place = {392, 424, 608, 37}});
  // Takes pointers to the bar and to the three buttons, so it has to be made after all of them.
  passes_ = std::make_unique<common::BackgroundRun>(progressBar,
                                                    std::vector<QWidget*>{okButton, finishButton, cancelButton});

  common::ConnectClick(okButton, this, &CollectorWindow::okClicked);
  common::ConnectClick(finishButton, this, &CollectorWindow::finishClicked);
  common::ConnectClick(cancelButton, this, &CollectorWindow::cancelClicked);

  // Enter stands for OK and Escape for Cancel; both buttons must exist by now, since their
  // pointers are passed on.
  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 139},
                           .outerSize = {1305, 702},
                           .icon = QStringLiteral(":/icons/mailsieve.svg"),
                           .enterButton = okButton,
                           .escapeButton = cancelButton});
}

// The window goes while the run goes on (the program ends): it stops at
// its next block, and the list file is left as it was.
CollectorWindow::~CollectorWindow() { passes_->Stop(); }

// Focus goes to the edit box first: hiding a button that holds the focus would make Qt move it to
// some other widget. The early exits below close the window with state_ still at Running.
void CollectorWindow::okClicked() {
  fileNameEdit->setFocus();
  okButton->hide();
  cancelButton->hide();
  state_ = State::Running;

  // "list" becomes "LIST.TXT". Empty input gives an empty name, while a single space counts as a
  // name and gives " .TXT".
  const std::string textFileName = mailsieve::TextFileName(fileNameEdit->text().toStdString());
  if (textFileName.empty()) {
    close();
    return;
  }
  // The file is opened here, before any worker starts, so a wrong name ends in a plain message and
  // never reaches RunEnded.
  if (!run_.OpenInput(textFileName)) {
    common::ShowPlainMessage(QString::fromUtf8(mailsieve::kInputNotOpenedText.data(),
                                               static_cast<int>(mailsieve::kInputNotOpenedText.size())));
    close();
    return;
  }

  // Written by the run, read once it has ended.
  auto count = std::make_shared<std::uint64_t>(0);
  // Both functions share ownership of the count, so it outlives this method's local variables. The
  // inner callback may hold `progress` by reference because RunPasses uses it only during the
  // call. If RunPasses throws, the assignment is skipped and the count stays 0.
  passes_->Start(
      [this, count](const common::BackgroundRun::Progress& progress) {
        *count = RunPasses([this, &progress](std::uint64_t bytesRead) { progress(bytesRead, run_.InputSize()); });
      },
      [this, count](const std::exception_ptr& error) { RunEnded(*count, error); });
}

// Virtual, so a derived class can put other passes in place of the real ones and keep the rest of
// the click handling.
std::uint64_t CollectorWindow::RunPasses(const mailsieve::ProgressSink& progress) { return run_.Collect(progress); }

// A null `error` means success. Otherwise the stored exception is thrown again inside RunGuarded,
// and the early return keeps the result labels and Finish out of sight; `count` is not used then.
void CollectorWindow::RunEnded(std::uint64_t count, const std::exception_ptr& error) {
  if (error) {
    state_ = State::Failed;  // the error display shows why; no button comes back
    common::RunGuarded([&error] { std::rethrow_exception(error); });
    return;
  }
  common::SetSizedText(summaryLabel, QString::fromStdString(mailsieve::DestinationSummary(run_.ListFileName(), count)));
  doneLabel->show();
  common::SetSizedText(pasteHintLabel, QString::fromStdString(mailsieve::PasteHint(run_.ListFileName())));
  finishButton->show();
  state_ = State::Done;
}

void CollectorWindow::finishClicked() { close(); }

// Of use only before a run, as okClicked hides the button.
void CollectorWindow::cancelClicked() { close(); }
