#include <filesystem>
#include <iostream>
#include <string>

#include "address_list.h"
#include "common/io_error.h"
#include "collector_run.h"
#include "collector_window.h"
#include "names.h"
#include "program_start.h"

namespace {

// What typing `typed` and clicking "OK" does, without the window: the same
// names, the same list file; the window's summary line on standard output.
int Collect(const std::string& typed) {
  if (mailsieve::TextFileName(typed).empty()) {
    std::cerr << "mailsieve: no file name given" << std::endl;
    return 1;
  }
  try {
    const mailsieve::CollectOutcome outcome = mailsieve::CollectTyped(typed);
    common::PrintResult(mailsieve::DestinationSummary(outcome.listFileName, outcome.count));
    return 0;
  } catch (const mailsieve::InputNotOpened& error) {
    // As the window words it, then the file by name and what to do.
    const std::string name = mailsieve::TextFileName(typed);
    std::cerr << mailsieve::kInputNotOpenedText << "\n"
              << common::CommandErrorLine("mailsieve", name, error.what()) << "\n"
              << common::IoErrorAdvice(error.code(), name, std::filesystem::current_path().string()) << std::endl;
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return common::RunProgram(
      argc, argv,
      {.name = QStringLiteral("mailsieve"),
       .description = QStringLiteral("Collects the e-mail addresses of a text file into a sorted list file."),
       .commands = {{.option = QStringLiteral("collect"),
                     .valueName = QStringLiteral("NAME"),
                     .description = QStringLiteral("Collect from the text file NAME without the window (as typing "
                                                   "NAME and clicking OK); print the summary line."),
                     .run = Collect}},
       .makeWindow = [] { return std::make_unique<CollectorWindow>(common::SystemDisk()); }});
}
