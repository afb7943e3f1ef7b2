#include "commands.h"
#include "collector_window.h"
#include "program_start.h"

int main(int argc, char** argv) {
  return common::RunProgram(
      argc, argv,
      {.name = QStringLiteral("mailsieve"),
       .description = QStringLiteral("Collects the e-mail addresses of a text file into a sorted list file."),
       .commands = mailsieve::Commands(),
       .makeWindow = [](common::Disk& disk) { return std::make_unique<CollectorWindow>(disk); }});
}
