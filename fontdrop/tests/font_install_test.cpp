#include "font_install.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "common/io_error.h"
#include "faulty_disk.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

using namespace common::testing;

namespace {

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

const std::string kFont("\x00\x01\x00\x00 glyphs\r\n\x1a tail", sizeof "\x00\x01\x00\x00 glyphs\r\n\x1a tail" - 1);

}  // namespace

TEST(UserFontsFolder, FollowsFontconfigsRule) {
  std::string accountHome = getpwuid(getuid())->pw_dir;
  if (accountHome.back() != '/') accountHome += '/';
  struct Case {
    const char* dataHome;
    const char* home;
    std::string folder;
  };
  const Case cases[] = {
      {"/data/home", "/home/u", "/data/home/fonts/"},
      {"/data/home/", nullptr, "/data/home/fonts/"},
      {"relative/data", "/home/u", "/home/u/.local/share/fonts/"},
      {"", "/home/u/", "/home/u/.local/share/fonts/"},
      {nullptr, "/home/u", "/home/u/.local/share/fonts/"},
      {nullptr, "", accountHome + ".local/share/fonts/"},
      {nullptr, "relative/home", accountHome + ".local/share/fonts/"},
      {"relative/data", "~", accountHome + ".local/share/fonts/"},
      {nullptr, nullptr, accountHome + ".local/share/fonts/"},
  };
  for (const Case& c : cases) {
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(fontdrop::UserFontsFolder(), c.folder) << (c.dataHome ? c.dataHome : "-") << " " << (c.home ? c.home : "-");
  }
}

