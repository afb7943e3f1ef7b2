// The window's program: started by `albumsmith` when no command is given.
#include "album_window.h"
#include "commands.h"
#include "window_start.h"

int main(int argc, char** argv) {
  common::ProgramStart program = albumsmith::Start();
  program.makeWindow = [](common::Disk& disk) { return std::make_unique<AlbumWindow>(disk); };
  return common::RunProgram(argc, argv, program);
}
