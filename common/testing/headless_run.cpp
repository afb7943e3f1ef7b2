#include "headless_run.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace common::testing {

ProgramOutput RunWithoutDisplay(const QString& program, const QStringList& arguments, const QString& folder) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  process.start(program, arguments);
  ProgramOutput output;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return output;
  }
  if (process.exitStatus() == QProcess::NormalExit) output.exitCode = process.exitCode();
  output.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  output.err = QString::fromLocal8Bit(process.readAllStandardError());
  return output;
}

}  // namespace common::testing
