// The window's program: started by `mailsieve` when no command is given.
#include "collector_window.h"
#include "commands.h"
#include "window_start.h"

int main(int argc, char** argv) {
  common::ProgramStart program = mailsieve::Start();
  program.makeWindow = [](common::Disk& disk) { return std::make_unique<CollectorWindow>(disk); };
  return common::RunProgram(argc, argv, program);
}
