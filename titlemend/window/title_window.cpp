/*
 * Lays out the window and passes the page fixing to run_, a BackgroundRun that drives the progress
 * bar and the button. agreeClicked gives it two callbacks: one calls the virtual RunPages and
 * stores the count, the other takes the error, if there was one, to RunEnded. Closing and
 * destroying the window both stop the run first.
 */
#include "title_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <memory>

#include "error_display.h"
#include "form_setup.h"

TitleWindow::TitleWindow(common::Disk& disk, QWidget* parent) : QWidget(parent), disk_(disk) {
  setWindowTitle(QStringLiteral("Titlemend"));
  setFont(common::ClassicFont(13));

  common::ControlFactory make(this);
  const QFont font = common::ClassicFont(20);
  instructionLabel = make.Label(
      {.place = {88, 56, 695, 25},
       .caption = QStringLiteral("Neu web page chua co tieu de thi them vao, neu co thi chinh cho khop voi ten file"),
       .font = font});
  agreeButton = make.Button({.place = {352, 112, 129, 25}, .caption = QStringLiteral("Dong y"), .font = font});
  countLabel = make.Label({.place = {88, 168, 136, 25}, .caption = QStringLiteral("So files da xu ly"), .font = font});
  countEdit = make.Edit({.place = {240, 168, 89, 33}, .font = font});
  endLabel = make.ClickableLabel({.place = {384, 168, 72, 25}, .caption = QStringLiteral("Ket thuc"), .font = font});
  endLabel->setAlignment(Qt::AlignCenter);

  // Under the count, as wide as the instruction; shown only during a long run.
  progressBar = make.ProgressBar({.place = {88, 224, 695, 25}});
  // Takes progressBar and agreeButton, so both must exist by now; running() dereferences run_ and
  // is usable only from here on.
  run_ = std::make_unique<common::BackgroundRun>(progressBar, std::vector<QWidget*>{agreeButton});

  setTabOrder(agreeButton, countEdit);
  agreeButton->setFocus();

  common::ConnectClick(agreeButton, this, &TitleWindow::agreeClicked);
  connect(endLabel, &common::ClickLabel::clicked, this, [this] { common::RunGuarded([this] { endClicked(); }); });

  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 146},
                           .outerSize = {870, 640},
                           .icon = QStringLiteral(":/icons/titlemend.svg"),
                           .enterButton = agreeButton});
}

// The callbacks of a run use this window and disk_, so the run is stopped while the members are
// still whole.
TitleWindow::~TitleWindow() { run_->Stop(); }

void TitleWindow::agreeClicked() {
  // Written by the run, read once it has ended.
  auto count = std::make_shared<titlemend::PageCount>(0);
  // agreeClicked returns while the run goes on, so both callbacks share ownership of count; a
  // reference to a local would dangle.
  run_->Start(
      [this, count](const common::BackgroundRun::Progress& progress) {
        *count = RunPages([&progress](std::size_t done, std::size_t listed) { progress(done, listed); });
      },
      [this, count](const std::exception_ptr& error) { RunEnded(*count, error); });
}

titlemend::PageCount TitleWindow::RunPages(const titlemend::PageProgress& progress) {
  return titlemend::FixAllPages(disk_, progress);
}

void TitleWindow::RunEnded(titlemend::PageCount count, const std::exception_ptr& error) {
  // After a failure count is still 0, as the assignment never took place; returning early leaves
  // the earlier text, such as 7, in countEdit.
  if (error) {
    common::RunGuarded([&error] { std::rethrow_exception(error); });
    return;
  }
  countEdit->setText(QString::number(count));
}

void TitleWindow::closeEvent(QCloseEvent* event) {
  // Also reached when no run was started, since an idle window closes this way too.
  run_->Stop();
  QWidget::closeEvent(event);
}

void TitleWindow::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is masked out, while Esc with Shift, Ctrl or Alt goes on to QWidget.
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TitleWindow::endClicked() { close(); }
