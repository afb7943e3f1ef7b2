#include "program_start.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/io_error.h"
#include "common/real_disk.h"

namespace common {
namespace {

constexpr const char* kChooseFolder = "choose-folder";

// Options that the window's application object takes for itself ("-platform
// offscreen", "-style fusion"): accepted here, left to it, listed by
// --help-all only; but for those that name an option of a command ("--title").
constexpr const char* kToolkitValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session",  "style",              "stylesheet",    "display", "geometry",       "title",       "name",
    "dialogs",  "fontengine",         "qmljsdebugger"};
constexpr const char* kToolkitFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// One option the command line knows: its names ("h", "help"), the name of
// its value (empty for none) and its line of help.
struct KnownOption {
  std::vector<std::string> names;
  std::string valueName;
  std::string description;
  bool hidden = false;  // accepted, but not in --help
};

// Every option of `program` in the order the help lists them. A name taken
// already leaves the later option out, as a command's option "title" leaves
// out the toolkit's.
std::vector<KnownOption> KnownOptions(const ProgramStart& program) {
  std::vector<KnownOption> known;
  const auto add = [&known](KnownOption option) {
    for (const KnownOption& had : known) {
      for (const std::string& name : option.names) {
        if (std::find(had.names.begin(), had.names.end(), name) != had.names.end()) return;
      }
    }
    known.push_back(std::move(option));
  };
  add({{"h", "help"}, {}, "Displays help on commandline options."});
  add({{"help-all"}, {}, "Displays help including Qt specific options."});
  add({{"v", "version"}, {}, "Displays version information."});
  add({{kChooseFolder}, {}, "Without FOLDER, ask for the folder first."});
  for (const HeadlessCommand& command : program.commands) add({{command.option}, command.valueName, command.description});
  for (const HeadlessCommand& command : program.commands) {
    for (const CommandOption& option : command.options) add({{option.option}, option.valueName, option.description});
  }
  for (const char* name : kToolkitValueOptions) add({{name}, "value", {}, true});
  for (const char* name : kToolkitFlagOptions) add({{name}, {}, {}, true});
  return known;
}

// The further options of the program's commands, each once, in order.
std::vector<std::string> CommandOptionNames(const ProgramStart& program) {
  std::vector<std::string> names;
  for (const HeadlessCommand& command : program.commands) {
    for (const CommandOption& option : command.options) {
      if (std::find(names.begin(), names.end(), option.option) == names.end()) names.push_back(option.option);
    }
  }
  return names;
}

// The options found on a command line, with their values in the order given.
class FoundOptions {
 public:
  explicit FoundOptions(std::vector<KnownOption> known) : known_(std::move(known)), values_(known_.size()), set_(known_.size()) {}

  // The option named `name`, or none.
  std::optional<std::size_t> Find(const std::string& name) const {
    for (std::size_t k = 0; k < known_.size(); ++k) {
      if (std::find(known_[k].names.begin(), known_[k].names.end(), name) != known_[k].names.end()) return k;
    }
    return std::nullopt;
  }
  const KnownOption& Option(std::size_t k) const { return known_[k]; }
  void Set(std::size_t k) { set_[k] = true; }
  void AddValue(std::size_t k, std::string value) { values_[k].push_back(std::move(value)); }

  // Whether the option with the name `name` (or another name of it) was given.
  bool IsSet(const std::string& name) const {
    const auto k = Find(name);
    return k && set_[*k];
  }
  // The value given last, or empty.
  std::string Value(const std::string& name) const {
    const auto k = Find(name);
    return k && !values_[*k].empty() ? values_[*k].back() : std::string();
  }

