// The start of every program: its command line, the folder it works on, and
// then either a command run without a window or the window itself.
//
//   PROGRAM [FOLDER]          the window, working on FOLDER (default: the current folder)
//   PROGRAM --choose-folder   without FOLDER: asks for the folder first; ends if that is cancelled
//   PROGRAM --help | --version
//   PROGRAM [FOLDER] --COMMAND [VALUE] [--OPTION VALUE...]
//                             a command of the program, without a window or display
//
// Plain C++ with no Qt: the command program starts in a fraction of a
// millisecond, as a shell's own commands do, and the window program reads
// its command line with the very same code.
#pragma once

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
  std::string option;       // the long option, e.g. "title"
  std::string valueName;    // the name of its value in the help
  std::string description;  // one line for --help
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
  std::string option;       // the long option, e.g. "collect"
  std::string valueName;    // the name of its value in the help, or empty for none
  std::string description;  // one line for --help
  std::function<int(common::Disk& disk, const std::string& value)> run;
  // The further options it takes (several commands may share one), and the
  // run that is then called instead of `run`, with their values.
  std::vector<CommandOption> options = {};
  std::function<int(common::Disk& disk, const std::string& value, const CommandOptions& given)> runWithOptions = {};
};

struct ProgramStart {
  std::string name;         // the program's file name, e.g. "mailsieve"
  std::string description;  // one line for --help
  std::vector<HeadlessCommand> commands;
  // The caption of --choose-folder's dialog: which folder the program wants.
  std::string folderDialogCaption = {};
  // The window, stepping on `disk` (which outlives it).
  std::function<std::unique_ptr<QWidget>(common::Disk& disk)> makeWindow;
};

// What the command line asks for.
struct StartRequest {
  std::optional<int> exitCode;  // set when the program ends here, with this code
  bool chooseFolder = false;    // ask for the folder before the window opens
  const HeadlessCommand* command = nullptr;
  std::string commandValue;       // the bytes given
  CommandOptions commandOptions;  // the values of the command's further options
};

// What a command line means, before anything is printed or entered.
struct ParsedCommandLine {
  enum class Outcome {
    kRun,      // the window, or `command` when set
    kHelp,     // print `text` (the help, or with --help-all the toolkit's options too) and end with 0
    kVersion,  // print `text` and end with 0
    kRefused,  // print "PROGRAM: `text`" and "Try 'PROGRAM --help'." and end with 1
  };
  Outcome outcome = Outcome::kRun;
  std::string text;
  std::optional<std::string> folder;  // FOLDER as given
  bool chooseFolder = false;          // --choose-folder without FOLDER
  const HeadlessCommand* command = nullptr;
  std::string commandValue;
  CommandOptions commandOptions;
};

// Reads the command line (its first item the program's path) as the suite's
// programs always have: GNU-style long options that may also be written with
// one dash ("-help", "-platform offscreen"), a value after "=" or as the next
// item, "-h" and "-v", "--" before items that are no option, the options of
// the window's toolkit (see --help-all) accepted for the window; an unknown
// option, a missing or unexpected value, a second folder or command, an
// option of a command without it, and a command with --choose-folder are
// refused. Every item is taken as the bytes given.
ParsedCommandLine ParseCommandLine(const ProgramStart& program, const std::vector<std::string>& arguments);

// The text of --help (without a line end at its end); with `toolkit`, that
// of --help-all.
std::string HelpText(const ProgramStart& program, bool toolkit);

// Reads the command line (its first item the program's path) before any
// application object exists for the window: prints the help, the version or
// what is wrong with it (an option of a command given without it, too), and
// changes into the folder it names.
StartRequest ReadCommandLine(const ProgramStart& program, const std::vector<std::string>& arguments);

// Runs the command that `request` names on `disk`, as the program
// `programName` does: gives its exit code, or prints the error it raises to
// standard error (an I/O error with the file it concerns and what to do) and
// gives 1.
int RunCommand(const std::string& programName, const StartRequest& request, common::Disk& disk);

// The program as a shell starts it: reads the command line and runs a
// command, or ends on --help, --version or a bad command line, with no
// toolkit library at all; otherwise (`program` needs no makeWindow)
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

// Makes `folder` (its bytes) the working folder; prints why not (as
// `program`) and returns false when it can't.
bool EnterFolder(const std::string& program, const std::string& folder);

// Writes a command's result line and a line end to standard output. A write
// that fails (a full disk, a closed output) raises common::IoError, so that
// a lost result is reported as any failure is.
void PrintResult(std::string_view line);

// For a command whose work is done (every file it writes written, synced
// and in place, its result line printed): when the program itself runs the
// command (RunCommandLine), ends the process at once with `code`, leaving
// what the process's end frees anyway (memory, open files, threads) to it,
// which spares the command the time of letting go of it piece by piece.
// Else returns, and the command ends as usual: a test that runs the command
// in its own process, and a sanitized build, whose leak checks look at the
// normal end.
void EndCommandHere(int code);

// The suite's version.
std::string SuiteVersion();

}  // namespace common
