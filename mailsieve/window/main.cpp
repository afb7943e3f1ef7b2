#include <cstdint>
#include <iostream>
#include <string>

#include "address_list.h"
#include "collector_run.h"
#include "form1.h"
#include "names.h"
#include "program_start.h"

namespace {

// What typing `typed` and clicking "OK" does, without the window: the same
// names, the same list file; the window's summary line on standard output.
int Collect(const std::string& typed) {
  const std::string textFileName = mailsieve::TextFileName(typed);
  if (textFileName.empty()) {
    std::cerr << "mailsieve: no file name given" << std::endl;
    return 1;
  }
  mailsieve::CollectorRun run;
  if (!run.OpenInput(textFileName)) {
    std::cerr << kTestOpenFailed << std::endl;
    return 1;
  }
  const std::uint32_t count = run.Collect();
  std::cout << mailsieve::DestinationSummary(run.ListFileName(), count) << std::endl;
  return 0;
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
       .makeWindow = [] { return std::make_unique<TForm1>(); }});
}
