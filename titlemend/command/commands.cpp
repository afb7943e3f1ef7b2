/*
 * Binds the page fixer to the command line: Start describes the program and embeds the table from
 * Commands, whose single entry runs the fix.
 */
#include "commands.h"

#include <string>

#include "title_run.h"

namespace titlemend {

std::vector<common::HeadlessCommand> Commands() {
  return {{.option = "fix",
           .valueName = {},
           .description = "Fix the pages without the window (\"Dong y\"); print their count.",
           .run =
               [](common::Disk& disk, const std::string&) {
                 // Nothing is caught here: if FixAllPages throws, no count is printed and the 0 is
                 // not returned.
                 common::PrintResult(std::to_string(FixAllPages(disk)));
                 return 0;
               }}};
}

common::ProgramStart Start() {
  return {.name = "titlemend",
          .description = "Makes the title of every *.htm page in the folder its file name.",
          .commands = Commands(),
          .folderDialogCaption = "titlemend: choose the folder of the pages (*.htm)",
          .makeWindow = {}};
}

}  // namespace titlemend
