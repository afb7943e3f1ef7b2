// The window's side of a program's start: the folder dialog of
// --choose-folder and the run of the window itself.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QSettings>
#include <QWidget>

#include "common/real_disk.h"
#include "error_display.h"
#include "program_start.h"

namespace common {

QString FolderDialogCaption(const QString& program) {
  if (program == QLatin1String("albumsmith")) {
    return QStringLiteral("albumsmith: choose the album folder, the one that holds images and thumbs");
  }
  if (program == QLatin1String("mailsieve")) {
    return QStringLiteral("mailsieve: choose the folder that holds the text file");
  }
  if (program == QLatin1String("titlemend")) return QStringLiteral("titlemend: choose the folder of the pages (*.htm)");
  if (program == QLatin1String("fontdrop")) return QStringLiteral("fontdrop: choose the folder that holds VNARIAL.TTF");
  return QStringLiteral("%1: choose the folder to work on").arg(program);
}

QString AskForFolder(const QString& program) {
  QSettings settings(QStringLiteral("glimcast"), program);
  const QString lastKey = QStringLiteral("chooseFolder/last");
  QString start = settings.value(lastKey).toString();
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::currentPath();
  QFileDialog dialog(nullptr, FolderDialogCaption(program), start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString icon = QStringLiteral(":/icons/%1.svg").arg(program);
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
    if (request.command != nullptr) return RunCommand(program.name, request, disk);
  }

  GuardedApplication app(argc, argv);
  QCoreApplication::setApplicationName(program.name);
  QCoreApplication::setApplicationVersion(SuiteVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("org.glimcast.") + program.name);
  if (const QString icon = QStringLiteral(":/icons/%1.svg").arg(program.name); QFile::exists(icon)) {
    QApplication::setWindowIcon(QIcon(icon));
  }
  if (request.chooseFolder) {
    const QString folder = AskForFolder(program.name);
    if (folder.isEmpty()) return 0;
    if (!EnterFolder(program.name, folder)) return 1;
  }
  const std::unique_ptr<QWidget> window = program.makeWindow(disk);
  window->show();
  return app.exec();
}

}  // namespace common
