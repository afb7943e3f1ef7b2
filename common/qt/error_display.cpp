#include "error_display.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <exception>

#include "common/io_error.h"

namespace common {

QString ProgramTitleQt() {
  return QString::fromStdString(ProgramTitle(QCoreApplication::applicationFilePath().toStdString()));
}

QFont ClassicFont(int pixelHeight) {
  QFont font;
  // Fallbacks by the names of installed faces: a list is not matched through
  // the desktop's substitutions, so Arial's metric twins are named too.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

void ShowErrorBox(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, ProgramTitleQt(), QString::fromUtf8(WithFullStop(message)),
                  QMessageBox::NoButton, QApplication::activeWindow());
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

void ShowPlainMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ProgramTitleQt(), text, QMessageBox::NoButton, nullptr);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    box.move(screen->geometry().center() - box.rect().center());
  }
  box.exec();
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  }
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  }
  return false;
}

}  // namespace common
