// `albumsmith --build` and `albumsmith --package` run in process on a disk
// that fails: whichever step fails, the command ends with 0 or 1 and never
// raises past the program's start, the pictures and thumbnails stay as they
// were, no work file stays, and a failed packaging leaves no Album.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "common/replacement_file.h"
#include "faulty_disk.h"
#include "page_head.h"
#include "program_start.h"
#include "test_support.h"

namespace {

using common::testing::FaultyRun;
using common::testing::FolderNames;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

// The command `option` of the program, ready to run with `given`.
struct Command {
  std::vector<common::HeadlessCommand> commands = albumsmith::Commands();
  common::StartRequest request;
  int exitCode = -1;

  Command(const std::string& option, common::CommandOptions given) {
    for (const common::HeadlessCommand& command : commands) {
      if (command.option == option) request.command = &command;
    }
    request.commandOptions = std::move(given);
  }
  void Run(common::Disk& disk) { exitCode = common::RunCommand("albumsmith", request, disk); }
};

// Pictures with their thumbnails: the run makes no thumbnail, only pages
// and the missing button images.
void MakePictureFolder() {
  MakeFolder("images");
  MakeFolder("thumbs");
  for (const char* name : {"a.jpg", "b.jpg"}) {
    WriteBytes(std::string("images/") + name, std::string("picture ") + name);
    WriteBytes(std::string("thumbs/") + name, std::string("thumbnail ") + name);
  }
}

// No work file of the program in the folders it writes to.
void ExpectNoWorkFile(const std::string& context) {
  for (const std::string folder : {".", "images", "thumbs", "restools", "Album", "Album/images"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const std::string& name : FolderNames(folder)) {
      EXPECT_FALSE(common::IsWorkFileName(name, albumsmith::kWorkStem)) << folder << "/" << name << context;
    }
  }
}

bool Exists(const std::string& name) { return common::testing::FileExists(name); }

TEST(BuildCommand, WhicheverStepFailsItEndsWith1AndThePicturesStay) {
  Command build("build", {{"speed", "3000"}});
  const auto check = [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, 0) << "the command raised " << failed.context;
    EXPECT_TRUE(build.exitCode == 0 || build.exitCode == 1) << failed.context;
    for (const char* name : {"a.jpg", "b.jpg"}) {
      EXPECT_EQ(ReadBytes(std::string("images/") + name), std::string("picture ") + name) << failed.context;
      EXPECT_EQ(ReadBytes(std::string("thumbs/") + name), std::string("thumbnail ") + name) << failed.context;
    }
    ExpectNoWorkFile(failed.context);
    if (build.exitCode == 0) {
      for (const char* page : {"index.html", "slideshow.html", "images/a.html", "images/b.html", "restools/next.gif"}) {
        EXPECT_TRUE(Exists(page)) << page << failed.context;
      }
    }
  };
  std::size_t endedWith1 = 0;
  const std::size_t steps = common::testing::SweepFailingSteps(
      MakePictureFolder, [&](common::Disk& disk) { build.Run(disk); },
      [&](const FaultyRun& failed) {
        check(failed);
        // Writing a page or a button image, or putting it in place, never
        // fails quietly.
        if (failed.step == common::DiskStep::CreateNew || failed.step == common::DiskStep::Write ||
            failed.step == common::DiskStep::Replace) {
          EXPECT_EQ(build.exitCode, 1) << failed.context;
        }
        endedWith1 += build.exitCode == 1;
      });
  EXPECT_GT(steps, 30u);
  EXPECT_GT(endedWith1, 0u);
  common::testing::SweepFillingDisk({0, 100, 1000}, MakePictureFolder, [&](common::Disk& disk) { build.Run(disk); },
                                    [&](const FaultyRun& failed) {
                                      check(failed);
                                      EXPECT_EQ(build.exitCode, 1) << failed.context;
                                    });
}

// A folder after "Luu ket qua", ready to be packaged.
void MakeBuiltFolder() {
  MakePictureFolder();
  for (const char* name : {"a.html", "b.html"}) WriteBytes(std::string("images/") + name, name);
  MakeFolder("restools");
  WriteBytes("restools/home.gif", "home");
  for (const char* name : {"index.html", "slideshow.html"}) WriteBytes(name, name);
}

TEST(PackageCommand, WhicheverStepFailsItEndsWith1AndLeavesNoAlbum) {
  Command package("package", {});
  std::size_t endedWith1 = 0;
  const std::size_t steps = common::testing::SweepFailingSteps(
      MakeBuiltFolder, [&](common::Disk& disk) { package.Run(disk); },
      [&](const FaultyRun& failed) {
        EXPECT_EQ(failed.code, 0) << "the command raised " << failed.context;
        ExpectNoWorkFile(failed.context);
        if (package.exitCode == 0) {
          // The button images are copied, the rest moved; a folder emptied
          // by the moves that can't be removed stays, empty.
          for (const std::string& name : FolderNames()) {
            if (name == "images" || name == "thumbs") {
              EXPECT_TRUE(FolderNames(name).empty()) << name << failed.context;
            } else {
              EXPECT_TRUE(name == "Album" || name == "restools") << name << failed.context;
            }
          }
          EXPECT_EQ(ReadBytes("Album/images/a.jpg"), "picture a.jpg") << failed.context;
          return;
        }
        EXPECT_EQ(package.exitCode, 1) << failed.context;
        ++endedWith1;
        // All or nothing: every entry back in its place, no Album.
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"images", "index.html", "restools", "slideshow.html",
                                                           "thumbs"}))
            << failed.context;
        EXPECT_EQ(ReadBytes("images/a.jpg"), "picture a.jpg") << failed.context;
        EXPECT_EQ(ReadBytes("thumbs/b.jpg"), "thumbnail b.jpg") << failed.context;
        EXPECT_EQ(ReadBytes("index.html"), "index.html") << failed.context;
      });
  EXPECT_GT(steps, 10u);
  EXPECT_GT(endedWith1, 0u);
}

}  // namespace
