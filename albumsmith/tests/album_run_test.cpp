#include "album_run.h"

#include <atomic>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "faulty_disk.h"
#include "folder_hold.h"
#include "packaging.h"
#include "page_file.h"
#include "page_head.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::kMainReminder;
using albumsmith::kSecondaryReminder;
using albumsmith::RunAlbum;
using common::testing::FaultyRun;
using common::testing::FileExists;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

class AlbumRun : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder("images");
    for (const char* name : {"b.png", "a.gif", "c.jpg"}) WriteBytes(std::string("images/") + name, "picture");
  }

  void Run(const std::function<std::int32_t()>& speed = [] { return 2222; },
           common::Disk& disk = testDisk) {
    RunAlbum(testdata::Fields(fields_), speed, [this](const std::string& status) { statuses_.push_back(status); },
             disk);
  }

  // A folder after a run with the secondary pages (`before`), and the pages
  // that a run with a new title makes over it (`after`); `prepare` makes a
  // folder as it was before. The title stays the new one.
  struct Rerun {
    std::map<std::string, std::string> before, after;
    std::function<void()> prepare;
  };
  Rerun PrepareRerun();

  // The pictures in catalogue order: GIF, JPG, PNG.
  const std::vector<expected::Pic> pics_ = {
      {"a.gif", "a.jpg", "a.html"}, {"c.jpg", "c.jpg", "c.html"}, {"b.png", "b.png", "b.html"}};
  TempFolder folder_;
  expected::Fields fields_;
  std::vector<std::string> statuses_;
};

TEST_F(AlbumRun, WritesTheMainPagesAndTheFirstReminder) {
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, pics_, fields_, "2222"));
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(ReadBytes("images/" + pics_[k - 1].page), expected::PicturePage(pics_, k, fields_.home));
  }
  EXPECT_FALSE(FileExists("index_2.html"));
  EXPECT_FALSE(FileExists("slideshow_2.html"));
  EXPECT_EQ(statuses_, std::vector<std::string>{std::string(kMainReminder)});
}

TEST_F(AlbumRun, ABlankSecondaryAddressWritesTheSecondaryPages) {
  fields_.album2 = " ";
  fields_.video2 = "v2";
  Run();
  EXPECT_EQ(ReadBytes("index_2.html"), expected::Index(false, pics_, fields_));
  EXPECT_EQ(ReadBytes("slideshow_2.html"), expected::Slideshow(false, pics_, fields_, "2222"));
  EXPECT_EQ(statuses_, (std::vector<std::string>{std::string(kMainReminder), std::string(kSecondaryReminder)}));
}

TEST_F(AlbumRun, ASecondRunWritesTheSameBytes) {
  fields_.album2 = "x";
  Run();
  const char* files[] = {"index.html", "slideshow.html", "index_2.html", "slideshow_2.html", "images/a.html",
                         "images/c.html", "images/b.html"};
  std::vector<std::string> first;
  for (const char* file : files) first.push_back(ReadBytes(file));
  Run();
  for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(ReadBytes(files[i]), first[i]) << files[i];
}

// The conversion error strikes at the speed line: index.html is new, the
// slideshow page it had not finished is as it was, nothing after it is written.
TEST_F(AlbumRun, ConversionErrorEndsTheRunAtTheSpeedLine) {
  fields_.album2 = "x";
  WriteBytes("index.html", "old index");
  WriteBytes("slideshow.html", "old slideshow");
  EXPECT_THROW(Run([] { return albumsmith::ChooseSpeed(false, false, false, "abc"); }), common::ConvertError);
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), "old slideshow");
  // restools holds the button images and res the style sheet, written before the pages.
  EXPECT_EQ(common::testing::FolderNames(),
            (std::vector<std::string>{"images", "index.html", "res", "restools", "slideshow.html"}));
  EXPECT_FALSE(FileExists("images/a.html"));
  EXPECT_FALSE(FileExists("index_2.html"));
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(AlbumRun, PicturePageThatCannotBeCreatedEndsTheRunBeforeTheReminder) {
  WriteBytes("images/c.html", "mine");
  SetReadOnly("images/c.html", true);
  fields_.album2 = "x";
  try {
    Run();
    FAIL() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File access denied");
  }
  EXPECT_EQ(ReadBytes("images/a.html"), expected::PicturePage(pics_, 1, fields_.home));
  EXPECT_EQ(ReadBytes("images/c.html"), "mine");
  EXPECT_FALSE(FileExists("images/b.html"));
  EXPECT_FALSE(FileExists("index_2.html"));
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(AlbumRun, FailureInASecondaryPageKeepsTheFirstReminder) {
  WriteBytes("slideshow_2.html", "mine");
  SetReadOnly("slideshow_2.html", true);
  fields_.album2 = "x";
  EXPECT_THROW(Run(), common::IoError);
  EXPECT_EQ(ReadBytes("index_2.html"), expected::Index(false, pics_, fields_));
  EXPECT_EQ(statuses_, std::vector<std::string>{std::string(kMainReminder)});
}

TEST_F(AlbumRun, NoPicturesGivesTheEmptyAlbum) {
  std::filesystem::remove_all("images");
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, {}, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, {}, fields_, "2222"));
  EXPECT_EQ(statuses_, std::vector<std::string>{std::string(kMainReminder)});
}

