/*
 * Pins down the texts a user sees when something fails: the message of a code, its full stop, the
 * program's title, the line a command prints and the advice in a window or a shell. The expected
 * texts are compared whole, apart from one sweep that only looks for the file's name and a stray
 * word. IoError ties code, message and file together: what() gives the message alone and the file
 * is kept beside it. The conversion of text to a number is tested here too, with its limits and
 * the wording of its error.
 */
#include "common/io_error.h"

#include <gtest/gtest.h>

#include <optional>

using namespace common;

TEST(IoErrorMessage, NamesTheKnownCodesAndNumbersTheRest) {
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},       {3, "Invalid filename"},      {4, "Too many open files"},
      {5, "File access denied"},   {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {32, "I/O error 32"},      {183, "I/O error 183"},
      {103, "I/O error 103"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(IoErrorMessage(code), text) << code;
    // The exception has to agree with the function: the same code comes back, and what() is the
    // same text.
    const IoError error(code);
    EXPECT_EQ(error.code(), code);
    EXPECT_STREQ(error.what(), text);
  }
}

// In ASCII '.' is 46. So '/' (47) gets a stop, while '-' (45) and ')' (41) get none, and a text
// that ends in '.' is left alone because 46 is not above 46. An empty text has no last character
// to look at and stays empty.
TEST(WithFullStop, AddsAStopOnlyAfterACharacterAboveTheFullStop) {
  const std::pair<const char*, const char*> cases[] = {
      {"File not found", "File not found."},
      {"I/O error 183", "I/O error 183."},  // '3' is above '.'
      {"Ends with a stop.", "Ends with a stop."},
      {"ends with a dash -", "ends with a dash -"},
      {"closing bracket)", "closing bracket)"},
      {"ends with a slash/", "ends with a slash/."},
      {"'x' is not a valid integer value", "'x' is not a valid integer value."},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(WithFullStop(message), shown) << message;
  // The last byte is 0xA9, which is 169 as an unsigned value but -87 as a signed char; compared as
  // signed it would fall below 46 and the stop would be lost.
  EXPECT_EQ(WithFullStop("caf\xC3\xA9"), "caf\xC3\xA9.");  // codes above 127 count as above '.'
}

// Both kinds of separator cut off the folder. "ALBUMSMITH.EXE" then loses everything from its
// first dot, keeps its first letter as given and has the rest lowered: "Albumsmith". A small first
// letter is not raised.
TEST(ProgramTitle, IsTheFileNameUpToTheFirstDotWithTheRestLowerCased) {
  EXPECT_EQ(ProgramTitle("/usr/bin/albumsmith"), "albumsmith");
  EXPECT_EQ(ProgramTitle("C:\\Tools\\ALBUMSMITH.EXE"), "Albumsmith");
  EXPECT_EQ(ProgramTitle("build/tests/mailsieve.window_tests"), "mailsieve");
  EXPECT_EQ(ProgramTitle("TitleMend"), "Titlemend");
}

struct ConversionCase {
  const char* text;
  std::optional<std::int32_t> value;  // nullopt: the conversion fails
};

// Spaces are skipped in front but refused behind, and a tab is refused on either side. Hexadecimal
// takes "$", "x" or "0x" in either case, without a sign, and fills the 32 bits: "$FFFFFFFF" is -1,
// while "$100000000" needs a 33rd bit and fails. Decimal stops at the limits of the signed type,
// so 2147483648 fails and -2147483648 does not.
TEST(StrToInt, ConvertsTheWholeTextOrFails) {
  const ConversionCase cases[] = {
      {" 1500", 1500},        {"$5DC", 1500},         {"-200", -200},         {"0", 0},
      {"1500 ", std::nullopt}, {"", std::nullopt},     {"abc", std::nullopt},  {"   ", std::nullopt},
      {"+7", 7},              {"   42", 42},          {"007", 7},             {"$5dc", 1500},
      {"x5DC", 1500},         {"X5dc", 1500},         {"0x5DC", 1500},        {"0X5dc", 1500},
      {"$FFFFFFFF", -1},      {"$80000000", INT32_MIN}, {"$100000000", std::nullopt},
      {"-$5", std::nullopt},  {"+0x5", std::nullopt}, {"$", std::nullopt},    {"0x", std::nullopt},
      {"$G", std::nullopt},   {"-", std::nullopt},    {"+", std::nullopt},    {"1 2", std::nullopt},
      {"\t5", std::nullopt},  {"5\t", std::nullopt},  {"1.5", std::nullopt},  {"1e3", std::nullopt},
      {"2147483647", INT32_MAX}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
      {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt}, {"- 5", std::nullopt},
  };
  for (const ConversionCase& c : cases) {
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value) << '"' << c.text << '"';
    } else {
      EXPECT_THROW(StrToInt(c.text), ConvertError) << '"' << c.text << '"';
    }
  }
}

