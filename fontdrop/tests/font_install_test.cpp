#include "font_install.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

using namespace common::testing;

TEST(UserFontsFolder, ComesFromTheAccountDatabaseNotTheEnvironment) {
  const char* saved = std::getenv("HOME");
  const std::string previous = saved ? saved : "";
  setenv("HOME", "/nowhere/else", 1);
  const std::string folder = fontdrop::UserFontsFolder();
  if (saved) setenv("HOME", previous.c_str(), 1); else unsetenv("HOME");

  std::string home = getpwuid(getuid())->pw_dir;
  if (home.back() != '/') home += '/';
  EXPECT_EQ(folder, home + ".local/share/fonts/");
}

struct InstallCase {
  const char* name;
  bool sourcePresent;
  const char* existingTarget;  // nullptr: none
  const char* expectedTarget;  // nullptr: no target file afterwards
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallFontTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallFontTest, CopiesOnceAndNeverReplaces) {
  const InstallCase& c = GetParam();
  TempFolder folder;
  // Zero bytes, a line end and a Ctrl-Z: the copy must take the bytes as they are.
  static constexpr char kFont[] = "\x00\x01\x00\x00 glyphs\r\n\x1a tail";
  const std::string font(kFont, sizeof kFont - 1);
  if (c.sourcePresent) WriteBytes("VNARIAL.TTF", font);
  if (c.existingTarget) {
    MakeFolder("fonts");
    WriteBytes("fonts/VNARIAL.TTF", c.existingTarget);
  }

  fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/");

  if (c.expectedTarget == nullptr) {
    EXPECT_FALSE(FileExists("fonts/VNARIAL.TTF"));
  } else {
    EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), std::string(c.expectedTarget) == "<font>" ? font : c.expectedTarget);
  }
  if (c.sourcePresent) {
    EXPECT_EQ(ReadBytes("VNARIAL.TTF"), font);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallFontTest,
    ::testing::Values(InstallCase{"fresh", true, nullptr, "<font>"},
                      InstallCase{"existing_target_kept", true, "older font", "older font"},
                      InstallCase{"no_source", false, nullptr, nullptr},
                      InstallCase{"no_source_existing_target", false, "older font", "older font"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallFont, CreatesAMissingFontFolder) {
  TempFolder folder;
  WriteBytes("VNARIAL.TTF", "font");
  fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/home/.local/share/fonts/");
  EXPECT_EQ(ReadBytes("home/.local/share/fonts/VNARIAL.TTF"), "font");
}

TEST(InstallFont, AFolderThatCannotBeMadeIsPassedOverSilently) {
  TempFolder folder;
  WriteBytes("VNARIAL.TTF", "font");
  WriteBytes("blocker", "a file where the folder should be");
  EXPECT_NO_THROW(fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/blocker/fonts/"));
  EXPECT_EQ(ReadBytes("blocker"), "a file where the folder should be");
}

TEST(InstallFont, FindsTheSourceWhateverItsCase) {
  TempFolder folder;
  WriteBytes("VnArial.ttf", "font");
  fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/");
  EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), "font");
}
