/*
 * Builds the window in code and fixes the pages on a worker thread, so that the event loop stays
 * free meanwhile. Button1Click starts the thread, whose function touches no widget itself: it
 * posts progress values and then the outcome through mailbox_, and RunEnded shows the count or the
 * error. A non-null worker_ marks a run in progress, and EndWorker joins the thread and clears it.
 * Closing or destroying the window sets stopping_, which the next progress call turns into an
 * exception that unwinds the run.
 */
#include "form1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <algorithm>
#include <QMouseEvent>

#include "error_display.h"
#include "form_setup.h"

namespace {

// A run that takes longer than this shows its progress.
constexpr int kProgressDelayMs = 500;

// Raised on the worker thread, between pages, to stop the run when the window goes.
struct RunStopped {};

}  // namespace

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Qt sends the release to the label that was pressed even if the pointer has left it, so letting
  // go outside the label emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Titlemend"));
  setFont(common::ClassicFont(13));

  Label1 = new QLabel(
      QStringLiteral("Neu web page chua co tieu de thi them vao, neu co thi chinh cho khop voi ten file"), this);
  Label1->setGeometry(88, 56, 695, 25);
  Button1 = new QPushButton(QStringLiteral("Dong y"), this);
  Button1->setGeometry(352, 112, 129, 25);
  Label2 = new QLabel(QStringLiteral("So files da xu ly"), this);
  Label2->setGeometry(88, 168, 136, 25);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(240, 168, 89, 33);
  Label3 = new TClickLabel(QStringLiteral("Ket thuc"), this);
  Label3->setGeometry(384, 168, 72, 25);
  Label3->setAlignment(Qt::AlignCenter);
  for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Label3)}) {
    control->setFont(common::ClassicFont(20));
  }

  // Under the count, as wide as the instruction; shown only during a long run.
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setGeometry(88, 224, 695, 25);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  progressDelay_.setSingleShot(true);
  progressDelay_.setInterval(kProgressDelayMs);
  connect(&progressDelay_, &QTimer::timeout, ProgressBar1, &QWidget::show);

  setTabOrder(Button1, Edit1);
  Button1->setFocus();

  common::ConnectClick(Button1, this, &TForm1::Button1Click);
  connect(Label3, &TClickLabel::clicked, this, [this] { common::RunGuarded([this] { Label3Click(); }); });

  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 146},
                           .outerSize = {870, 640},
                           .icon = QStringLiteral(":/icons/titlemend.svg"),
                           .enterButton = Button1});
}

// The worker's lambdas hold this, so the thread is joined before the members they use are
// destroyed.
TForm1::~TForm1() { StopRun(); }

void TForm1::Button1Click() {
  // A second start would overwrite worker_ and lose the running thread.
  if (worker_ != nullptr) return;
  Button1->setEnabled(false);
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->setValue(0);
  progressDelay_.start();
  // Still true after an earlier StopRun; it has to be cleared before the thread starts, or the new
  // run would end at its first progress call.
  stopping_ = false;
  shownPermille_ = -1;
  worker_ = QThread::create([this] {
    titlemend::PageCount count = 0;
    std::exception_ptr error;
    try {
      count = RunPages([this](std::size_t done, std::size_t listed) {
        if (stopping_) throw RunStopped{};
        // One page of three gives 1 * 1000 / 3 = 333; an empty list counts as finished, and min
        // caps the value at 1000.
        const int permille = listed == 0 ? 1000 : static_cast<int>(std::min(done, listed) * 1000 / listed);
        // With 5000 pages, five in a row share one permille, and only the first of them posts an
        // update.
        if (permille == shownPermille_) return;
        shownPermille_ = permille;
        mailbox_.Post([this, permille] { ProgressBar1->setValue(permille); });
      });
    } catch (...) {
      // No exception may leave the thread's function, so it travels to RunEnded as a value;
      // RunStopped lands here too.
      error = std::current_exception();
    }
    mailbox_.Post([this, count, error] { RunEnded(count, error); });
  });
  worker_->start();
}

titlemend::PageCount TForm1::RunPages(const titlemend::PageProgress& progress) {
  return titlemend::FixAllPages(common::SystemDisk(), progress);
}

void TForm1::StopRun() {
  if (worker_ == nullptr) return;
  // Set before the wait in EndWorker, which would otherwise last until the whole run is over.
  stopping_ = true;
  EndWorker();
}

void TForm1::EndWorker() {
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  progressDelay_.stop();
  ProgressBar1->hide();
  Button1->setEnabled(true);
}

void TForm1::RunEnded(titlemend::PageCount count, const std::exception_ptr& error) {
  if (worker_ == nullptr) return;  // stopped as the window closed
  EndWorker();
  if (error) {
    // Thrown again on the window's thread, inside the same guard that Label3Click runs under;
    // Edit1 keeps its earlier text.
    common::RunGuarded([&error] { std::rethrow_exception(error); });
    return;
  }
  Edit1->setText(QString::number(count));
}

void TForm1::closeEvent(QCloseEvent* event) {
  StopRun();
  QWidget::closeEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::Label3Click() { close(); }
