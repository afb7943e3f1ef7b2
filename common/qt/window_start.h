// The window program's start: the folder dialog of --choose-folder and the
// run of the window. The command program (program_start.h) starts the window
// program in its place when no command is given.
#pragma once

#include <QString>

#include "program_start.h"

namespace common {

// Reads the command line as the command program did; --help, --version and a
// bad command line end the program here, before any display is opened, and
// so does a command, which is refused: commands are the command program's
// (the window program is started without one). Otherwise changes into the
// folder, creates the application and the window, and runs until the window
// is closed. Gives the exit code. The program's one disk, a
// common::RealDisk, is made here and handed to the window: nothing else
// chooses the disk.
int RunProgram(int argc, char** argv, const ProgramStart& program);

// The folder dialog of --choose-folder: the program's caption
// (ProgramStart::folderDialogCaption, else "PROGRAM: choose the folder to
// work on") and icon, open at the folder chosen the time before (kept with
// QSettings under "glimcast/<program>"), else at the working folder. Gives
// the chosen folder, remembered for the next time, or an empty text when
// cancelled.
QString AskForFolder(const ProgramStart& program);

}  // namespace common