 private:
  std::vector<KnownOption> known_;
  std::vector<std::vector<std::string>> values_;
  std::vector<bool> set_;
};

// Reads `arguments` into `found` and `positional`; gives what is wrong, or
// nothing. The reading goes on past an unknown option, which are all named
// together, but a missing or unexpected value is the one thing said.
std::optional<std::string> ReadOptions(const std::vector<std::string>& arguments, FoundOptions& found,
                                       std::vector<std::string>& positional) {
  std::string error;
  std::vector<std::string> unknown;
  bool onlyPositional = false;
  // An option named in `argument` (from `nameStart`, up to a "="), with its
  // value from the argument or the next item.
  const auto take = [&](std::size_t& i, std::size_t nameStart) {
    const std::string& argument = arguments[i];
    const std::size_t assign = argument.find('=');
    const std::string name = argument.substr(nameStart, assign == std::string::npos ? std::string::npos : assign - nameStart);
    const auto k = found.Find(name);
    if (!k) {
      unknown.push_back(name);
      return;
    }
    found.Set(*k);
    if (!found.Option(*k).valueName.empty()) {
      if (assign != std::string::npos) {
        found.AddValue(*k, argument.substr(assign + 1));
      } else if (++i == arguments.size()) {
        error = "Missing value after '" + argument + "'.";
      } else {
        found.AddValue(*k, arguments[i]);
      }
    } else if (assign != std::string::npos) {
      error = "Unexpected value after '" + argument.substr(0, assign) + "'.";
    }
  };
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (onlyPositional) {
      positional.push_back(argument);
    } else if (argument.starts_with("--")) {
      if (argument.size() > 2) {
        take(i, 2);
      } else {
        onlyPositional = true;
      }
    } else if (argument.starts_with('-') && argument.size() > 1) {
      take(i, 1);
    } else {
      positional.push_back(argument);  // "-" too
    }
  }
  if (!error.empty()) return error;
  if (unknown.size() == 1) return "Unknown option '" + unknown.front() + "'.";
  if (unknown.size() > 1) {
    std::string names;
    for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
    return "Unknown options: " + names + ".";
  }
  return std::nullopt;
}

// The characters of UTF-8 text (a byte of none as itself), for the help's
// columns.
std::u32string Characters(std::string_view text) {
  std::u32string characters;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    std::size_t k = 1;
    for (; k < length && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (k < length) code = lead, k = 1;
    characters += code;
    i += k;
  }
  return characters;
}

