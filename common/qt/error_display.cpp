#include "error_display.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <exception>
#include <string_view>

#include <stdlib.h>

#include "common/io_error.h"
#include "program_start.h"

namespace common {

namespace {

// The program file the person started, as the command program that started
// this one told it (see TakeStartedProgram).
std::string& StartedProgram() {
  static std::string started;
  return started;
}

}  // namespace

void TakeStartedProgram() {
  if (const char* started = std::getenv(kStartedProgramVariable); started != nullptr && *started != '\0') {
    StartedProgram() = started;
  }
  // Nothing this program starts is started by the person through it.
  ::unsetenv(kStartedProgramVariable);
}

QString ProgramTitleQt() {
  if (!StartedProgram().empty()) return QString::fromStdString(ProgramTitle(StartedProgram()));
  // Started without the command program: the window's program stands for
  // the program whose window it is ("mailsieve-window" for mailsieve).
  std::string self = QCoreApplication::applicationFilePath().toStdString();
  constexpr std::string_view kWindowEnd = "-window";
  if (self.ends_with(kWindowEnd)) self.resize(self.size() - kWindowEnd.size());
  return QString::fromStdString(ProgramTitle(self));
}

namespace {

// Room in a title bar besides the caption: the window's icon and its buttons.
constexpr int kTitleBarExtra = 160;

// Makes the box wide enough for the window system to show its caption whole:
// a box sizes itself to its text alone, which may be shorter than the caption.
void WidenForCaption(QMessageBox& box) {
  // Relies on QMessageBox laying itself out in a grid; with another layout the box simply keeps
  // its own width.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  titleFont.setBold(true);
  const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
  // QMessageBox fixes its own size from its layout, so the width is forced from inside: an empty
  // spacer of no height in a new row across all columns. A caption 100 pixels wide asks for 260.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

void ShowErrorBox(const std::string& message, const std::string& advice) {
  QMessageBox box(QMessageBox::Critical, ProgramTitleQt(), QString::fromUtf8(WithFullStop(message)),
                  QMessageBox::NoButton, QApplication::activeWindow());
  if (!advice.empty()) box.setInformativeText(QString::fromUtf8(advice));
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  WidenForCaption(box);
  box.exec();
}

void ShowPlainMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ProgramTitleQt(), text, QMessageBox::NoButton, nullptr);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  WidenForCaption(box);
  // The size must be settled before the move, as the centring uses it: on a screen 1920 wide at 0,
  // a box 300 wide starts at 959 - 149 = 810.
  box.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    box.move(screen->geometry().center() - box.rect().center());
  }
  box.exec();
}

void ShowRaisedError(const std::exception& error) {
  if (const auto* io = dynamic_cast<const IoError*>(&error)) {
    ShowErrorBox(io->what(), IoErrorAdvice(*io, QDir::currentPath().toStdString(), AdviceFor::kWindow));
    return;
  }
  ShowErrorBox(error.what());
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowRaisedError(error);
  }
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowRaisedError(error);
  }
  // Reached only after an error was shown; the event then counts as not handled.
  return false;
}

}  // namespace common
