// The window's program: started by `fontdrop`.
#include "commands.h"
#include "font_install.h"
#include "font_window.h"
#include "window_start.h"

int main(int argc, char** argv) {
  common::ProgramStart program = fontdrop::Start();
  // The font folder is worked out when makeWindow is called, so the environment is read at that
  // moment.
  program.makeWindow = [](common::Disk& disk) { return std::make_unique<FontWindow>(disk, fontdrop::UserFontsFolder()); };
  return common::RunProgram(argc, argv, program);
}
