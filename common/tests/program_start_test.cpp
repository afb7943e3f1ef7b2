// The start of a program, in process: what a command line means (the
// command, its value and options, the folder, or why it is refused), the
// help as it is laid out, and the folder the start leaves the program in.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/real_disk.h"
#include "program_start.h"

namespace {

using Outcome = common::ParsedCommandLine::Outcome;

// A program with a command that takes a value, one with further options
// (one of them named as an option of the toolkit, "title") and descriptions
// that need breaking.
common::ProgramStart Sample(std::string* ranWith = nullptr, common::CommandOptions* seen = nullptr) {
  // The two commands differ in how they run: "collect" has a plain run that gets the value,
  // "build" has runWithOptions and gets its options as well. A null pointer means that the test
  // doesn't look at what the command received, which suits the tests that only parse or print the
  // help.
  return {.name = "sample",
          .description = "A sample program whose description is one line.",
          .commands = {{.option = "collect",
                        .valueName = "NAME",
                        .description = "Collect NAME.",
                        .run =
                            [ranWith](common::Disk&, const std::string& value) {
                              // The lambda holds a copy of the pointer, so the string it points to
                              // must live as long as the command may still be run.
                              if (ranWith != nullptr) *ranWith = value;
                              return 0;
                            }},
                       {.option = "build",
                        .valueName = {},
                        .description = "Build the whole thing from every part that there is in the folder, however "
                                       "many parts there are, and say how it went.",
                        .run = {},
                        .options = {{"title", "TEXT",
                                     "With --build: averyveryveryveryveryveryveryveryveryveryveryveryverylongword"
                                     "withoutanyspaceatall and after."},
                                    {"speed", "MS",
                                     "T\u1ED1c \u0111\u1ED9 c\u1EE7a tr\u00ECnh chi\u1EBFu, t\u00EDnh b\u1EB1ng mili "
                                     "gi\u00E2y, m\u1EB7c \u0111\u1ECBnh l\u00E0 hai ngh\u00ECn hai tr\u0103m hai "
                                     "m\u01B0\u01A1i hai."},
                                    {"lines", {}, "First line.\nSecond line,  after two spaces."}},
                        .runWithOptions =
                            [seen](common::Disk&, const std::string&, const common::CommandOptions& given) {
                              // The whole set is copied, so a test can also see that an option not
                              // given is absent.
                              if (seen != nullptr) *seen = given;
                              // Neither 0 nor 1, so a test can tell this command's own result from
                              // a plain success and from the 1 of a refused start.
                              return 3;
                            }}},
          .makeWindow = {}};
}

// Runs the parser alone on a command line without its first item. No folder is entered and no
// command run, so the folders named in the tables need not exist.
common::ParsedCommandLine Parse(const std::vector<std::string>& items) {
  // The result holds a pointer to a command, which the tests read after this function has
  // returned. The program is static so that it is still there by then.
  static const common::ProgramStart program = Sample();
  // The program's own path comes first, as in argv. It is not counted as a folder: with no further
  // items the parsed folder is absent.
  std::vector<std::string> arguments = {"/usr/bin/sample"};
  arguments.insert(arguments.end(), items.begin(), items.end());
  return common::ParseCommandLine(program, arguments);
}

// Restores the working folder that a test changes.
class KeepFolder {
 public:
  // Runs also when a failed ASSERT leaves the test early. In the tests below it is declared before
  // the temporary folder and so destroyed after it: the folder is removed first, then the process
  // goes back to where it was.
  ~KeepFolder() { std::filesystem::current_path(folder_); }