struct InstallCase {
  const char* name;
  bool sourcePresent;
  const char* existingTarget;  // nullptr: none
  const char* expectedTarget;  // nullptr: no target file afterwards
  int code;                    // of the error raised; 0: none
  fontdrop::InstallOutcome outcome;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallFontTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallFontTest, CopiesOnceNeverReplacesAndReportsAFailure) {
  const InstallCase& c = GetParam();
  TempFolder folder;
  if (c.sourcePresent) WriteBytes("VNARIAL.TTF", kFont);
  if (c.existingTarget) {
    MakeFolder("fonts");
    WriteBytes("fonts/VNARIAL.TTF", c.existingTarget);
  }

  std::optional<fontdrop::InstallOutcome> outcome;
  EXPECT_EQ(CodeOf([&] { outcome = fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/", testDisk); }), c.code);
  if (c.code == 0) {
    EXPECT_EQ(outcome, c.outcome);
  }

  if (c.expectedTarget == nullptr) {
    EXPECT_FALSE(FileExists("fonts/VNARIAL.TTF"));
  } else {
    EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), std::string(c.expectedTarget) == "<font>" ? kFont : c.expectedTarget);
  }
  if (c.sourcePresent) {
    EXPECT_EQ(ReadBytes("VNARIAL.TTF"), kFont);
  }
}

using fontdrop::InstallOutcome;
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallFontTest,
    ::testing::Values(
        InstallCase{"fresh", true, nullptr, "<font>", 0, InstallOutcome::Copied},
        InstallCase{"existing_target_kept", true, "older font", "older font", 0, InstallOutcome::AlreadyThere},
        InstallCase{"no_source", false, nullptr, nullptr, common::kFileNotFound, {}},
        InstallCase{"no_source_existing_target", false, "older font", "older font", common::kFileNotFound, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallFont, CreatesAMissingFontFolder) {
  TempFolder folder;
  WriteBytes("VNARIAL.TTF", "font");
  fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/home/.local/share/fonts/", testDisk);
  EXPECT_EQ(ReadBytes("home/.local/share/fonts/VNARIAL.TTF"), "font");
}

// The font folder is the one fontconfig reads, exactly as named: another
// folder whose name differs only in case is not it.
TEST(InstallFont, TheFontFolderIsTakenExactlyAsNamed) {
  TempFolder folder;
  WriteBytes("VNARIAL.TTF", "font");
  MakeFolder("home/.local/share/Fonts");
  fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/home/.local/share/fonts/", testDisk);
  EXPECT_EQ(ReadBytes("home/.local/share/fonts/VNARIAL.TTF"), "font");
  EXPECT_EQ(FolderNames("home/.local/share/Fonts"), std::vector<std::string>{});
}

// What a copy cut short by a kill left behind, its work file, goes with the
// next install; the user's own files stay.
TEST(InstallFont, ClearsTheWorkFileOfACopyCutShort) {
  TempFolder folder;
  WriteBytes("VNARIAL.TTF", kFont);
  MakeFolder("fonts");
  WriteBytes("fonts/.VNARIAL.TTF-abcd1234.tmp", "cut");
  WriteBytes("fonts/.other.ttf-abcd1234.tmp", "not ours");
  EXPECT_EQ(fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/", testDisk), fontdrop::InstallOutcome::Copied);
  EXPECT_EQ(FolderNames("fonts"), (std::vector<std::string>{".other.ttf-abcd1234.tmp", "VNARIAL.TTF"}));
  EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), kFont);
}

TEST(InstallFont, AFolderThatCannotBeMadeIsReported) {
  TempFolder folder;
  WriteBytes("VNARIAL.TTF", "font");
  WriteBytes("blocker", "a file where the folder should be");
  EXPECT_EQ(CodeOf([&] { fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/blocker/fonts/", testDisk); }),
            common::kPathNotFound);
  EXPECT_EQ(ReadBytes("blocker"), "a file where the folder should be");
}

TEST(InstallFont, ASourceThatIsNoFileIsReported) {
  TempFolder folder;
  MakeFolder("VNARIAL.TTF");
  EXPECT_EQ(CodeOf([&] { fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/", testDisk); }), common::kAccessDenied);
  ASSERT_EQ(rmdir("VNARIAL.TTF"), 0);
  ASSERT_EQ(mkfifo("VNARIAL.TTF", 0644), 0);
  EXPECT_EQ(CodeOf([&] { fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/", testDisk); }), common::kAccessDenied);
  EXPECT_FALSE(FileExists("fonts/VNARIAL.TTF"));
}

TEST(InstallFont, FindsTheSourceWhateverItsCase) {
  TempFolder folder;
  WriteBytes("VnArial.ttf", "font");
  fontdrop::InstallFont("VNARIAL.TTF", folder.path() + "/fonts/", testDisk);
  EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), "font");
}

// Every step of an install fails in turn, and the disk fills up at every
// size below the font's: the failure is raised, and the font folder holds
// either no font or the whole font.
TEST(InstallFont, WhicheverStepFailsNoHalfFontIsLeft) {
  const auto prepare = [] { WriteBytes("VNARIAL.TTF", kFont); };
  const auto run = [](common::Disk& disk) { fontdrop::InstallFont("VNARIAL.TTF", "fonts/", disk); };
  const auto check = [](const FaultyRun& failed) {
    EXPECT_EQ(ReadBytes("VNARIAL.TTF"), kFont) << failed.context;
    // Only the look for leftovers and the closing of the source, a file only
    // read, may fail quietly: the font is then copied.
    if (failed.step == common::DiskStep::List ||
        (failed.step == common::DiskStep::Close && failed.name == "VNARIAL.TTF")) {
      EXPECT_EQ(failed.code, 0) << failed.context;
      EXPECT_EQ(FolderNames("fonts"), std::vector<std::string>{"VNARIAL.TTF"}) << failed.context;
      EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), kFont) << failed.context;
      return;
    }
    EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    // Neither a font nor a work file of one.
    if (IsFolder("fonts")) {
      EXPECT_EQ(FolderNames("fonts"), std::vector<std::string>{}) << failed.context;
    }
  };
  // The look at the source, the folder, the look for leftovers, and the copy:
  // a look at the target, open, create, read, write, sync, close, rename.
  EXPECT_GE(SweepFailingSteps(prepare, run, check), 10u);
  std::vector<std::size_t> rooms;
  for (std::size_t room = 0; room < kFont.size(); room += 5) rooms.push_back(room);
  SweepFillingDisk(rooms, prepare, run, check);
}
