/*
 * Starts a program without the display variables and collects its exit code and both outputs. One
 * way goes through QProcess, with a time limit and the output decoded as local text; the other
 * forks and executes by hand, so that arguments and output stay plain bytes and root's rights can
 * be dropped in between.
 */
#include "headless_run.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "test_support.h"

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
  // Also false when the program could not be started. After kill() the second wait collects the
  // ended process; the result keeps exit code -1 and empty texts.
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

namespace {

std::string TakeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  unlink(path.c_str());
  return all.str();
}

}  // namespace

ProgramBytes RunWithBytes(const std::string& program, const std::vector<std::string>& arguments,
                          const RunOptions& options) {
  ProgramBytes output;
  // Files instead of pipes: the parent reads only after the child has ended, and a full pipe would
  // block the child forever.
  std::string outPath = "/tmp/suite-run-out-XXXXXX";
  std::string errPath = "/tmp/suite-run-err-XXXXXX";
  const int outFd = mkstemp(outPath.data());
  const int errFd = mkstemp(errPath.data());
  if (outFd < 0 || errFd < 0) return output;
  // "nobody" writes its output into them, and looks into the working folder.
  fchmod(outFd, 0666);
  fchmod(errFd, 0666);
  if (options.withoutRoot && geteuid() == 0) chmod(".", 0777);
  // Built before the fork, and pointing into the caller's strings, which stay alive through execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    int out = outFd;
    if (!options.outputFile.empty()) out = ::open(options.outputFile.c_str(), O_WRONLY);
    // The output file is opened before the rights are dropped, and without O_CREAT, so it has to
    // exist.
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) _exit(127);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    // Without root's rights the program may be out of reach (a build under
    // root's home): that counts as rights that can't be dropped here.
    if (options.withoutRoot && (!DropRootRights() || access(program.c_str(), X_OK) != 0)) _exit(125);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(outFd);
  ::close(errFd);
  int status = 0;
  // A signal may interrupt the wait, which is then repeated. After a failed fork there is nothing
  // to wait for and the code stays -1.
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  output.out = TakeFile(outPath);
  output.err = TakeFile(errPath);
  if (child > 0 && WIFEXITED(status)) {
    output.exitCode = WEXITSTATUS(status);
    if (options.withoutRoot && output.exitCode == 125) output.exitCode = -2;
  }
  return output;
}

}  // namespace common::testing
