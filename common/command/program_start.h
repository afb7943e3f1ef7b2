// The start of every program: its command line, the folder it works on, and
// then either a command run without a window or the window itself.
//
//   PROGRAM [FOLDER]          the window, working on FOLDER (default: the current folder)
//   PROGRAM --choose-folder   without FOLDER: asks for the folder first; ends if that is cancelled
//   PROGRAM --help | --version
//   PROGRAM [FOLDER] --COMMAND [VALUE] [--OPTION VALUE...]
//                             a command of the program, without a window or display
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"

class QWidget;

namespace common {

// A further option that a command takes, with a value ("--title TEXT").
struct CommandOption {
  QString option;       // the long option, e.g. "title"
  QString valueName;    // the name of its value in the help
  QString description;  // one line for --help
};

// The values of a command's further options as given, by option name; an
// option not given is not there.
using CommandOptions = std::map<std::string, std::string>;

// A command that does a window's work without the window. It runs in the
// working folder, prints its result to standard output with PrintResult and
// gives the exit code; an error it raises is printed to standard error (as
// the error box words it) and ends the program with code 1. Its value comes
// as the bytes given on the command line; every file step goes through the
// disk it is handed.
struct HeadlessCommand {
  QString option;       // the long option, e.g. "collect"
  QString valueName;    // the name of its value in the help, or empty for none
  QString description;  // one line for --help
  std::function<int(common::Disk& disk, const std::string& value)> run;
  // The further options it takes (several commands may share one), and the
  // run that is then called instead of `run`, with their values.
  std::vector<CommandOption> options = {};
  std::function<int(common::Disk& disk, const std::string& value, const CommandOptions& given)> runWithOptions = {};
};

struct ProgramStart {
  QString name;         // the program's file name, e.g. "mailsieve"
  QString description;  // one line for --help
  std::vector<HeadlessCommand> commands;
  // The caption of --choose-folder's dialog: which folder the program wants.
  QString folderDialogCaption = {};
  // The window, stepping on `disk` (which outlives it).
  std::function<std::unique_ptr<QWidget>(common::Disk& disk)> makeWindow;
};

// What the command line asks for.
struct StartRequest {
  std::optional<int> exitCode;  // set when the program ends here, with this code
  bool chooseFolder = false;    // ask for the folder before the window opens
  const HeadlessCommand* command = nullptr;
  QString commandValue;
  CommandOptions commandOptions;  // the values of the command's further options
};

// Reads the command line (its first item the program's path) before any
// application object exists for the window: prints the help, the version or
// what is wrong with it (an option of a command given without it, too), and
// changes into the folder it names. FOLDER and a command's value are taken as
// the bytes that ArgumentBytes gives for them.
StartRequest ReadCommandLine(const ProgramStart& program, const QStringList& arguments);

// Runs the command that `request` names on `disk`, as the program
// `programName` does: gives its exit code, or prints the error it raises to
// standard error (an I/O error with the file it concerns and what to do) and
// gives 1.
int RunCommand(const QString& programName, const StartRequest& request, common::Disk& disk);

// The program as a shell starts it: reads the command line and runs a
// command, or ends on --help, --version or a bad command line, with Qt's
// core alone; otherwise (`program` needs no makeWindow)
// starts the window's program `windowProgram` (see PrivateFile) in its
// place, in the folder it was started in, with the same command line. A
// command never loads the window's libraries, whose loading takes a command
// on a small folder most of its time.
int RunCommandLine(int argc, char** argv, const ProgramStart& program, const char* windowProgram);

// The environment variable in which the command program names its own file
// for the window's program that it starts in its place: the boxes of the
// window are captioned by the program the person started.
inline constexpr const char* kStartedProgramVariable = "GLIMCAST_STARTED_PROGRAM";

// Where the suite keeps one of its own files that is no command for a
// shell: beside the running program (as in the build folder), else in the
// suite's private folder of the installed tree, found from the program's
// own folder.
std::string PrivateFile(std::string_view file);

// Makes `folder` the working folder; prints why not (as `program`) and
// returns false when it can't.
bool EnterFolder(const QString& program, const QString& folder);

// The command line's items as given: the bytes of each are read as UTF-8, and
// a byte that is no part of valid UTF-8 becomes the lone code U+DC00 + byte,
// so that ArgumentBytes gives back exactly the bytes given (a folder or file
// name need not be text in any encoding).
QStringList ArgumentsAsGiven(int argc, const char* const* argv);
std::string ArgumentBytes(const QString& argument);

// Writes a command's result line and a line end to standard output. A write
// that fails (a full disk, a closed output) raises common::IoError, so that
// a lost result is reported as any failure is.
void PrintResult(std::string_view line);

// The suite's version.
QString SuiteVersion();

}  // namespace common