// Beyond 999 pictures every picture still gets its cell, its slideshow line
// and its page.
TEST_F(AlbumRun, MoreThan999Pictures) {
  std::filesystem::remove_all("images");
  MakeFolder("images");
  const std::size_t n = 1004;
  std::vector<expected::Pic> pics;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string base = "img" + std::to_string(10000 + k);
    WriteBytes("images/" + base + ".jpg", "");
    pics.push_back({base + ".jpg", base + ".jpg", base + ".html"});
  }
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, pics, fields_, "2222"));
  for (std::size_t k : {std::size_t{1}, std::size_t{999}, std::size_t{1000}, n}) {
    EXPECT_EQ(ReadBytes("images/" + pics[k - 1].page), expected::PicturePage(pics, k, fields_.home)) << k;
  }
}

// The files of the working folder and of images, with their bytes.
std::map<std::string, std::string> Files() {
  std::map<std::string, std::string> files;
  for (const std::string& folder : {std::string("."), std::string("images")}) {
    for (const std::string& name : common::testing::FolderNames(folder)) {
      const std::string path = folder == "." ? name : folder + "/" + name;
      if (!common::testing::IsFolder(path)) files[path] = ReadBytes(path);
    }
  }
  return files;
}

AlbumRun::Rerun AlbumRun::PrepareRerun() {
  Rerun rerun;
  fields_.album2 = "x";
  Run();
  rerun.before = Files();
  fields_.title = "A new title";
  rerun.prepare = [this, before = rerun.before] {
    SetUp();
    for (const auto& [path, bytes] : before) WriteBytes(path, bytes);
  };
  TempFolder other;
  rerun.prepare();
  Run();
  rerun.after = Files();
  return rerun;
}

// Every file step of a run fails in turn, and the disk fills up at several
// points: each page is then either as the earlier run left it or completely
// new, no work file stays, and the failure is raised.
TEST_F(AlbumRun, EveryPageIsOldOrNewWhicheverStepFails) {
  const Rerun rerun = PrepareRerun();
  const auto& before = rerun.before;
  const auto& after = rerun.after;
  const auto& prepare = rerun.prepare;
  const auto run = [this](common::Disk& disk) { Run([] { return 2222; }, disk); };
  ASSERT_EQ(before.size(), after.size());

  // A listing that fails lists nothing: the pages then show fewer pictures,
  // complete all the same.
  const auto check = [&](const FaultyRun& failed) {
    for (const auto& [path, bytes] : Files()) {
      ASSERT_TRUE(before.count(path)) << path << " is new " << failed.context;
      if (failed.step != common::DiskStep::List) {
        EXPECT_TRUE(bytes == before.at(path) || bytes == after.at(path)) << path << " is damaged " << failed.context;
      }
    }
    EXPECT_EQ(Files().size(), before.size()) << failed.context;
  };
  const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
    if (failed.step != common::DiskStep::List && failed.step != common::DiskStep::Status) {
      EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    }
    check(failed);
  });
  EXPECT_GE(steps, 7u * 4u);  // seven pages: create, write, close, replace
  common::testing::SweepFillingDisk({0, 100, 1000, 4000, 8000}, prepare, run, [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    check(failed);
  });
}

