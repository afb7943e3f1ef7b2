// The start of every program: its command line, the folder it works on, and
// then either a command run without a window or the window itself.
//
//   PROGRAM [FOLDER]          the window, working on FOLDER (default: the current folder)
//   PROGRAM --choose-folder   without FOLDER: asks for the folder first; ends if that is cancelled
//   PROGRAM --help | --version
//   PROGRAM [FOLDER] --COMMAND [VALUE]   a command of the program, without a window or display
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace common {

// A command that does a window's work without the window. It runs in the
// working folder, prints its result to standard output and gives the exit
// code; an error it raises is printed to standard error (as the error box
// words it) and ends the program with code 1.
struct HeadlessCommand {
  QString option;       // the long option, e.g. "collect"
  QString valueName;    // the name of its value in the help, or empty for none
  QString description;  // one line for --help
  std::function<int(const std::string& value)> run;
};

struct ProgramStart {
  QString name;         // the program's file name, e.g. "mailsieve"
  QString description;  // one line for --help
  std::vector<HeadlessCommand> commands;
  std::function<std::unique_ptr<QWidget>()> makeWindow;
};

// What the command line asks for.
struct StartRequest {
  std::optional<int> exitCode;  // set when the program ends here, with this code
  bool chooseFolder = false;    // ask for the folder before the window opens
  const HeadlessCommand* command = nullptr;
  QString commandValue;
};

// Reads the command line (its first item the program's path) before any
// application object exists for the window: prints the help, the version or
// what is wrong with it, and changes into the folder it names.
StartRequest ReadCommandLine(const ProgramStart& program, const QStringList& arguments);

// Reads the command line; --help, --version, a bad command line and the
// commands end the program here, before any display is opened. Otherwise
// changes into the folder, creates the application and the window, and runs
// until the window is closed. Gives the exit code.
int RunProgram(int argc, char** argv, const ProgramStart& program);

// The suite's version.
QString SuiteVersion();

// The caption of the folder dialog of --choose-folder: which folder the
// program wants.
QString FolderDialogCaption(const QString& program);

// The folder dialog of --choose-folder: the program's caption and icon, open
// at the folder chosen the time before (kept with QSettings under
// "glimcast/<program>"), else at the working folder. Gives the chosen folder,
// remembered for the next time, or an empty text when cancelled.
QString AskForFolder(const QString& program);

}  // namespace common
