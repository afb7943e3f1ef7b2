/*
 * Starts a program from its command line, either as a command without a window or as a window.
 * RunProgram has ReadCommandLine turn the arguments into a StartRequest, which tells it to leave
 * with an exit code, run a command or open the window, asking for a folder first if requested. The
 * chosen folder is handed on as the process's working folder, so it is entered before a command
 * runs or the window is made.
 */
#include "program_start.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QSettings>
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
// offscreen", "-style fusion"): accepted here, left to it, listed by
// --help-all only.
constexpr const char* kToolkitValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session",  "style",              "stylesheet",    "display", "geometry",       "title",       "name",
    "dialogs",  "fontengine",         "qmljsdebugger"};
constexpr const char* kToolkitFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Without these entries the parser would refuse the toolkit's options as unknown, and the run
// would end before the window's application object could take them.
void AcceptToolkitOptions(QCommandLineParser& parser) {
  for (const char* name : kToolkitValueOptions) {
    // The value name makes the option take the next word with it: "-platform offscreen pics"
    // leaves only "pics" as FOLDER. The flags below take none, so "-reverse pics" leaves "pics"
    // too.
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kToolkitFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// What --help-all adds to the help: the options passed on to Qt.
QString ToolkitOptionsHelp() {
  QString text = QStringLiteral("\n\nQt options (passed on to the window toolkit; see its documentation):\n");
  for (const char* name : kToolkitValueOptions) text += QStringLiteral("  -%1 <value>\n").arg(QLatin1String(name));
  for (const char* name : kToolkitFlagOptions) text += QStringLiteral("  -%1\n").arg(QLatin1String(name));
  // Trimming drops the last newline, as PrintLine adds one, but also the blank line in front,
  // which is therefore put back.
  return text.trimmed().prepend(QStringLiteral("\n\n"));
}

// The text is passed as an argument and not as the format, so a percent sign in a folder's name
// prints as it is. The flush keeps lines in order when both streams go to one place.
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

// The command's own result becomes the exit code; an error it raises is printed and gives 1.
int RunCommand(const QString& name, const HeadlessCommand& command, const QString& value) {
  try {
    return command.run(value.toStdString());
  } catch (const IoError& error) {
    // "titlemend: page.htm: file access denied", then what to do about it.
    PrintLine(stderr, QString::fromStdString(CommandErrorLine(name.toStdString(), error.file(), error.what())));
    PrintLine(stderr, QString::fromStdString(
                          IoErrorAdvice(error.code(), error.file(), QDir::currentPath().toStdString())));
    return 1;
  } catch (const std::exception& error) {
    PrintLine(stderr, QString::fromStdString(WithFullStop(error.what())));
    return 1;
  }
}

}  // namespace

StartRequest ReadCommandLine(const ProgramStart& program, const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(program.description);
  // Reads "-platform" as one long option instead of a run of single letters, -p -l -a and so on.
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
  // Added last, because the parser refuses a name it already has: a program's own option wins over
  // a toolkit option of the same name.
  AcceptToolkitOptions(parser);

  StartRequest request;
  const auto fail = [&](const QString& message) {
    PrintLine(stderr, QStringLiteral("%1: %2").arg(program.name, message));
    PrintLine(stderr, QStringLiteral("Try '%1 --help'.").arg(program.name));
    request.exitCode = 1;
    return request;
  };
  // parse only reports an error, where process would end the program itself; this way the caller
  // gets an exit code. An unknown option fails here even beside --help.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    // The usage line names the program as it is called from a shell.
    QString help = parser.helpText().trimmed();
    // Qt builds the usage line from the first argument, so an application object must exist.
    // "Usage: ./mailsieve-window [options]" becomes "Usage: mailsieve [options]".
    help.replace(QCoreApplication::arguments().constFirst(), program.name);
    if (parser.isSet(QStringLiteral("help-all"))) help += ToolkitOptionsHelp();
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
    // Two different commands are refused; one command given twice counts once, with its last
    // value. The request keeps a pointer to the program's entry, not a copy.
    if (request.command != nullptr) return fail(QStringLiteral("only one command may be given"));
    request.command = &command;
    if (!command.valueName.isEmpty()) request.commandValue = parser.value(command.option);
  }
  request.chooseFolder = parser.isSet(kChooseFolder) && folders.isEmpty();
  // Tests the option itself, not request.chooseFolder, so a command with --choose-folder is
  // refused even when FOLDER is given too.
  if (request.command != nullptr && parser.isSet(kChooseFolder)) {
    return fail(QStringLiteral("--%1 runs without a window; give the folder instead of --choose-folder")
                    .arg(request.command->option));
  }
  // Comes after the other checks, so a refused command line leaves the working folder unchanged.
  // EnterFolder has already printed the reason when it fails.
  if (!folders.isEmpty() && !EnterFolder(program.name, folders.first())) request.exitCode = 1;
  return request;
}

// QStringLiteral needs a literal, so SUITE_VERSION must expand to a quoted string.
QString SuiteVersion() { return QStringLiteral(SUITE_VERSION); }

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

// Returns an empty string when the dialog is cancelled; the remembered folder then stays as it
// was.
QString AskForFolder(const QString& program) {
  QSettings settings(QStringLiteral("glimcast"), program);
  const QString lastKey = QStringLiteral("chooseFolder/last");
  QString start = settings.value(lastKey).toString();
  // The test for empty is needed because QDir takes an empty path as the current folder, which
  // would pass as existing.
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
  StartRequest request;
  {
    // The command line is read, and a command run, with no display at all.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(program.name);
    QCoreApplication::setApplicationVersion(SuiteVersion());
    request = ReadCommandLine(program, QCoreApplication::arguments());
    // Tests whether a code is set, not its value: the 0 after --help ends the program as well.
    if (request.exitCode) return *request.exitCode;
    if (request.command != nullptr) return RunCommand(program.name, *request.command, request.commandValue);
  }

  // Qt allows one application object at a time, so the block above must have destroyed the first.
  // This one takes the toolkit's options out of the same arguments.
  GuardedApplication app(argc, argv);
  QCoreApplication::setApplicationName(program.name);
  QCoreApplication::setApplicationVersion(SuiteVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("org.glimcast.") + program.name);
  if (const QString icon = QStringLiteral(":/icons/%1.svg").arg(program.name); QFile::exists(icon)) {
    QApplication::setWindowIcon(QIcon(icon));
  }
  // Asked before the window is made, so that its constructor already finds the chosen folder as
  // the working folder. Cancelling is no error and gives 0.
  if (request.chooseFolder) {
    const QString folder = AskForFolder(program.name);
    if (folder.isEmpty()) return 0;
    if (!EnterFolder(program.name, folder)) return 1;
  }
  // Declared after the application object and so destroyed before it, as Qt requires of widgets.
  const std::unique_ptr<QWidget> window = program.makeWindow();
  window->show();
  return app.exec();
}

}  // namespace common