std::string Utf8(std::u32string_view characters) {
  std::string out;
  for (const char32_t code : characters) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

bool IsSpace(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One entry of the help: its names in a column `nameWidth` wide, its
// description broken into lines that end by column 79, as the suite's help
// has always been laid out.
std::string HelpEntry(std::u32string_view names, std::size_t nameWidth, std::u32string_view description) {
  std::u32string text;
  std::size_t nameIndex = 0;
  const auto nextNames = [&] {
    const std::u32string_view section = names.substr(std::min(nameIndex, names.size()), nameWidth);
    nameIndex += section.size();
    return std::u32string(section);
  };
  const std::ptrdiff_t max = 79 - static_cast<std::ptrdiff_t>(2 + nameWidth + 1);
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(description.size());
  std::ptrdiff_t lineStart = 0;
  std::ptrdiff_t lastBreakable = -1;
  std::ptrdiff_t x = 0;
  for (std::ptrdiff_t i = 0; i < length; ++i) {
    ++x;
    const char32_t c = description[static_cast<std::size_t>(i)];
    if (IsSpace(c)) lastBreakable = i;
    std::ptrdiff_t breakAt = -1;
    std::ptrdiff_t nextLineStart = -1;
    if (x > max && lastBreakable != -1) {
      breakAt = lastBreakable;  // at the last space
      nextLineStart = lastBreakable + 1;
    } else if ((x > max - 1 && lastBreakable == -1) || i == length - 1) {
      breakAt = i + 1;  // no space to break at, or the end
      nextLineStart = breakAt;
    } else if (c == U'\n') {
      breakAt = i;
      nextLineStart = i + 1;
    }
    if (breakAt != -1) {
      std::u32string section = nextNames();
      if (section.size() < nameWidth) section.append(nameWidth - section.size(), U' ');
      text += U"  " + section + U' ';
      text += description.substr(static_cast<std::size_t>(lineStart), static_cast<std::size_t>(breakAt - lineStart));
      text += U'\n';
      x = 0;
      lastBreakable = -1;
      lineStart = nextLineStart;
      // A line doesn't start with a space. (The character the next line
      // starts with is not counted in its width: the layout as it always was.)
      if (lineStart < length && IsSpace(description[static_cast<std::size_t>(lineStart)])) ++lineStart;
      i = lineStart;
    }
  }
  while (nameIndex < names.size()) text += U"  " + nextNames() + U'\n';
  return Utf8(text);
}

void PrintLine(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// The text of a system error, in the language of the person's environment.
const char* SystemError(int err) {
  std::setlocale(LC_ALL, "");
  return std::strerror(err);
}

}  // namespace

std::string HelpText(const ProgramStart& program, bool toolkit) {
  const std::vector<KnownOption> known = KnownOptions(program);
  std::string text = "Usage: " + program.name + " [options] [FOLDER]\n";
  if (!program.description.empty()) text += program.description + "\n";
  text += "\nOptions:\n";
  std::vector<std::u32string> names;
  std::size_t widest = 0;
  for (const KnownOption& option : known) {
    if (option.hidden) continue;
    std::string line;
    for (const std::string& name : option.names) line += (line.empty() ? "" : ", ") + std::string(name.size() == 1 ? "-" : "--") + name;
    if (!option.valueName.empty()) line += " <" + option.valueName + ">";
    names.push_back(Characters(line));
    widest = std::max(widest, names.back().size());
  }
  const std::size_t nameWidth = std::min<std::size_t>(50, widest + 1);
  std::size_t k = 0;
  for (const KnownOption& option : known) {
    if (!option.hidden) text += HelpEntry(names[k++], nameWidth, Characters(option.description));
  }
  text += "\nArguments:\n";
  text += HelpEntry(U"FOLDER", nameWidth, U"The folder to work on (default: the current folder).");
  text.pop_back();  // the last line end
  if (toolkit) {
    text += "\n\nQt options (passed on to the window toolkit; see its documentation):";
    for (const char* name : kToolkitValueOptions) text += std::string("\n  -") + name + " <value>";
    for (const char* name : kToolkitFlagOptions) text += std::string("\n  -") + name;
  }
  return text;
}

ParsedCommandLine ParseCommandLine(const ProgramStart& program, const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  const auto refuse = [&parsed](std::string message) {
    parsed.outcome = ParsedCommandLine::Outcome::kRefused;
    parsed.text = std::move(message);
    return parsed;
  };
  FoundOptions found(KnownOptions(program));
  std::vector<std::string> folders;
  if (const auto error = ReadOptions(arguments, found, folders)) return refuse(*error);
  if (found.IsSet("help") || found.IsSet("help-all")) {
    parsed.outcome = ParsedCommandLine::Outcome::kHelp;
    parsed.text = HelpText(program, found.IsSet("help-all"));
    return parsed;
  }
  if (found.IsSet("version")) {
    parsed.outcome = ParsedCommandLine::Outcome::kVersion;
    parsed.text = program.name + " " + SuiteVersion();
    return parsed;
  }
  if (folders.size() > 1) return refuse("only one folder may be given");
  for (const HeadlessCommand& command : program.commands) {
    if (!found.IsSet(command.option)) continue;
    if (parsed.command != nullptr) return refuse("only one command may be given");
    parsed.command = &command;
    if (!command.valueName.empty()) parsed.commandValue = found.Value(command.option);
  }
  for (const std::string& name : CommandOptionNames(program)) {
    if (!found.IsSet(name)) continue;
    const bool taken = parsed.command != nullptr &&
                       std::any_of(parsed.command->options.begin(), parsed.command->options.end(),
                                   [&](const CommandOption& option) { return option.option == name; });
    if (!taken) return refuse("--" + name + " goes only with a command that takes it");
    parsed.commandOptions[name] = found.Value(name);
  }
  parsed.chooseFolder = found.IsSet(kChooseFolder) && folders.empty();
  if (parsed.command != nullptr && found.IsSet(kChooseFolder)) {
    return refuse("--" + parsed.command->option + " runs without a window; give the folder instead of --choose-folder");
  }
  if (!folders.empty()) parsed.folder = folders.front();
  return parsed;
}

bool EnterFolder(const std::string& name, const std::string& folder) {
  if (::chdir(folder.c_str()) == 0) return true;
  const int err = errno;
  std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), folder.c_str(), SystemError(err));
  std::fflush(stderr);
  return false;
}

void PrintResult(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fflush(stdout);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw IoError(CodeFromErrno(errno, true), {}, IoStep::kOutput);
    }
    done += static_cast<std::size_t>(written);
  }
}

int RunCommand(const std::string& programName, const StartRequest& request, common::Disk& disk) {
  const HeadlessCommand& command = *request.command;
  try {
    if (command.runWithOptions) return command.runWithOptions(disk, request.commandValue, request.commandOptions);
    return command.run(disk, request.commandValue);
  } catch (const IoError& error) {
    // "titlemend: page.htm: file access denied", then what to do about it.
    PrintLine(stderr, CommandErrorLine(programName, error.file(), error.what()));
    std::error_code failed;
    const std::string here = std::filesystem::current_path(failed).string();
    PrintLine(stderr, IoErrorAdvice(error, here, AdviceFor::kCommandLine));
    return 1;
  } catch (const std::exception& error) {
    PrintLine(stderr, WithFullStop(error.what()));
    return 1;
  }
}

