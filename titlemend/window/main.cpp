#include "commands.h"
#include "title_window.h"
#include "program_start.h"

int main(int argc, char** argv) {
  return common::RunProgram(
      argc, argv,
      {.name = QStringLiteral("titlemend"),
       .description = QStringLiteral("Makes the title of every *.htm page in the folder its file name."),
       .commands = titlemend::Commands(),
       .makeWindow = [](common::Disk& disk) { return std::make_unique<TitleWindow>(disk); }});
}
