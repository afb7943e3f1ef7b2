#include "album_window.h"
#include "commands.h"
#include "program_start.h"

int main(int argc, char** argv) {
  return common::RunProgram(
      argc, argv,
      {.name = QStringLiteral("albumsmith"),
       .description = QStringLiteral("Builds a web photo album from the pictures in images/."),
       .commands = albumsmith::Commands(),
       .makeWindow = [](common::Disk& disk) { return std::make_unique<AlbumWindow>(disk); }});
}
