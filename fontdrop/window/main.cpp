#include "font_install.h"
#include "font_window.h"
#include "program_start.h"

int main(int argc, char** argv) {
  return common::RunProgram(
      argc, argv,
      {.name = QStringLiteral("fontdrop"),
       .description = QStringLiteral("Installs the font VNARIAL.TTF of the folder for the user."),
       .commands = {},
       .makeWindow = [](common::Disk& disk) { return std::make_unique<FontWindow>(disk, fontdrop::UserFontsFolder()); }});
}
