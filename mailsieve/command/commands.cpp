#include "commands.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "address_list.h"
#include "collector_run.h"
#include "common/io_error.h"
#include "names.h"

namespace mailsieve {

namespace {

// `text` and a line end on standard error, at once. (No C++ stream: the
// program then links none, and its start sets up none of them.)
void PrintError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// What typing `typed` and clicking "OK" does, without the window: the same
// names, the same list file; the window's summary line on standard output.
int Collect(common::Disk& disk, const std::string& typed) {
  if (TextFileName(typed).empty()) {
    PrintError("mailsieve: no file name given");
    return 1;
  }
  try {
    // The summary once the list is in place; then the program ends there,
    // before the run lets go of its table and buffers, which the process's
    // end frees at once (common::EndCommandHere).
    CollectTyped(disk, typed, {}, [](const CollectOutcome& outcome) {
      common::PrintResult(DestinationSummary(outcome.listFileName, outcome.count));
      common::EndCommandHere(0);
    });
    return 0;
  } catch (const InputNotOpened& error) {
    // As the window words it, then the file by name and what to do.
    const std::string name = TextFileName(typed);
    PrintError(std::string(kInputNotOpenedText) + "\n" + common::CommandErrorLine("mailsieve", name, error.what()) +
               "\n" +
               common::IoErrorAdvice(error.code(), name, std::filesystem::current_path().string(),
                                     common::AdviceFor::kCommandLine));
    return 1;
  }
}

}  // namespace

std::vector<common::HeadlessCommand> Commands() {
  return {{.option = "collect",
           .valueName = "NAME",
           .description = "Collect from the text file NAME without the window (as typing "
                          "NAME and clicking OK); print the summary line.",
           .run = Collect}};
}

common::ProgramStart Start() {
  return {.name = "mailsieve",
          .description = "Collects the e-mail addresses of a text file into a sorted list file.",
          .commands = Commands(),
          .folderDialogCaption = "mailsieve: choose the folder that holds the text file",
          .makeWindow = {}};
}

}  // namespace mailsieve
