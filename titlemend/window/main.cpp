#include <string>

#include "title_window.h"
#include "program_start.h"
#include "title_run.h"

int main(int argc, char** argv) {
  return common::RunProgram(
      argc, argv,
      {.name = QStringLiteral("titlemend"),
       .description = QStringLiteral("Makes the title of every *.htm page in the folder its file name."),
       .commands = {{.option = QStringLiteral("fix"),
                     .valueName = {},
                     .description = QStringLiteral("Fix the pages without the window (\"Dong y\"); print their count."),
                     .run =
                         [](const std::string&) {
                           common::PrintResult(std::to_string(titlemend::FixAllPages()));
                           return 0;
                         }}},
       .makeWindow = [] { return std::make_unique<TitleWindow>(common::SystemDisk()); }});
}