namespace {

// ReadCommandLine; with `startFolder`, the folder it was started in is
// opened into it just before another folder is entered for the window (a
// command needs no way back).
StartRequest ReadCommandLine(const ProgramStart& program, const std::vector<std::string>& arguments, int* startFolder) {
  const ParsedCommandLine parsed = ParseCommandLine(program, arguments);
  StartRequest request;
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::kHelp:
    case ParsedCommandLine::Outcome::kVersion:
      PrintLine(stdout, parsed.text);
      request.exitCode = 0;
      return request;
    case ParsedCommandLine::Outcome::kRefused:
      PrintLine(stderr, program.name + ": " + parsed.text);
      PrintLine(stderr, "Try '" + program.name + " --help'.");
      request.exitCode = 1;
      return request;
    case ParsedCommandLine::Outcome::kRun:
      break;
  }
  request.chooseFolder = parsed.chooseFolder;
  request.command = parsed.command;
  request.commandValue = parsed.commandValue;
  request.commandOptions = parsed.commandOptions;
  if (parsed.folder && startFolder != nullptr && parsed.command == nullptr) {
    *startFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (parsed.folder && !EnterFolder(program.name, *parsed.folder)) request.exitCode = 1;
  return request;
}

}  // namespace

StartRequest ReadCommandLine(const ProgramStart& program, const std::vector<std::string>& arguments) {
  return ReadCommandLine(program, arguments, nullptr);
}

std::string SuiteVersion() { return SUITE_VERSION; }

namespace {

// No folder was entered, so none to go back to (RunCommandLine).
constexpr int kNoStartFolder = -2;

// Set by RunCommandLine before it runs a command: the process is the
// program's own, not a test's (see EndCommandHere).
bool commandEndsProcess = false;

}  // namespace

void EndCommandHere(int code) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return;
#endif
#endif
  if (!commandEndsProcess) return;
  // Whatever a stream still holds goes out first; a failure to write it
  // leaves the end to the command, which reports it.
  if (std::fflush(stdout) != 0 || std::fflush(stderr) != 0) return;
  ::_exit(code);
}

namespace {

// The running program's own file, or empty when the system doesn't tell.
std::string OwnFile() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return {};
  self.resize(static_cast<std::size_t>(length));
  return self;
}

}  // namespace

std::string PrivateFile(std::string_view file) {
  const std::string self = OwnFile();
  if (self.empty()) return std::string(file);
  const std::string folder = self.substr(0, self.find_last_of('/') + 1);
  std::string beside = folder + std::string(file);
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return folder + SUITE_PRIVATE_DIR + "/" + std::string(file);
}

int RunCommandLine(int argc, char** argv, const ProgramStart& program, const char* windowProgram) {
  // The window's program is started from the folder this one was started
  // in, with the same command line, which it reads again for itself: where
  // the command line names another folder, this one goes back first.
  int startFolder = kNoStartFolder;
  RealDisk disk;
  const StartRequest request = ReadCommandLine(program, std::vector<std::string>(argv, argv + argc), &startFolder);
  if (request.exitCode) return *request.exitCode;
  if (request.command != nullptr) {
    commandEndsProcess = true;
    return RunCommand(program.name, request, disk);
  }
  const std::string window = PrivateFile(windowProgram);
  if (startFolder != kNoStartFolder && (startFolder < 0 || ::fchdir(startFolder) != 0)) {
    std::fprintf(stderr, "%s: the folder it was started in is gone\n", program.name.c_str());
    return 1;
  }
  std::fflush(stdout);
  // The window's boxes are captioned by this program, the one the person
  // started, not by the window's program.
  if (const std::string self = OwnFile(); !self.empty()) ::setenv(kStartedProgramVariable, self.c_str(), 1);
  ::execv(window.c_str(), argv);
  const int err = errno;
  std::fprintf(stderr, "%s: can't start its window, %s: %s\n", program.name.c_str(), window.c_str(), SystemError(err));
  return 1;
}

}  // namespace common