// The machine crashes at each step of a run, or just after it. The pages
// are left to the system's cache (they can be made again at any time), so a
// crash may leave one empty or cut; the pictures are never touched, and the
// next run clears the crash's work files and makes every page whole.
TEST_F(AlbumRun, AfterACrashAtAnyStepTheNextRunMakesEveryPageWhole) {
  const Rerun rerun = PrepareRerun();
  const auto& after = rerun.after;
  const auto& prepare = rerun.prepare;
  const auto run = [this](common::Disk& disk) { Run([] { return 2222; }, disk); };
  const std::size_t steps = common::testing::SweepCrashes(prepare, run, [&](const FaultyRun& crash) {
    for (const char* picture : {"images/a.gif", "images/b.png", "images/c.jpg"}) {
      EXPECT_EQ(ReadBytes(picture), "picture") << picture << " " << crash.context;
    }
    Run();
    EXPECT_EQ(Files(), after) << crash.context;
  });
  EXPECT_GE(steps, 7u * 4u);
}

// Pictures whose page names collide twice get pages of their own, and every
// link names them.
// A run killed while writing leaves its hidden work files; the next run
// clears them from every folder it writes into, and nothing else.
TEST_F(AlbumRun, WorkFilesOfAKilledRunGoWithTheNextRun) {
  MakeFolder("thumbs");
  MakeFolder("restools");
  MakeFolder("res");
  const std::vector<std::string> leftovers = {".albumsmith-a1b2c3d4.tmp", "images/.albumsmith-0000abcd.tmp",
                                              "thumbs/.albumsmith-zz99zz99.tmp", "restools/.albumsmith-12345678.tmp",
                                              "res/.albumsmith-9a9a9a9a.tmp"};
  for (const std::string& name : leftovers) WriteBytes(name, "cut short");
  WriteBytes("images/.other-a1b2c3d4.tmp", "not ours");
  Run();
  for (const std::string& name : leftovers) EXPECT_FALSE(FileExists(name)) << name;
  EXPECT_EQ(ReadBytes("images/.other-a1b2c3d4.tmp"), "not ours");
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
}

// Nor shares another's thumbnail: the index links x.gif's as x.gif.jpg.
TEST_F(AlbumRun, NoPictureOverwritesAnothersPage) {
  std::filesystem::remove_all("images");
  MakeFolder("images");
  for (const char* name : {"x.gif", "X.JPG", "x.jpg"}) WriteBytes(std::string("images/") + name, name);
  Run();
  const std::vector<expected::Pic> pics = {
      {"x.gif", "x.gif.jpg", "x.html"}, {"X.JPG", "X.JPG", "X.JPG.html"}, {"x.jpg", "x.jpg", "x.jpg-2.html"}};
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics, fields_));
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(ReadBytes("images/" + pics[k - 1].page), expected::PicturePage(pics, k, fields_.home)) << k;
  }
  EXPECT_EQ(common::testing::FolderNames("images"),
            (std::vector<std::string>{"X.JPG", "X.JPG.html", "x.gif", "x.html", "x.jpg", "x.jpg-2.html"}));
}

}  // namespace

namespace {

// Every entry below the working folder with its inode and its times of
// change and of modification, in nanoseconds.
std::map<std::string, std::string> Times() {
  std::map<std::string, std::string> times;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    times[entry.path().lexically_relative(".").string()] =
        std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
        " " + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  }
  return times;
}

}  // namespace

// A second run with nothing new writes nothing: no page, folder or other
// file changes its times (a page that would get its very bytes stays); a
// run with a new title rewrites only the two index pages.
TEST_F(AlbumRun, ASecondRunWithNothingNewChangesNoFileTime) {
  fields_.album2 = "http://second.example";
  MakeFolder("thumbs");
  for (const char* name : {"a.jpg", "c.jpg", "b.png"}) WriteBytes(std::string("thumbs/") + name, "thumbnail");
  Run();
  const auto first = Times();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a rewrite would show in the times
  Run();
  EXPECT_EQ(Times(), first);

  fields_.title = "Another title";
  Run();
  const auto third = Times();
  for (const auto& [path, times] : first) {
    const bool index = path == "index.html" || path == "index_2.html";
    if (index) {
      EXPECT_NE(third.at(path), times) << path;
    } else {
      EXPECT_EQ(third.at(path), times) << path;
    }
  }
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
}

