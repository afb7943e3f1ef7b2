// The window's side of a program's start: the folder dialog of
// --choose-folder and the run of the window itself.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QSettings>
#include <QWidget>
#include <cstdio>

#include "common/real_disk.h"
#include "error_display.h"
#include "window_start.h"

namespace common {

QString AskForFolder(const ProgramStart& program) {
  QSettings settings(QStringLiteral("glimcast"), program.name);
  const QString lastKey = QStringLiteral("chooseFolder/last");
  QString start = settings.value(lastKey).toString();
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::currentPath();
  const QString caption = program.folderDialogCaption.isEmpty()
                              ? QStringLiteral("%1: choose the folder to work on").arg(program.name)
                              : program.folderDialogCaption;
  QFileDialog dialog(nullptr, caption, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString icon = QStringLiteral(":/icons/%1.svg").arg(program.name);
  if (QFile::exists(icon)) dialog.setWindowIcon(QIcon(icon));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  const QString folder = dialog.selectedFiles().constFirst();
  settings.setValue(lastKey, folder);
  return folder;
}

int RunProgram(int argc, char** argv, const ProgramStart& program) {
  TakeStartedProgram();
  StartRequest request;
  RealDisk disk;
  // Taken before the application object may change argv, and byte for byte.
  const QStringList arguments = ArgumentsAsGiven(argc, argv);
  {
    // The command line is read, and a command run, with no display at all.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(program.name);
    QCoreApplication::setApplicationVersion(SuiteVersion());
    request = ReadCommandLine(program, arguments);
    if (request.exitCode) return *request.exitCode;
    if (request.command != nullptr) {
      // The command program runs its commands itself and starts this one
      // without any: a command here was given to the wrong program.
      std::fprintf(stderr, "%s-window: the command --%s is run by %s; run \"%s --%s\" instead.\n",
                   qPrintable(program.name), qPrintable(request.command->option), qPrintable(program.name),
                   qPrintable(program.name), qPrintable(request.command->option));
      return 1;
    }
  }

  GuardedApplication app(argc, argv);
  QCoreApplication::setApplicationName(program.name);
  QCoreApplication::setApplicationVersion(SuiteVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("org.glimcast.") + program.name);
  if (const QString icon = QStringLiteral(":/icons/%1.svg").arg(program.name); QFile::exists(icon)) {
    QApplication::setWindowIcon(QIcon(icon));
  }
  if (request.chooseFolder) {
    const QString folder = AskForFolder(program);
    if (folder.isEmpty()) return 0;
    if (!EnterFolder(program.name, folder)) return 1;
  }
  const std::unique_ptr<QWidget> window = program.makeWindow(disk);
  window->show();
  return app.exec();
}

}  // namespace common
