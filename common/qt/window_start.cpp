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
#include <string>
#include <vector>

#include "common/real_disk.h"
#include "error_display.h"
#include "window_start.h"

namespace common {

QString AskForFolder(const ProgramStart& program) {
  const QString name = QString::fromStdString(program.name);
  QSettings settings(QStringLiteral("glimcast"), name);
  const QString lastKey = QStringLiteral("chooseFolder/last");
  QString start = settings.value(lastKey).toString();
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::currentPath();
  const QString caption = program.folderDialogCaption.empty()
                              ? QStringLiteral("%1: choose the folder to work on").arg(name)
                              : QString::fromStdString(program.folderDialogCaption);
  QFileDialog dialog(nullptr, caption, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString icon = QStringLiteral(":/icons/%1.svg").arg(name);
  if (QFile::exists(icon)) dialog.setWindowIcon(QIcon(icon));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  const QString folder = dialog.selectedFiles().constFirst();
  settings.setValue(lastKey, folder);
  return folder;
}

int RunProgram(int argc, char** argv, const ProgramStart& program) {
  TakeStartedProgram();
  RealDisk disk;
  // The command line is read as the command program read it, before the
  // application object may change argv, and with no display at all.
  const StartRequest request = ReadCommandLine(program, std::vector<std::string>(argv, argv + argc));
  if (request.exitCode) return *request.exitCode;
  if (request.command != nullptr) {
    // The command program runs its commands itself and starts this one
    // without any: a command here was given to the wrong program.
    std::fprintf(stderr, "%s-window: the command --%s is run by %s; run \"%s --%s\" instead.\n", program.name.c_str(),
                 request.command->option.c_str(), program.name.c_str(), program.name.c_str(),
                 request.command->option.c_str());
    return 1;
  }

  GuardedApplication app(argc, argv);
  const QString name = QString::fromStdString(program.name);
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(QString::fromStdString(SuiteVersion()));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.glimcast.") + name);
  if (const QString icon = QStringLiteral(":/icons/%1.svg").arg(name); QFile::exists(icon)) {
    QApplication::setWindowIcon(QIcon(icon));
  }
  if (request.chooseFolder) {
    const QString folder = AskForFolder(program);
    if (folder.isEmpty()) return 0;
    if (!EnterFolder(program.name, QFile::encodeName(folder).toStdString())) return 1;
  }
  const std::unique_ptr<QWidget> window = program.makeWindow(disk);
  window->show();
  return app.exec();
}

}  // namespace common
