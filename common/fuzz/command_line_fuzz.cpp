// The reading of a command line, on any items: it ends, and what it takes
// is the bytes given. A run's folder is one of the items whole; a command's
// value and an option's value are an item whole or what follows the first
// "=" in one; a refusal is one of the messages it words. Input: the items,
// each ended by a zero byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "program_start.h"

namespace {

using common::fuzzing::Check;

const common::ProgramStart& Program() {
  static const common::ProgramStart program = {
      .name = "sample",
      .description = "A sample program.",
      .commands = {{.option = "collect", .valueName = "NAME", .description = "Collect NAME.", .run = {}},
                   {.option = "build",
                    .valueName = {},
                    .description = "Build.",
                    .run = {},
                    .options = {{"title", "TEXT", "The title."}, {"lines", {}, "Lines."}}}},
      .makeWindow = {}};
  return program;
}

// Whether `value` is an item whole or what follows the first "=" in one.
bool IsGivenValue(const std::vector<std::string>& items, const std::string& value) {
  for (const std::string& item : items) {
    if (item == value) return true;
    const std::size_t assign = item.find('=');
    if (assign != std::string::npos && item.compare(assign + 1, std::string::npos, value) == 0) return true;
  }
  return false;
}

bool IsRefusal(const std::string& text) {
  for (const char* start : {"Unknown option '", "Unknown options: ", "Missing value after '", "Unexpected value after '",
                            "only one folder may be given", "only one command may be given", "--"}) {
    if (text.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> items = {"sample"};
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    items.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const common::ParsedCommandLine parsed = common::ParseCommandLine(Program(), items);
  using Outcome = common::ParsedCommandLine::Outcome;
  switch (parsed.outcome) {
    case Outcome::kRun:
      if (parsed.folder) Check(IsGivenValue(items, *parsed.folder), "the folder is no item given", *parsed.folder);
      Check(!(parsed.folder && parsed.chooseFolder), "a folder given and asked for");
      if (parsed.command != nullptr && !parsed.command->valueName.empty()) {
        Check(IsGivenValue(items, parsed.commandValue), "the command's value is not as given", parsed.commandValue);
      }
      for (const auto& [name, value] : parsed.commandOptions) {
        Check(parsed.command != nullptr && parsed.command->option == "build", "an option without its command", name);
        Check(value.empty() || IsGivenValue(items, value), "an option's value is not as given", value);
      }
      break;
    case Outcome::kRefused:
      Check(IsRefusal(parsed.text), "a refusal not worded", parsed.text);
      break;
    case Outcome::kHelp:
    case Outcome::kVersion:
      Check(parsed.text.starts_with(parsed.outcome == Outcome::kHelp ? "Usage: sample " : "sample "),
            "the help or version is another text", parsed.text);
      break;
  }
  return 0;
}