 private:
  // Taken when the object is made, so a KeepFolder has to stand before the call that changes the
  // working folder.
  std::filesystem::path folder_ = std::filesystem::current_path();
};

// A new empty folder, removed with what it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp writes the real name over the six X's, so it needs a buffer of its own that may be
    // changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "program_start.XXXXXX").string();
    // The pointer returned leads into the local pattern; the assignment copies the characters
    // before the pattern goes away.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Compares device and inode instead of the text of the paths, so "." equals the folder's full
// path, also when that path leads through a symbolic link. Where one of the two can't be looked
// up, the answer is false.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The name becomes the last part of the test's name, so it has to be unique within its table and
// may hold only letters, digits and underscores.
struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

// Each command line refused, with what is said about it.
TEST_P(RefusedCommandLine, SaysWhatIsWrong) {
  const common::ParsedCommandLine parsed = Parse(GetParam().arguments);
  EXPECT_EQ(parsed.outcome, Outcome::kRefused);
  // The whole text is compared. A complaint about a value repeats the dashes as typed
  // ("-collect"), one about an unknown option leaves them out, and one about an option without its
  // command shows two dashes even when "-title" was typed.
  EXPECT_EQ(parsed.text, GetParam().message);
}

// At most two dashes are taken off, so "---x" is the unknown option "-x", and the name ends at
// "=", so "--=x" has an empty one. Unknown names are all listed in their order, repeats included:
// "a, b, a". A missing value is said before an unknown option, and an unknown option before the
// help. A value used up by its option is no folder, which is why "--collect x" adds nothing to the
// count of folders.
INSTANTIATE_TEST_SUITE_P(
    ProgramStart, RefusedCommandLine,
    ::testing::Values(
        RefusedCase{"unknown", {"--frobnicate"}, "Unknown option 'frobnicate'."},
        RefusedCase{"unknown_with_one_dash", {"-frobnicate"}, "Unknown option 'frobnicate'."},
        RefusedCase{"unknown_letter", {"-x"}, "Unknown option 'x'."},
        RefusedCase{"letters_are_no_short_options", {"-hv"}, "Unknown option 'hv'."},
        RefusedCase{"case_counts", {"--Help"}, "Unknown option 'Help'."},
        RefusedCase{"three_dashes", {"---x"}, "Unknown option '-x'."},
        RefusedCase{"no_name", {"--=x"}, "Unknown option ''."},
        RefusedCase{"no_name_one_dash", {"-=x"}, "Unknown option ''."},
        RefusedCase{"all_unknown_named", {"--a", "--collect", "x", "--b=1", "--a"}, "Unknown options: a, b, a."},
        RefusedCase{"unknown_before_help", {"--help", "--frobnicate"}, "Unknown option 'frobnicate'."},
        RefusedCase{"unknown_no_text", {"--d\xff"}, "Unknown option 'd\xff'."},
        RefusedCase{"missing_value", {"--collect"}, "Missing value after '--collect'."},
        RefusedCase{"missing_value_one_dash", {"-collect"}, "Missing value after '-collect'."},
        RefusedCase{"missing_value_of_an_option", {"--build", "--title"}, "Missing value after '--title'."},
        RefusedCase{"missing_value_of_the_toolkit", {"-platform"}, "Missing value after '-platform'."},
        RefusedCase{"missing_value_said_over_unknown", {"--x", "--collect"}, "Missing value after '--collect'."},
        RefusedCase{"unexpected_value", {"--help=x"}, "Unexpected value after '--help'."},
        RefusedCase{"unexpected_value_of_a_letter", {"-h=1"}, "Unexpected value after '-h'."},
        RefusedCase{"unexpected_value_of_a_command", {"--build=1"}, "Unexpected value after '--build'."},
        RefusedCase{"unexpected_value_of_the_toolkit", {"-reverse=1"}, "Unexpected value after '-reverse'."},
        RefusedCase{"two_folders", {"a", "b"}, "only one folder may be given"},
        RefusedCase{"two_folders_around_an_option", {"a", "--choose-folder", "b"}, "only one folder may be given"},
        RefusedCase{"two_folders_after_the_end_of_options", {"--", "a", "--help"}, "only one folder may be given"},
        RefusedCase{"two_commands", {"--collect", "x", "--build"}, "only one command may be given"},
        RefusedCase{"option_without_its_command", {"--title", "x"}, "--title goes only with a command that takes it"},
        RefusedCase{"option_of_another_command", {"--collect", "x", "--speed=1"},
                    "--speed goes only with a command that takes it"},
        RefusedCase{"option_named_as_the_toolkits", {"-title", "x"}, "--title goes only with a command that takes it"},
        RefusedCase{"command_with_choose_folder", {"--choose-folder", "--collect", "x"},
                    "--collect runs without a window; give the folder instead of --choose-folder"},
        RefusedCase{"command_with_choose_folder_and_folder", {"--build", "a", "--choose-folder"},
                    "--build runs without a window; give the folder instead of --choose-folder"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

struct AcceptedCase {
  const char* name;
  std::vector<std::string> arguments;
  // Absent when the command line names no folder. That is not the same as an empty string, which
  // is a folder given with an empty name.
  std::optional<std::string> folder;
  const char* command;  // its option, or none
  std::string value;
  // Compared as a whole, so an option that turns up without being expected fails the case too. An
  // option that takes no value, such as "lines", is present with an empty one.
  common::CommandOptions options;
  bool chooseFolder;
};

class AcceptedCommandLine : public ::testing::TestWithParam<AcceptedCase> {};

// Each command line taken, with the command, its value and options and the
// folder it names, all as the very bytes given.
TEST_P(AcceptedCommandLine, MeansWhatItSays) {
  const AcceptedCase& expected = GetParam();
  const common::ParsedCommandLine parsed = Parse(expected.arguments);
  // Stops here when the line was refused, as the other fields are of interest only for a run; the
  // printed text then tells why it was refused.
  ASSERT_EQ(parsed.outcome, Outcome::kRun) << parsed.text;
  EXPECT_EQ(parsed.folder, expected.folder);
  if (expected.command == nullptr) {
    EXPECT_EQ(parsed.command, nullptr);
  } else {
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(parsed.command, nullptr);
    EXPECT_EQ(parsed.command->option, expected.command);
  }
  // Empty both without a command and for "--collect="; the command pointer checked above tells the
  // two apart.
  EXPECT_EQ(parsed.commandValue, expected.value);
  EXPECT_EQ(parsed.commandOptions, expected.options);
  // Stays false for "--choose-folder a": with a folder given there is nothing left to ask,
  // wherever the option stands.
  EXPECT_EQ(parsed.chooseFolder, expected.chooseFolder);
}

// A value is whatever item follows, even "--help" after "--collect", and with "=" it starts after
// the first one, so "--collect=a=b" gives "a=b". Toolkit options are stepped over with their
// values: in "-platform offscreen ... -reverse ... a" the item "offscreen" belongs to -platform,
// -reverse takes none, and "a" is left as the folder. Were a toolkit option's value not known as
// such, it would count as a second folder. Bytes that are not valid UTF-8 must come out unchanged.
INSTANTIATE_TEST_SUITE_P(
    ProgramStart, AcceptedCommandLine,
    ::testing::Values(
        AcceptedCase{"nothing", {}, std::nullopt, nullptr, "", {}, false},
        AcceptedCase{"folder", {"my folder"}, "my folder", nullptr, "", {}, false},
        AcceptedCase{"one_dash_is_a_folder", {"-"}, "-", nullptr, "", {}, false},
        AcceptedCase{"empty_is_a_folder", {""}, "", nullptr, "", {}, false},
        AcceptedCase{"end_of_options_alone", {"--"}, std::nullopt, nullptr, "", {}, false},
        AcceptedCase{"end_of_options_before_an_option", {"--", "--help"}, "--help", nullptr, "", {}, false},
        AcceptedCase{"end_of_options_after_the_folder", {"a", "--"}, "a", nullptr, "", {}, false},
        AcceptedCase{"choose_folder", {"--choose-folder"}, std::nullopt, nullptr, "", {}, true},
        AcceptedCase{"choose_folder_with_one_dash", {"-choose-folder"}, std::nullopt, nullptr, "", {}, true},
        AcceptedCase{"choose_folder_with_a_folder", {"--choose-folder", "a"}, "a", nullptr, "", {}, false},
        AcceptedCase{"command_value_next", {"--collect", "my list"}, std::nullopt, "collect", "my list", {}, false},
        AcceptedCase{"command_value_after_equals", {"--collect=a=b"}, std::nullopt, "collect", "a=b", {}, false},
        AcceptedCase{"command_value_empty", {"--collect="}, std::nullopt, "collect", "", {}, false},
        AcceptedCase{"command_with_one_dash", {"-collect", "x"}, std::nullopt, "collect", "x", {}, false},
        AcceptedCase{"command_value_like_an_option", {"--collect", "--help"}, std::nullopt, "collect", "--help", {},
                     false},
        AcceptedCase{"command_given_twice_takes_the_last", {"--collect", "a", "--collect", "b"}, std::nullopt,
                     "collect", "b", {}, false},
        AcceptedCase{"command_after_the_folder", {"f", "--collect", "x"}, "f", "collect", "x", {}, false},
        AcceptedCase{"command_value_no_text", {"--collect", "caf\xe9"}, std::nullopt, "collect", "caf\xe9", {},
                     false},
        AcceptedCase{"folder_no_text", {"d\xff", "--collect", "x"}, "d\xff", "collect", "x", {}, false},
        AcceptedCase{"folder_utf8", {"caf\xc3\xa9 \xf0\x9f\x93\x81"}, "caf\xc3\xa9 \xf0\x9f\x93\x81", nullptr, "",
                     {}, false},
        AcceptedCase{"folder_cut_sequence", {"a\xc3"}, "a\xc3", nullptr, "", {}, false},
        AcceptedCase{"folder_overlong_and_surrogate", {"\xc0\xaf\xed\xb3\xbf\xff"}, "\xc0\xaf\xed\xb3\xbf\xff",
                     nullptr, "", {}, false},
        AcceptedCase{"options_of_the_command",
                     {"--build", "--title", "\xc4\x90\xc3\xa0 L\xe1\xba\xa1t", "-speed=5", "--lines"},
                     std::nullopt,
                     "build",
                     "",
                     {{"title", "\xc4\x90\xc3\xa0 L\xe1\xba\xa1t"}, {"speed", "5"}, {"lines", ""}},
                     false},
        AcceptedCase{"option_value_no_text", {"--title=\xff", "--build"}, std::nullopt, "build", "",
                     {{"title", "\xff"}}, false},
        AcceptedCase{"option_given_twice_takes_the_last", {"--build", "--speed", "1", "--speed", "2"},
                     std::nullopt, "build", "", {{"speed", "2"}}, false},
        AcceptedCase{"toolkit_options_for_the_window",
                     {"-platform", "offscreen", "--style=fusion", "-reverse", "-qmljsdebugger", "port:1", "a"},
                     "a",
                     nullptr,
                     "",
                     {},
                     false},
        AcceptedCase{"toolkit_option_with_a_command", {"-style", "fusion", "--collect", "x"}, std::nullopt,
                     "collect", "x", {}, false}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

struct EndingCase {
  const char* name;
  std::vector<std::string> arguments;
  Outcome outcome;
  // Read only when the outcome is the help; for the version it has no effect.
  bool toolkit;  // the help with the toolkit's options
};

class EndingCommandLine : public ::testing::TestWithParam<EndingCase> {};

// The help and the version, whatever else the command line holds but for an
// unknown option or a bad value; the help goes before the version.
TEST_P(EndingCommandLine, PrintsTheHelpOrTheVersion) {
  const common::ParsedCommandLine parsed = Parse(GetParam().arguments);
  ASSERT_EQ(parsed.outcome, GetParam().outcome) << parsed.text;
  if (parsed.outcome == Outcome::kVersion) {
    // The version is asked for and not written out, so the test holds when the number changes.
    EXPECT_EQ(parsed.text, "sample " + common::SuiteVersion());
  } else {
    // Only the choice between the two helps is checked here, since both sides come from HelpText;
    // the layout itself is compared with a written text in the tests that follow.
    EXPECT_EQ(parsed.text, common::HelpText(Sample(), GetParam().toolkit));
  }
}

// The help wins over mistakes that would refuse the line without it: "a b" alone is one folder too
// many, and "--title x" lacks its command. With "--help --help-all" the longer help is printed,
// although the shorter was asked for first. The single letters work with one dash or two.
INSTANTIATE_TEST_SUITE_P(
    ProgramStart, EndingCommandLine,
    ::testing::Values(EndingCase{"help", {"--help"}, Outcome::kHelp, false},
                      EndingCase{"h", {"-h"}, Outcome::kHelp, false},
                      EndingCase{"h_with_two_dashes", {"--h"}, Outcome::kHelp, false},
                      EndingCase{"help_with_one_dash", {"-help"}, Outcome::kHelp, false},
                      EndingCase{"help_all", {"--help-all"}, Outcome::kHelp, true},
                      EndingCase{"help_all_with_one_dash", {"-help-all"}, Outcome::kHelp, true},
                      EndingCase{"help_all_and_help", {"--help", "--help-all"}, Outcome::kHelp, true},
                      EndingCase{"help_over_version", {"--version", "--help"}, Outcome::kHelp, false},
                      EndingCase{"help_over_two_folders", {"a", "b", "--help"}, Outcome::kHelp, false},
                      EndingCase{"help_over_an_option_without_its_command", {"--title", "x", "-h"}, Outcome::kHelp,
                                 false},
                      EndingCase{"version", {"--version"}, Outcome::kVersion, false},
                      EndingCase{"v", {"-v"}, Outcome::kVersion, false},
                      EndingCase{"version_with_one_dash", {"-version"}, Outcome::kVersion, false},
                      EndingCase{"version_with_a_command", {"--collect", "x", "--version"}, Outcome::kVersion, false},
                      EndingCase{"version_with_the_toolkits", {"-platform", "offscreen", "-v"}, Outcome::kVersion,
                                 false}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The help laid out as it always was: names in a column one wider than the
// widest, descriptions broken at a space before column 80 (a word too long
// for a line where it fills one), a line end of the description kept, and
// the toolkit's options with --help-all. (Written out as Qt 6's
// QCommandLineParser laid out the same options.)
TEST(ProgramStart, HelpIsLaidOutInColumns) {
  // The widest name, "--collect <NAME>", has 16 characters. One more makes 17, and with the indent
  // of 2 and a space between, descriptions start after 20 columns. Widths count characters and not
  // bytes: the first line of --speed holds 56 characters in 76 bytes, so counting bytes would
  // break it earlier. The two spaces inside the description of --lines are kept.
  const std::string help =
      "Usage: sample [options] [FOLDER]\n"
      "A sample program whose description is one line.\n"
      "\n"
      "Options:\n"
      "  -h, --help        Displays help on commandline options.\n"
      "  --help-all        Displays help including Qt specific options.\n"
      "  -v, --version     Displays version information.\n"
      "  --choose-folder   Without FOLDER, ask for the folder first.\n"
      "  --collect <NAME>  Collect NAME.\n"
      "  --build           Build the whole thing from every part that there is in the\n"
      "                    folder, however many parts there are, and say how it went.\n"
      "  --title <TEXT>    With --build:\n"
      "                    averyveryveryveryveryveryveryveryveryveryveryveryverylongwor\n"
      "                    dwithoutanyspaceatall and after.\n"
      "  --speed <MS>      T\u1ED1c \u0111\u1ED9 c\u1EE7a tr\u00ECnh chi\u1EBFu, t\u00EDnh b\u1EB1ng mili "
      "gi\u00E2y, m\u1EB7c \u0111\u1ECBnh l\u00E0\n"
      "                    hai ngh\u00ECn hai tr\u0103m hai m\u01B0\u01A1i hai.\n"
      "  --lines           First line.\n"
      "                    Second line,  after two spaces.\n"
      "\n"
      "Arguments:\n"
      "  FOLDER            The folder to work on (default: the current folder).";
  EXPECT_EQ(common::HelpText(Sample(), false), help);
  // The shorter help has no line end after its last line, so the toolkit's part brings its own two
  // and leaves what stands before it unchanged. "-title" is in this list although the sample has
  // an option of that name, which takes precedence when a line is parsed.
  EXPECT_EQ(common::HelpText(Sample(), true),
            help +
                "\n\nQt options (passed on to the window toolkit; see its documentation):\n"
                "  -platform <value>\n  -platformpluginpath <value>\n  -platformtheme <value>\n  -plugin <value>\n"
                "  -qwindowgeometry <value>\n  -qwindowicon <value>\n  -qwindowtitle <value>\n  -session <value>\n"
                "  -style <value>\n  -stylesheet <value>\n  -display <value>\n  -geometry <value>\n"
                "  -title <value>\n  -name <value>\n  -dialogs <value>\n  -fontengine <value>\n"
                "  -qmljsdebugger <value>\n  -reverse\n  -widgetcount\n  -nograb\n  -dograb\n  -sync");
}

// A name wider than 50 columns is broken into the column; an option
// without a description is its name alone; a program without a description
// has no line for it.
TEST(ProgramStart, HelpBreaksANameTooWide) {
  // With its dashes the long name is exactly 50 characters, so " <VALUE>" no longer fits and goes
  // to the next line, its leading space included. Descriptions start after 2 + 50 + 1 = 53
  // columns, which leaves them so little room that even the built-in ones are broken.
  const common::ProgramStart program = {
      .name = "wide",
      .description = {},
      .commands = {{.option = "an-option-with-a-name-much-longer-than-any-other",
                    .valueName = "VALUE",
                    .description = "Its description.",
                    .run = {}},
                   {.option = "short", .valueName = {}, .description = {}, .run = {}}},
      .makeWindow = {}};
  EXPECT_EQ(common::HelpText(program, false),
            "Usage: wide [options] [FOLDER]\n"
            "\n"
            "Options:\n"
            "  -h, --help                                         Displays help on\n"
            "                                                     commandline options.\n"
            "  --help-all                                         Displays help including Qt\n"
            "                                                     specific options.\n"
            "  -v, --version                                      Displays version\n"
            "                                                     information.\n"
            "  --choose-folder                                    Without FOLDER, ask for\n"
            "                                                     the folder first.\n"
            "  --an-option-with-a-name-much-longer-than-any-other Its description.\n"
            "   <VALUE>\n"
            "  --short\n"
            "\n"
            "Arguments:\n"
            "  FOLDER                                             The folder to work on\n"
            "                                                     (default: the current\n"
            "                                                     folder).");
}

TEST(ProgramStart, AFolderBecomesTheWorkingFolder) {
  // ReadCommandLine changes the working folder of the whole process. Without this object the tests
  // run afterwards would start in a folder that has been removed.
  KeepFolder keep;
  TemporaryFolder folder;
  // A temporary program will do here because no command is given. Tests that use the command keep
  // the program in a variable, as the request points into its list of commands.
  const auto request = common::ReadCommandLine(Sample(), {"sample", folder.path()});
  EXPECT_FALSE(request.exitCode);
  EXPECT_FALSE(request.chooseFolder);
  EXPECT_EQ(request.command, nullptr);
  EXPECT_TRUE(SameFolder(".", folder.path()));
}

TEST(ProgramStart, NoArgumentKeepsTheWorkingFolder) {
  KeepFolder keep;
  const std::filesystem::path before = std::filesystem::current_path();
  const auto request = common::ReadCommandLine(Sample(), {"sample"});
  EXPECT_FALSE(request.exitCode);
  EXPECT_FALSE(request.chooseFolder);
  // The paths can be compared as text here, since nothing should have moved the process between
  // the two calls.
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(ProgramStart, ChooseFolderAsksOnlyWithoutAFolder) {
  KeepFolder keep;
  TemporaryFolder folder;
  const auto program = Sample();
  // Reading the option only sets the flag; no dialog is opened by this call.
  EXPECT_TRUE(common::ReadCommandLine(program, {"sample", "--choose-folder"}).chooseFolder);
  const auto request = common::ReadCommandLine(program, {"sample", "--choose-folder", folder.path()});
  EXPECT_FALSE(request.exitCode);
  EXPECT_FALSE(request.chooseFolder);
  EXPECT_TRUE(SameFolder(".", folder.path()));
}

TEST(ProgramStart, AMissingFolderEndsWith1) {
  KeepFolder keep;
  TemporaryFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  // The line is well formed, with one folder and one command. It fails only when the folder is to
  // be entered, and the exit code then ends the start before the command is reached.
  const auto request = common::ReadCommandLine(Sample(), {"sample", folder.path() + "/none", "--collect", "x"});
  EXPECT_EQ(request.exitCode, std::optional<int>(1));
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(ProgramStart, ACommandIsFoundWithItsValue) {
  KeepFolder keep;
  std::string ranWith;
  const common::ProgramStart program = Sample(&ranWith);
  const auto request = common::ReadCommandLine(program, {"sample", "--collect", "my list"});
  EXPECT_FALSE(request.exitCode);
  // Compares addresses: the request refers to the command in this very program, not to a copy, so
  // the program must outlive the request. An ASSERT, because the command is run below.
  ASSERT_EQ(request.command, &program.commands.front());
  EXPECT_EQ(request.commandValue, "my list");
  common::RealDisk disk;
  // The command's own result is handed back; the string shows that the command ran, and with which
  // value.
  EXPECT_EQ(common::RunCommand("sample", request, disk), 0);
  EXPECT_EQ(ranWith, "my list");
}

// A command's further options come with their values; one not given is
// absent, and one given without its command is refused.
TEST(ProgramStart, ACommandsOptionsComeWithTheirValues) {
  KeepFolder keep;
  common::CommandOptions seen;
  const common::ProgramStart program = Sample(nullptr, &seen);
  const auto request = common::ReadCommandLine(program, {"sample", "--build", "--title", "\xc4\x90\xc3\xa0 L\xe1\xba\xa1t"});
  EXPECT_FALSE(request.exitCode);
  EXPECT_EQ(request.command, &program.commands.back());
  common::RealDisk disk;
  EXPECT_EQ(common::RunCommand("sample", request, disk), 3);
  // Only "title" is there. "speed" and "lines" are absent and not empty, which matters because
  // "lines" has an empty value when it is given.
  EXPECT_EQ(seen, (common::CommandOptions{{"title", "\xc4\x90\xc3\xa0 L\xe1\xba\xa1t"}}));
  // The refusal comes from reading the line, so no command runs. In the second case a command is
  // given, but "speed" belongs to "build" and not to "collect".
  EXPECT_EQ(common::ReadCommandLine(program, {"sample", "--title", "x"}).exitCode, std::optional<int>(1));
  EXPECT_EQ(common::ReadCommandLine(program, {"sample", "--collect", "x", "--speed", "1"}).exitCode,
            std::optional<int>(1));
}

// A command that ends its process early where the program runs it ends
// nothing when a test runs it in its own process: the command's run
// returns, and the test goes on.
TEST(ProgramStart, ACommandsEarlyEndIsNoneInATestsProcess) {
  KeepFolder keep;
  common::ProgramStart program = Sample();
  // Replaces the command's function before the line is read. The 7 can only come back if the
  // function goes on past EndCommandHere, whose own argument is 0.
  program.commands.front().run = [](common::Disk&, const std::string&) {
    common::EndCommandHere(0);
    return 7;
  };
  const auto request = common::ReadCommandLine(program, {"sample", "--collect", "x"});
  common::RealDisk disk;
  EXPECT_EQ(common::RunCommand("sample", request, disk), 7);
}

TEST(ProgramStart, ACommandDoesNotChooseAFolder) {
  KeepFolder keep;
  // The parser's refusal of this pair turns into exit code 1 here. The order of the two options
  // makes no difference: the table above has them the other way round.
  const auto request = common::ReadCommandLine(Sample(), {"sample", "--collect", "x", "--choose-folder"});
  EXPECT_EQ(request.exitCode, std::optional<int>(1));
}

// A folder whose name is no text is entered by its bytes, and a command's
// value that is no text reaches the command as given.
TEST(ProgramStart, AFolderThatIsNoTextIsEntered) {
  KeepFolder keep;
  TemporaryFolder folder;
  // The byte 0xFF occurs nowhere in UTF-8, so a path turned into text and back on its way would no
  // longer name this folder.
  const std::string inside = folder.path() + "/d\xff";
  // The folder has to be there first, as a missing one ends the start with 1 and would hide what
  // is tested.
  ASSERT_EQ(::mkdir(inside.c_str(), 0755), 0);
  std::string ranWith;
  const common::ProgramStart program = Sample(&ranWith);
  const auto request = common::ReadCommandLine(program, {"sample", inside, "--collect", "caf\xe9"});
  EXPECT_FALSE(request.exitCode);
  // 0xE9 begins a sequence of three bytes in UTF-8, but nothing follows it here. The value is
  // checked twice, in the request and again after the command has received it, so a conversion at
  // either point would show.
  EXPECT_EQ(request.commandValue, "caf\xe9");
  EXPECT_TRUE(SameFolder(".", inside));
  common::RealDisk disk;
  EXPECT_EQ(common::RunCommand("sample", request, disk), 0);
  EXPECT_EQ(ranWith, "caf\xe9");
}

}  // namespace
