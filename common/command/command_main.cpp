// The program that a shell or the desktop starts: its commands run here, in
// plain C++ with no Qt library loaded; the window is its own program,
// started in this one's place (see common::RunCommandLine).
#include "commands.h"
#include "program_start.h"

int main(int argc, char** argv) { return common::RunCommandLine(argc, argv, SUITE_PROGRAM_START(), SUITE_WINDOW_PROGRAM); }