TEST(StrToInt, TheErrorQuotesTheWholeText) {
  // Caught by hand, since EXPECT_THROW checks the type of the error but not its text. FAIL is
  // reached only when nothing was thrown.
  try {
    StrToInt("1500 ");
    FAIL() << "no error";
  } catch (const ConvertError& error) {
    EXPECT_STREQ(error.what(), "'1500 ' is not a valid integer value");
  }
  try {
    StrToInt("");
    FAIL() << "no error";
  } catch (const ConvertError& error) {
    EXPECT_STREQ(error.what(), "'' is not a valid integer value");
  }
}

// The file must not slip into what(), because the callers' texts put the name in front themselves;
// an error made without a file has an empty one.
TEST(IoErrorFile, TheMessageStaysTheCodesAndTheFileIsCarried) {
  const common::IoError error(common::kFileNotFound, "MAINTAINER.TXT");
  EXPECT_STREQ(error.what(), "File not found");
  EXPECT_EQ(error.code(), common::kFileNotFound);
  EXPECT_EQ(error.file(), "MAINTAINER.TXT");
  EXPECT_EQ(common::IoError(common::kAccessDenied).file(), "");
}

// A listed entry's exact address ("././page.htm") is shown as the user knows
// the name; other names stay as they are.
TEST(IoErrorFile, TheMarksOfAListedNameAreNotShown) {
  // Only a "." that is a whole part is dropped, with one separator: "Album/./Cat.jpg" becomes
  // "Album/Cat.jpg". A name that starts with a dot, a ".." part and a lone "." are left as they
  // are.
  const std::pair<const char*, const char*> cases[] = {
      {"././dir.htm", "dir.htm"},      {"Album/./Cat.jpg", "Album/Cat.jpg"}, {"images\\.\\a.gif", "images\\a.gif"},
      {"Album", "Album"},              {".hidden.tmp", ".hidden.tmp"},     {"a/../b", "a/../b"},
      {".", "."},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(common::IoError(common::kAccessDenied, given).file(), shown) << given;
}

// The message loses its capital and its full stop, yet "I/O error 183" keeps its capital. Without
// a file the name goes together with its colon, so no empty part is left between the program and
// the message.
TEST(CommandErrorLine, NamesTheProgramTheFileAndTheMessageInLowerCase) {
  struct Case {
    const char* file;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"MAINTAINER.TXT", "File not found", "mailsieve: MAINTAINER.TXT: file not found"},
      {"Album", "I/O error 183", "mailsieve: Album: I/O error 183"},
      {"", "Disk full", "mailsieve: disk full"},
      {"a.htm", "File access denied.", "mailsieve: a.htm: file access denied"},
  };
  for (const Case& c : cases) EXPECT_EQ(common::CommandErrorLine("mailsieve", c.file, c.message), c.line) << c.line;
}

