#include "program_start.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <unistd.h>

#include "common/io_error.h"
#include "error_display.h"

namespace common {
namespace {

const QString kChooseFolder = QStringLiteral("choose-folder");

// Options that the application object takes for itself ("-platform
// offscreen", "-style fusion"): accepted here, left to it, not shown in the
// help; but for those that name an option of a command ("--title").
void AcceptToolkitOptions(QCommandLineParser& parser, const QStringList& taken) {
  for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                           "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display", "geometry",
                           "title", "name", "dialogs", "fontengine", "qmljsdebugger"}) {
    if (taken.contains(QString::fromLatin1(name))) continue;
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    if (taken.contains(QString::fromLatin1(name))) continue;
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

void PrintLine(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fprintf(stream, "%s\n", bytes.constData());
  std::fflush(stream);
}

// Makes `folder` the working folder; prints why not and returns false when it can't.
bool EnterFolder(const QString& name, const QString& folder) {
  if (::chdir(QFile::encodeName(folder).constData()) == 0) return true;
  PrintLine(stderr, QStringLiteral("%1: %2: %3").arg(name, folder, QString::fromLocal8Bit(std::strerror(errno))));
  return false;
}

}  // namespace

int RunCommand(const StartRequest& request) {
  const HeadlessCommand& command = *request.command;
  const std::string value = request.commandValue.toStdString();
  try {
    if (command.runWithOptions) return command.runWithOptions(value, request.commandOptions);
    return command.run(value);
  } catch (const std::exception& error) {
    PrintLine(stderr, QString::fromStdString(WithFullStop(error.what())));
    return 1;
  }
}

StartRequest ReadCommandLine(const ProgramStart& program, const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(program.description);
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FOLDER"),
                               QStringLiteral("The folder to work on (default: the current folder)."),
                               QStringLiteral("[FOLDER]"));
  parser.addOption(QCommandLineOption(kChooseFolder, QStringLiteral("Without FOLDER, ask for the folder first.")));
  for (const HeadlessCommand& command : program.commands) {
    parser.addOption(QCommandLineOption(command.option, command.description, command.valueName));
  }
  QStringList commandOptions;
  for (const HeadlessCommand& command : program.commands) {
    for (const CommandOption& option : command.options) {
      if (commandOptions.contains(option.option)) continue;
      commandOptions.append(option.option);
      parser.addOption(QCommandLineOption(option.option, option.description, option.valueName));
    }
  }
  AcceptToolkitOptions(parser, commandOptions);

  StartRequest request;
  const auto fail = [&](const QString& message) {
    PrintLine(stderr, QStringLiteral("%1: %2").arg(program.name, message));
    PrintLine(stderr, QStringLiteral("Try '%1 --help'.").arg(program.name));
    request.exitCode = 1;
    return request;
  };
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    // The usage line names the program as it is called from a shell.
    QString help = parser.helpText().trimmed();
    help.replace(QCoreApplication::arguments().constFirst(), program.name);
    PrintLine(stdout, help);
    request.exitCode = 0;
    return request;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    PrintLine(stdout, QStringLiteral("%1 %2").arg(program.name, SuiteVersion()));
    request.exitCode = 0;
    return request;
  }

  const QStringList folders = parser.positionalArguments();
  if (folders.size() > 1) return fail(QStringLiteral("only one folder may be given"));
  for (const HeadlessCommand& command : program.commands) {
    if (!parser.isSet(command.option)) continue;
    if (request.command != nullptr) return fail(QStringLiteral("only one command may be given"));
    request.command = &command;
    if (!command.valueName.isEmpty()) request.commandValue = parser.value(command.option);
  }
  for (const QString& name : commandOptions) {
    if (!parser.isSet(name)) continue;
    const bool taken = request.command != nullptr &&
                       std::any_of(request.command->options.begin(), request.command->options.end(),
                                   [&](const CommandOption& option) { return option.option == name; });
    if (!taken) return fail(QStringLiteral("--%1 goes only with a command that takes it").arg(name));
    request.commandOptions[name.toStdString()] = parser.value(name).toStdString();
  }
  request.chooseFolder = parser.isSet(kChooseFolder) && folders.isEmpty();
  if (request.command != nullptr && parser.isSet(kChooseFolder)) {
    return fail(QStringLiteral("--%1 runs without a window; give the folder instead of --choose-folder")
                    .arg(request.command->option));
  }
  if (!folders.isEmpty() && !EnterFolder(program.name, folders.first())) request.exitCode = 1;
  return request;
}

QString SuiteVersion() { return QStringLiteral(SUITE_VERSION); }

int RunProgram(int argc, char** argv, const ProgramStart& program) {
  StartRequest request;
  {
    // The command line is read, and a command run, with no display at all.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(program.name);
    QCoreApplication::setApplicationVersion(SuiteVersion());
    request = ReadCommandLine(program, QCoreApplication::arguments());
    if (request.exitCode) return *request.exitCode;
    if (request.command != nullptr) return RunCommand(request);
  }

  GuardedApplication app(argc, argv);
  QCoreApplication::setApplicationName(program.name);
  QCoreApplication::setApplicationVersion(SuiteVersion());
  QGuiApplication::setDesktopFileName(program.name);
  if (request.chooseFolder) {
    const QString folder = QFileDialog::getExistingDirectory(nullptr, ProgramTitleQt(), QDir::currentPath());
    if (folder.isEmpty()) return 0;
    if (!EnterFolder(program.name, folder)) return 1;
  }
  const std::unique_ptr<QWidget> window = program.makeWindow();
  window->show();
  return app.exec();
}

}  // namespace common
