// The window's program: started by `titlemend` when no command is given.
#include "title_window.h"
#include "commands.h"
#include "window_start.h"

int main(int argc, char** argv) {
  common::ProgramStart program = titlemend::Start();
  program.makeWindow = [](common::Disk& disk) { return std::make_unique<TitleWindow>(disk); };
  return common::RunProgram(argc, argv, program);
}