TEST(IoErrorAdvice, NamesTheFileAndWhatToDo) {
  EXPECT_EQ(common::IoErrorAdvice(common::kAlreadyExists, "Album"),
            "\"Album\" already holds folders from an earlier packaging \u2014 move or rename it, then click "
            "\"Ket thuc\" again.");
  EXPECT_EQ(common::IoErrorAdvice(common::kFileNotFound, "VNARIAL.TTF", "/home/an/fonts"),
            "\"VNARIAL.TTF\" is not in the folder \"/home/an/fonts\": put VNARIAL.TTF into the folder "
            "\"/home/an/fonts\", then click again.");
  EXPECT_EQ(common::IoErrorAdvice(common::kFileNotFound, "a.htm"),
            "Missing: \"a.htm\" in the working folder. Put it back, then click again.");
  // Every code gets a sentence that names the file, whatever the step.
  for (const common::IoStep step : {common::IoStep::kOnFile, common::IoStep::kNewEntry, common::IoStep::kReplacing,
                                    common::IoStep::kListing, common::IoStep::kClearing}) {
    // Five steps with eleven codes make 55 pairs, each asked for the window and for the command
    // line. The shell's advice may not say "click", as there is nothing to click there.
    for (int code : {2, 3, 4, 5, 17, 32, 101, 103, 112, 183, 1117}) {
      const std::string advice = common::IoErrorAdvice(code, "x.lst", {}, common::AdviceFor::kWindow, step);
      EXPECT_NE(advice.find("\"x.lst\""), std::string::npos) << code << ": " << advice;
      const std::string shell = common::IoErrorAdvice(code, "x.lst", {}, common::AdviceFor::kCommandLine, step);
      EXPECT_EQ(shell.find("click"), std::string::npos) << code << ": " << shell;
    }
  }
}

// What the window's box says where the step tells more: the folder that
// takes no new file, whether the file is unchanged or was not made.
TEST(IoErrorAdvice, TellsWhatHappenedInTheWindowsWords) {
  struct Case {
    int code;
    const char* file;
    common::IoStep step;
    const char* advice;
  };
  // The same code reads differently by step: a full disk leaves a replaced file unchanged, but a
  // new one was not made. The folder named comes from the file's own path, "thumbs" for
  // "thumbs/cat.jpg"; "Album" has no such part, so the folder passed to the call is named instead.
  const Case cases[] = {
      {common::kAccessDenied, "thumbs/cat.jpg", common::IoStep::kNewEntry,
       "\"thumbs/cat.jpg\" could not be made: no new entry can be made in the folder \"thumbs\" (it is read-only "
       "for you, or on a disk mounted read-only). Make the folder writable (chmod u+w \"thumbs\") or work in "
       "another folder, then click again."},
      {common::kAccessDenied, "Album", common::IoStep::kNewEntry,
       "\"Album\" could not be made: no new entry can be made in the folder \"/home/an/album\" (it is read-only "
       "for you, or on a disk mounted read-only). Make the folder writable (chmod u+w \"/home/an/album\") or work "
       "in another folder, then click again."},
      {common::kDiskFull, "index.html", common::IoStep::kReplacing,
       "The disk (or your quota) filled up while writing the new \"index.html\"; \"index.html\" is unchanged. "
       "Free some space, then click again."},
      {common::kDiskFull, "Album/restools/home.gif", common::IoStep::kNewEntry,
       "The disk (or your quota) filled up while making \"Album/restools/home.gif\", which was not made. Free "
       "some space, then click again."},
      {common::kAlreadyExists, "Album/keep.txt", common::IoStep::kClearing,
       "\"Album\" can't be cleared for the new one: \"Album/keep.txt\" in it is read-only, and nothing was "
       "changed. Make it writable (chmod u+w \"Album/keep.txt\") or move it away, then click again."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::IoErrorAdvice(c.code, c.file, "/home/an/album", common::AdviceFor::kWindow, c.step), c.advice);
  }
}