// A packaging cut off by a crash after it moved the pictures into Album,
// before it moved the pages: the next "Luu ket qua" puts the packaging back
// first and writes the index of every picture, never of half an album.
TEST_F(AlbumRun, ARunAfterAStoppedPackagingIndexesTheWholeAlbum) {
  Run();
  std::size_t pagesMove = 0;
  // The steps counted on a copy of the folder, which packaging then empties.
  std::filesystem::create_directory("count");
  for (const char* entry : {"images", "restools", "res", "index.html", "slideshow.html"}) {
    std::filesystem::copy(entry, std::string("count/") + entry, std::filesystem::copy_options::recursive);
  }
  {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path("count");
    common::testing::FaultyDisk counting;
    albumsmith::PackageAlbum("", counting);
    for (std::size_t k = 0; k < counting.steps().size(); ++k) {
      const auto& step = counting.steps()[k];
      if (step.step == common::DiskStep::Move && step.name.find("index.html") != std::string::npos) pagesMove = k + 1;
    }
    std::filesystem::current_path(here);
    std::filesystem::remove_all("count");
  }
  ASSERT_GT(pagesMove, 0u);
  {
    common::testing::FaultyDisk crashing;
    crashing.CrashAtStep(pagesMove);
    EXPECT_THROW(albumsmith::PackageAlbum("", crashing), common::IoError);
    crashing.ForgetUnsynced();
  }
  ASSERT_TRUE(FileExists("Album/images/a.gif"));
  ASSERT_TRUE(FileExists(std::string(albumsmith::kPackagingJournal)));
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
  EXPECT_TRUE(FileExists("images/a.gif") && FileExists("images/b.png") && FileExists("images/c.jpg"));
  EXPECT_FALSE(FileExists("Album") || FileExists(std::string(albumsmith::kPackagingJournal)));
}

// One run at a time: a second hold on the folder waits, says so once, and
// gets the folder only when the first lets it go.
TEST(FolderHold, ASecondRunWaitsForTheFirst) {
  TempFolder folder;
  common::RealDisk disk;
  std::atomic<bool> waited{false}, held{false};
  std::thread second;
  {
    const albumsmith::FolderHold first(disk, [] { ADD_FAILURE() << "the first waits"; });
    second = std::thread([&] {
      int told = 0;
      const albumsmith::FolderHold hold(disk, [&] {
        ++told;
        waited = true;
      });
      held = true;
      EXPECT_EQ(told, 1);
    });
    for (int k = 0; k < 100 && !waited; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(held);
  }
  second.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(common::testing::FolderNames("."), std::vector<std::string>{});  // nothing added to the folder
}

// "Luu ket qua" killed at each of its steps in turn (a child process,
// SIGKILL): a page it left is whole (a new page takes its name only when
// whole), and the next run writes every page, after which packaging goes on.
TEST_F(AlbumRun, AKilledRunLeavesNoPageCutAndTheNextWritesEveryPage) {
  const auto killedAt = [this](std::size_t kill) {
    return common::testing::RunKilledAt(kill, [this](common::Disk& disk) { Run([] { return 2222; }, disk); }).steps;
  };
  const std::size_t steps = killedAt(0);
  ASSERT_GE(steps, 10u);
  ASSERT_LT(steps, 250u);
  for (std::size_t kill = 1; kill <= steps; ++kill) {
    TempFolder folder;
    SetUp();
    killedAt(kill);
    if (FileExists("index.html")) {
      EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_)) << kill;
    }
    for (std::size_t k = 1; k <= 3; ++k) {
      if (FileExists("images/" + pics_[k - 1].page)) {
        EXPECT_EQ(ReadBytes("images/" + pics_[k - 1].page), expected::PicturePage(pics_, k, fields_.home)) << kill;
      }
    }
    Run();
    EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_)) << kill;
    for (std::size_t k = 1; k <= 3; ++k) {
      EXPECT_EQ(ReadBytes("images/" + pics_[k - 1].page), expected::PicturePage(pics_, k, fields_.home)) << kill;
    }
    albumsmith::PackageAlbum("", testDisk);
    EXPECT_TRUE(FileExists("Album/images/a.html")) << kill;
  }
}
