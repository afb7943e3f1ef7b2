#include "packaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/io_error.h"
#include "faulty_disk.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

namespace fs = std::filesystem;
using albumsmith::PackageAlbum;
using common::testing::FaultyRun;
using common::testing::MakeFolder;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// Every path below the working folder: a file with its bytes, a folder as "/".
using Tree = std::map<std::string, std::string>;

Tree Snapshot() {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string path = entry.path().lexically_relative(".").string();
    if (entry.is_symlink()) {
      tree[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else {
      tree[path] = entry.is_directory() ? "/" : common::testing::ReadBytes(path);
    }
  }
  return tree;
}

class Packaging : public ::testing::Test {
 protected:
  // A working folder after "Luu ket qua" with the secondary pages written.
  void SetUp() override {
    MakeFolder("images");
    MakeFolder("thumbs");
    MakeFolder("restools");
    MakeFolder("res");
    for (const char* name : {"a.gif", "a.html", "b.jpg", "b.html"}) WriteBytes(std::string("images/") + name, name);
    for (const char* name : {"a.jpg", "b.jpg"}) WriteBytes(std::string("thumbs/") + name, std::string("t-") + name);
    for (const char* name : {"home.gif", "next.gif"}) WriteBytes(std::string("restools/") + name, name);
    WriteBytes("res/st.css", "css");
    for (const char* name : {"index.html", "slideshow.html", "index_2.html", "slideshow_2.html"}) WriteBytes(name, name);
  }

  // The layout after a packaging that ran to its end.
  static Tree Packaged(bool secondary) {
    Tree tree = {
        {"Album", "/"},
        {"Album/index.html", "index.html"},
        {"Album/slideshow.html", "slideshow.html"},
        {"Album/a.jpg", "t-a.jpg"},
        {"Album/images", "/"},
        {"Album/images/a.gif", "a.gif"},
        {"Album/images/a.html", "a.html"},
        {"Album/images/b.jpg", "b.jpg"},
        {"Album/images/b.html", "b.html"},
        {"Album/restools", "/"},
        {"Album/restools/home.gif", "home.gif"},
        {"Album/restools/next.gif", "next.gif"},
        {"Album/res", "/"},
        {"Album/res/st.css", "css"},
        {"Album/thumbs", "/"},
        {"Album/thumbs/a.jpg", "t-a.jpg"},
        {"Album/thumbs/b.jpg", "t-b.jpg"},
        {"restools", "/"},
        {"restools/home.gif", "home.gif"},
        {"restools/next.gif", "next.gif"},
        {"res", "/"},
        {"res/st.css", "css"},
    };
    if (secondary) {
      tree["Album/index_2.html"] = "index_2.html";
      tree["Album/slideshow_2.html"] = "slideshow_2.html";
    } else {
      tree["index_2.html"] = "index_2.html";
      tree["slideshow_2.html"] = "slideshow_2.html";
    }
    return tree;
  }

  TempFolder folder_;
};

TEST_F(Packaging, FreshFolderGivesTheAlbumLayout) {
  PackageAlbum("", testDisk);
  EXPECT_EQ(Snapshot(), Packaged(false));
}

TEST_F(Packaging, SecondaryPagesMoveWhenTheSecondaryAddressIsNotEmpty) {
  PackageAlbum(" ", testDisk);
  EXPECT_EQ(Snapshot(), Packaged(true));
}

TEST_F(Packaging, SecondaryPagesNeverWrittenAreNotMissed) {
  fs::remove("index_2.html");
  fs::remove("slideshow_2.html");
  PackageAlbum("http://second.example", testDisk);
  Tree want = Packaged(false);
  want.erase("index_2.html");
  want.erase("slideshow_2.html");
  EXPECT_EQ(Snapshot(), want);
}

TEST_F(Packaging, NoThumbsFolderGivesNoThumbnailCopy) {
  fs::remove_all("thumbs");
  PackageAlbum("", testDisk);
  Tree want = Packaged(false);
  for (const char* path : {"Album/a.jpg", "Album/thumbs/a.jpg", "Album/thumbs/b.jpg"}) want.erase(path);
  EXPECT_EQ(Snapshot(), want);
}

TEST_F(Packaging, ThumbsWithoutFilesGivesNoThumbnailCopy) {
  fs::remove_all("thumbs");
  MakeFolder("thumbs");
  PackageAlbum("", testDisk);
  Tree want = Packaged(false);
  for (const char* path : {"Album/a.jpg", "Album/thumbs/a.jpg", "Album/thumbs/b.jpg"}) want.erase(path);
  EXPECT_EQ(Snapshot(), want);
}

TEST_F(Packaging, AlbumOfFilesOnlyIsClearedAndPackagingGoesOn) {
  MakeFolder("Album");
  WriteBytes("Album/old.html", "old");
  WriteBytes("Album/index.html", "old index");
  PackageAlbum("", testDisk);
  EXPECT_EQ(Snapshot(), Packaged(false));
}

// An album that clearing can't remove: the error comes before anything is
// deleted, copied or moved, and again on every further click.
TEST_F(Packaging, AlbumThatCannotBeClearedStopsFirstAndTouchesNothing) {
  const auto subfolder = [] {
    MakeFolder("Album/images");
    WriteBytes("Album/images/old.jpg", "old");
    WriteBytes("Album/index.html", "old index");
  };
  const auto readOnlyFile = [] {
    MakeFolder("Album");
    WriteBytes("Album/index.html", "old index");
    WriteBytes("Album/keep.txt", "keep");
    SetReadOnly("Album/keep.txt", true);
  };
  const auto fileNamedAlbum = [] { WriteBytes("Album", "a file"); };
  for (const auto& makeAlbum : {std::function<void()>(subfolder), std::function<void()>(readOnlyFile),
                                std::function<void()>(fileNamedAlbum)}) {
    fs::remove_all("Album");
    makeAlbum();
    const Tree before = Snapshot();
    for (int click = 0; click < 2; ++click) {
      try {
        PackageAlbum("x", testDisk);
        ADD_FAILURE() << "no error";
      } catch (const common::IoError& error) {
        EXPECT_EQ(error.code(), 183);
        EXPECT_EQ(std::string(error.what()), "I/O error 183");
      }
      EXPECT_EQ(Snapshot(), before) << "click " << click;
    }
    if (fs::exists("Album/keep.txt")) SetReadOnly("Album/keep.txt", false);
  }
}

TEST_F(Packaging, PackagingTwiceStopsTheSecondTime) {
  PackageAlbum("", testDisk);
  MakeFolder("images");
  WriteBytes("images/c.jpg", "c");
  WriteBytes("index.html", "new");
  const Tree before = Snapshot();
  EXPECT_THROW(PackageAlbum("", testDisk), common::IoError);
  EXPECT_EQ(Snapshot(), before);
}

// The style folder is kept as the button images are: its files, a
// read-only one too, are copied into the album, a subfolder is not, and res
// stays as it was.
TEST_F(Packaging, ResIsCopiedIntoTheAlbumAndStays) {
  WriteBytes("res/locked.css", "locked");
  SetReadOnly("res/locked.css", true);
  MakeFolder("res/fonts");
  WriteBytes("res/fonts/f.ttf", "f");
  PackageAlbum("", testDisk);
  Tree want = Packaged(false);
  want["res/locked.css"] = "locked";
  want["res/fonts"] = "/";
  want["res/fonts/f.ttf"] = "f";
  want["Album/res/locked.css"] = "locked";
  EXPECT_EQ(Snapshot(), want);
  EXPECT_EQ(common::testing::PermissionsOf("Album/res/locked.css"), common::testing::PermissionsOf("res/locked.css"));
  SetReadOnly("res/locked.css", false);
  SetReadOnly("Album/res/locked.css", false);
}

TEST_F(Packaging, SubfoldersMoveWithImagesButAreNotCopiedFromRestools) {
  MakeFolder("images/raw");
  WriteBytes("images/raw/x.nef", "raw");
  MakeFolder("restools/src");
  WriteBytes("restools/src/x.svg", "svg");
  PackageAlbum("", testDisk);
  Tree want = Packaged(false);
  want["Album/images/raw"] = "/";
  want["Album/images/raw/x.nef"] = "raw";
  want["restools/src"] = "/";
  want["restools/src/x.svg"] = "svg";
  EXPECT_EQ(Snapshot(), want);
}

TEST_F(Packaging, PagesNeverWrittenLeaveTheAlbumWithPicturesAndThumbnails) {
  for (const char* name : {"index.html", "slideshow.html", "index_2.html", "slideshow_2.html"}) fs::remove(name);
  PackageAlbum("", testDisk);
  Tree want = Packaged(false);
  for (const char* name : {"Album/index.html", "Album/slideshow.html", "index_2.html", "slideshow_2.html"}) {
    want.erase(name);
  }
  EXPECT_EQ(Snapshot(), want);
}

}  // namespace

// A name in res with a backslash is no path: the file it seems to name
// outside res is never copied or deleted (nor is the entry itself).
TEST_F(Packaging, ANameWithABackslashInResPointsNowhere) {
  WriteBytes("thesis.doc", "mine");
  WriteBytes("res/..\\thesis.doc", "theirs");
  PackageAlbum("", testDisk);
  Tree want = Packaged(false);
  want["thesis.doc"] = "mine";
  want["res/..\\thesis.doc"] = "theirs";
  EXPECT_EQ(Snapshot(), want);
}

namespace {

// Where each file of the working folder goes when packaging runs to its end.
std::string Destination(const std::string& path) {
  if (path.rfind("images/", 0) == 0 || path.rfind("thumbs/", 0) == 0 || path == "index.html" ||
      path == "slideshow.html" || path == "index_2.html" || path == "slideshow_2.html") {
    return "Album/" + path;
  }
  return path;
}

// After packaging stopped anywhere: no file is lost or half-copied, and
// nothing that packaging never makes is there.
void ExpectNothingLost(const Tree& before, const Tree& done, const std::string& context) {
  const Tree now = Snapshot();
  for (const auto& [path, bytes] : now) {
    const auto wanted = done.count(path) ? done.find(path) : before.find(path);
    ASSERT_NE(wanted, before.end()) << path << " should not be there " << context;
    EXPECT_EQ(bytes, wanted->second) << path << " " << context;
  }
  for (const auto& [path, bytes] : before) {
    if (bytes == "/") continue;
    EXPECT_TRUE(now.count(path) || now.count(Destination(path))) << path << " is lost " << context;
  }
}

}  // namespace

// Every step of packaging fails in turn, and the disk fills up at several
// points. A failed copy or move of a listed entry, or a failed folder
// creation, stops packaging with its error; whatever step fails, every file
// is in its old place or its new one, and every copy is whole.
TEST_F(Packaging, NoFileIsLostWhicheverStepFails) {
  const Tree before = Snapshot();
  const Tree done = Packaged(true);
  const auto prepare = [this] { SetUp(); };
  const auto run = [](common::Disk& disk) { PackageAlbum("x", disk); };
  const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
    // The copies and moves of listed entries (the album pages are no entries).
    const std::string& name = failed.name;
    const bool dots = name.size() >= 2 && (name.substr(name.size() - 2) == "/." || name.substr(name.size() - 3) == "/..");
    const bool entry = name.find('/') != std::string::npos && !dots;
    if (failed.step == common::DiskStep::MakeFolder ||
        ((failed.step == common::DiskStep::Copy || failed.step == common::DiskStep::Move) && entry)) {
      EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    }
    ExpectNothingLost(before, done, failed.context);
  });
  EXPECT_GE(steps, 20u);
  common::testing::SweepFillingDisk({0, 7, 10, 20}, prepare, run, [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    ExpectNothingLost(before, done, failed.context);
  });
}

// What a stopped packaging may leave beside the folder it started from,
// which the next packaging clears: the new Album still empty, the work file
// of a journal never finished.
Tree WithoutLeftovers(Tree tree) {
  if (tree.count("Album") && tree.at("Album") == "/" &&
      std::none_of(tree.begin(), tree.end(), [](const auto& entry) { return entry.first.rfind("Album/", 0) == 0; })) {
    tree.erase("Album");
  }
  tree.erase(".Album.journal-new");
  return tree;
}

// The copy work files (".name-xxxxxxxx.tmp") of read-only files: made with
// their sources' bits, only the run that made them may delete them, so a run
// killed while copying a read-only file leaves its work file.
Tree WithoutReadOnlyWorkFiles(Tree tree) {
  std::erase_if(tree, [](const auto& entry) {
    const std::string name = fs::path(entry.first).filename().string();
    return name.size() > 13 && name[0] == '.' && name.ends_with(".tmp") &&
           (common::testing::PermissionsOf(entry.first) & 0222) == 0;
  });
  return tree;
}

// After a packaging stopped anywhere and the recovery of the next run: the
// folder is whole, either as before or as packaged, and a packaging then
// gives the album.
void ExpectRecovered(const Tree& before, const Tree& done, const std::string& context) {
  const bool recovered = albumsmith::RecoverPackaging(testDisk);
  const Tree now = WithoutReadOnlyWorkFiles(Snapshot());
  if (now == done) return;
  ASSERT_EQ(WithoutLeftovers(now), before) << context << (recovered ? " (recovered)" : " (no journal)");
  PackageAlbum("x", testDisk);
  EXPECT_EQ(WithoutReadOnlyWorkFiles(Snapshot()), done) << "packaging again " << context;
}

// The machine crashes at each step of packaging, or just after it. Copies
// and the journal are synced before they take their names, so none is there
// cut short; the next run puts back what the crash left (a copy's hidden
// work file included) or finds the album done.
TEST_F(Packaging, EveryCrashIsRecoveredByTheNextRun) {
  const Tree before = Snapshot();
  const Tree done = Packaged(true);
  const auto prepare = [this] { SetUp(); };
  const auto run = [](common::Disk& disk) { PackageAlbum("x", disk); };
  const std::size_t steps = common::testing::SweepCrashes(prepare, run, [&](const FaultyRun& crash) {
    ExpectRecovered(before, done, crash.context);
  });
  EXPECT_GE(steps, 20u);
}

namespace {

// common::testing::RunKilledAt, checking that a child told to die at a step
// was killed there; gives the number of steps it saw, or 0 when it was killed.
std::size_t RunKilledAt(std::size_t kill, const std::function<void(common::Disk&)>& run) {
  const common::testing::KilledRun result = common::testing::RunKilledAt(kill, run);
  if (kill != 0) EXPECT_TRUE(result.killed) << "step " << kill;
  return result.steps;
}

}  // namespace

// A packaging killed at each of its steps in turn (a real kill of a child
// process, mid-copy and mid-move included), then the next run: nothing is
// lost, the folder is as before or packaged, and packaging then gives the
// album. With a read-only button image, whose copy only the run that made
// it may delete, the next run finishes the packaging instead. A thumbnail
// whose name holds a tab, a line end and "%" (the one copied into Album,
// which the journal names) is put back as any other.
TEST_F(Packaging, AKilledPackagingIsRecoveredWhereverItWasKilled) {
  for (const int variant : {0, 1, 2}) {
    const bool readOnly = variant == 1;
    const auto prepare = [&] {
      fs::remove_all("Album");
      SetUp();
      if (readOnly) SetReadOnly("restools/home.gif", true);
      if (variant == 2) WriteBytes("thumbs/\t%0A\n odd.jpg", "odd");
    };
    const auto run = [](common::Disk& disk) { PackageAlbum("x", disk); };
    prepare();
    const Tree before = Snapshot();
    const std::size_t steps = RunKilledAt(0, run);
    const Tree done = Snapshot();
    ASSERT_EQ(done.count("Album/images/a.gif"), 1u);
    if (variant == 2) ASSERT_EQ(done.count("Album/\t%0A\n odd.jpg"), 1u);
    ASSERT_GE(steps, 20u);
    for (std::size_t kill = 1; kill <= steps; ++kill) {
      {
        TempFolder folder;
        prepare();
        RunKilledAt(kill, run);
        ExpectRecovered(before, done, "killed at step " + std::to_string(kill) + " of variant " + std::to_string(variant));
      }
    }
    if (fs::exists("restools/home.gif")) SetReadOnly("restools/home.gif", false);
    if (fs::exists("Album/restools/home.gif")) SetReadOnly("Album/restools/home.gif", false);
  }
}

// A journal is a file of the folder and may come from anywhere (someone
// else's archive): one whose steps name anything but the album's own folders
// and single entries of them is not followed. Packaging stops, saying so, and
// nothing inside the folder or outside it is moved, copied or deleted.
TEST_F(Packaging, AJournalThatNamesAnythingElseIsNotFollowed) {
  TempFolder outside;  // a folder of someone's, beside the working folder
  const std::string there = fs::current_path().string();
  MakeFolder("docs");
  MakeFolder("empty");
  WriteBytes("docs/thesis.doc", "thesis");
  WriteBytes("docs/next.gif", "mine");
  fs::current_path(folder_.path());
  const Tree before = Snapshot();
  const std::vector<std::string> journals = {
      "tree\t" + there + "/docs\tAlbum/images\t",                   // moved back to a path outside
      "copies\trestools\t" + there + "/docs\t",                     // copies taken back outside
      "folder\t\t" + there + "/empty\t",                            // a folder outside removed
      "move\t../docs\tindex.html\t",                                  // a page moved back outside
      "copy\tthumbs\tAlbum\t../docs/thesis.doc\n",                   // a copy taken back outside
      "tree\timages\tAlbum/../docs\t",                                // into a folder outside
      "copies\timages\tAlbum/restools\t",                             // folders of the album, mixed up
  };
  for (const std::string& line : journals) {
    std::string text = "albumsmith packaging 1\n" + line;
    if (text.back() != '\n') text += '\n';
    WriteBytes(std::string(albumsmith::kPackagingJournal), text);
    try {
      PackageAlbum("", testDisk);
      ADD_FAILURE() << "followed " << line;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("can't be read"), std::string::npos) << error.what();
    }
    fs::remove(std::string(albumsmith::kPackagingJournal));
    EXPECT_EQ(Snapshot(), before) << line;
    EXPECT_EQ(common::testing::ReadBytes(there + "/docs/thesis.doc"), "thesis") << line;
    EXPECT_EQ(common::testing::ReadBytes(there + "/docs/next.gif"), "mine") << line;
    EXPECT_TRUE(fs::is_directory(there + "/empty")) << line;
  }
}

// A button image that can't be copied on a full disk stops packaging with
// "Disk full", and everything packaging did goes back: the pictures and the
// pages are where they were, the copies and the new Album are gone.
TEST_F(Packaging, AFullDiskStopsPackagingWithItsErrorAndPutsEverythingBack) {
  const Tree before = Snapshot();
  common::testing::FaultyDisk disk;
  disk.FillAfter(7 + 8);  // the thumbnail copy and home.gif fit
  try {
    PackageAlbum("", disk);
    FAIL() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kDiskFull);
    EXPECT_STREQ(error.what(), "Disk full");
  }
  EXPECT_EQ(Snapshot(), before);
}

// Only files are copied: a folder in restools is passed over, but a named
// pipe there is a file that can't be copied, and that stops packaging.
TEST_F(Packaging, APipeAmongTheButtonImagesStopsPackaging) {
  ASSERT_EQ(mkfifo("restools/odd.gif", 0644), 0);
  MakeFolder("restools/sub");
  EXPECT_EQ(common::testing::CodeOf([] { PackageAlbum("", testDisk); }), common::kAccessDenied);
  EXPECT_FALSE(fs::exists("Album"));
  EXPECT_EQ(common::testing::ReadBytes("images/a.html"), "a.html");
  EXPECT_TRUE(fs::exists("thumbs/b.jpg"));
}

namespace {

// A folder before packaging that has it all: pictures and thumbnails whose
// names differ only in case, an earlier Album of files, res, the pages.
void TwinsFolder() {
  MakeFolder("images");
  MakeFolder("thumbs");
  MakeFolder("restools");
  MakeFolder("res");
  MakeFolder("Album");
  for (const char* name : {"Cat.GIF", "Cat.html", "cat.jpg", "cat.html"}) WriteBytes(std::string("images/") + name, name);
  for (const char* name : {"Cat.jpg", "cat.jpg"}) WriteBytes(std::string("thumbs/") + name, std::string("t-") + name);
  WriteBytes("restools/home.gif", "home");
  WriteBytes("res/st.css", "css");
  WriteBytes("Album/old.html", "old");
  for (const char* name : {"index.html", "slideshow.html", "index_2.html", "slideshow_2.html"}) WriteBytes(name, name);
}

// The same with res, images and thumbs as links to folders beside them (in
// "shared", which packaging never names), and files that are no pictures
// in the linked folders.
void LinkedFolder() {
  MakeFolder("shared/css");
  MakeFolder("shared/trip");
  MakeFolder("shared/small");
  MakeFolder("restools");
  WriteBytes("shared/css/thesis.doc", "thesis");
  WriteBytes("shared/trip/a.jpg", "a");
  WriteBytes("shared/trip/a.html", "a page");
  WriteBytes("shared/trip/diary.doc", "diary");
  MakeFolder("shared/trip/raw");
  WriteBytes("shared/trip/raw/a.nef", "raw");
  WriteBytes("shared/small/a.jpg", "t-a");
  WriteBytes("restools/home.gif", "home");
  for (const char* name : {"index.html", "slideshow.html"}) WriteBytes(name, name);
  fs::create_directory_symlink("shared/css", "res");
  fs::create_directory_symlink("shared/trip", "images");
  fs::create_directory_symlink("shared/small", "thumbs");
}

// The folder without the earlier Album, which packaging clears before
// anything else; the files of that earlier Album apart.
Tree WithoutCleared(Tree tree, Tree* earlierAlbum = nullptr) {
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& path = it->first;
    const bool album = path == "Album" || path.rfind("Album/", 0) == 0;
    if (album && earlierAlbum != nullptr) (*earlierAlbum)[path] = it->second;
    if (album) {
      it = tree.erase(it);
    } else {
      ++it;
    }
  }
  return tree;
}

// Packaging in the folder `prepare` makes fails at each of its steps in turn,
// and on a disk that fills up: whenever it raises, the folder is byte for
// byte as before, but for what it had cleared of the earlier Album (what is left of that Album is some of its old files, nothing new).
void ExpectAllOrNothing(const std::function<void()>& prepare) {
  Tree earlierAlbum;
  Tree before;
  {
    TempFolder folder;
    prepare();
    before = WithoutCleared(Snapshot(), &earlierAlbum);
  }
  std::size_t failures = 0;
  const auto check = [&](const FaultyRun& failed) {
    if (failed.code == 0) return;
    ++failures;
    Tree album;
    EXPECT_EQ(WithoutCleared(Snapshot(), &album), before) << failed.context;
    for (const auto& [path, bytes] : album) {
      const auto old = earlierAlbum.find(path);
      EXPECT_TRUE(old != earlierAlbum.end() && old->second == bytes) << path << " " << failed.context;
    }
  };
  const auto run = [](common::Disk& disk) { PackageAlbum("x", disk); };
  const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, check);
  common::testing::SweepFillingDisk({0, 3, 6, 9}, prepare, run, check);
  EXPECT_GE(failures, steps / 2);  // most steps are checked ones
}

}  // namespace

TEST(PackagingAllOrNothing, AFailureAnywherePutsTheFolderBack) { ExpectAllOrNothing(TwinsFolder); }

TEST(PackagingAllOrNothing, AFailureWithLinkedFoldersPutsTheFolderBack) { ExpectAllOrNothing(LinkedFolder); }

namespace {

// The paths of `tree`, each with the permission bits it has now.
Tree WithPermissions(Tree tree) {
  for (auto& [path, bytes] : tree) {
    std::ostringstream mode;
    mode << " mode " << std::oct << common::testing::PermissionsOf(path);
    bytes += mode.str();
  }
  return tree;
}

// A folder whose copied files are read-only: the thumbnail copied into Album
// itself, a button image; and a read-only picture, which moves.
void ReadOnlyFolder() {
  MakeFolder("images");
  MakeFolder("thumbs");
  MakeFolder("restools");
  MakeFolder("res");
  for (const char* name : {"a.gif", "a.html"}) WriteBytes(std::string("images/") + name, name);
  WriteBytes("thumbs/a.jpg", "t-a");
  for (const char* name : {"home.gif", "next.gif"}) WriteBytes(std::string("restools/") + name, name);
  WriteBytes("res/st.css", "css");
  for (const char* name : {"index.html", "slideshow.html"}) WriteBytes(name, name);
  ASSERT_EQ(chmod("images/a.gif", 0444), 0);
  ASSERT_EQ(chmod("thumbs/a.jpg", 0440), 0);
  ASSERT_EQ(chmod("restools/home.gif", 0400), 0);
}

}  // namespace

// Copies of read-only files carry their sources' bits, and a failure after
// they were made still takes them away again: whichever step fails, the
// folder is byte for byte and bit for bit as before, no Album is left, and the next packaging runs to its end.
TEST(PackagingAllOrNothing, ReadOnlyCopiesAreTakenBackWhicheverStepFails) {
  Tree before;
  Tree packaged;
  {
    TempFolder folder;
    ReadOnlyFolder();
    before = WithPermissions(WithoutCleared(Snapshot()));
    PackageAlbum("", testDisk);
    packaged = WithPermissions(Snapshot());
  }
  ASSERT_EQ(packaged.at("Album/a.jpg"), "t-a mode 440");
  ASSERT_EQ(packaged.at("Album/restools/home.gif"), "home.gif mode 400");
  std::size_t failures = 0;
  const auto check = [&](const FaultyRun& failed) {
    if (failed.code == 0) return;
    ++failures;
    EXPECT_FALSE(fs::exists("Album")) << failed.context;
    EXPECT_EQ(WithPermissions(WithoutCleared(Snapshot())), before) << failed.context;
    EXPECT_EQ(common::testing::CodeOf([] { PackageAlbum("", testDisk); }), 0) << failed.context;
    EXPECT_EQ(WithPermissions(Snapshot()), packaged) << failed.context;
  };
  const auto run = [](common::Disk& disk) { PackageAlbum("", disk); };
  const std::size_t steps = common::testing::SweepFailingSteps(ReadOnlyFolder, run, check);
  common::testing::SweepFillingDisk({0, 3, 6, 9}, ReadOnlyFolder, run, check);
  EXPECT_GE(failures, steps / 2);
}

// Names that differ only in case are two files: both pictures and both
// thumbnails arrive in the album, each under its own name.
TEST(PackagingNames, TwinsThatDifferInCaseBothMove) {
  TempFolder folder;
  TwinsFolder();
  PackageAlbum("", testDisk);
  const Tree now = Snapshot();
  for (const char* name : {"Cat.GIF", "Cat.html", "cat.jpg", "cat.html"}) {
    EXPECT_EQ(now.at(std::string("Album/images/") + name), name);
  }
  EXPECT_EQ(now.at("Album/thumbs/Cat.jpg"), "t-Cat.jpg");
  EXPECT_EQ(now.at("Album/thumbs/cat.jpg"), "t-cat.jpg");
  EXPECT_EQ(now.at("Album/Cat.jpg"), "t-Cat.jpg");
  EXPECT_FALSE(now.count("images"));
  EXPECT_FALSE(now.count("thumbs"));
  EXPECT_FALSE(now.count("Album/old.html"));
}

// A folder reached through a link is not packaging's to empty: the linked
// res keeps its file, the linked images and thumbs keep everything (a file
// that is no picture included) and their files are copied into the album;
// the links stay.
TEST(PackagingLinks, LinkedFoldersAreCopiedFromAndNeverEmptied) {
  TempFolder folder;
  LinkedFolder();
  const Tree before = Snapshot();
  PackageAlbum("", testDisk);
  Tree want = before;
  for (const char* page : {"index.html", "slideshow.html"}) {
    want.erase(page);
    want[std::string("Album/") + page] = page;
  }
  want["Album"] = "/";
  want["Album/images"] = "/";
  want["Album/restools"] = "/";
  want["Album/thumbs"] = "/";
  want["Album/a.jpg"] = "t-a";
  want["Album/images/a.jpg"] = "a";
  want["Album/images/a.html"] = "a page";
  want["Album/images/diary.doc"] = "diary";  // as every entry of images
  want["Album/restools/home.gif"] = "home";
  want["Album/res"] = "/";
  want["Album/res/thesis.doc"] = "thesis";  // the style folder's files, copied
  want["Album/thumbs/a.jpg"] = "t-a";
  EXPECT_EQ(Snapshot(), want);
}

// A linked Album is never cleared: packaging stops before it deletes anything.
TEST(PackagingLinks, ALinkedAlbumStopsPackagingAndKeepsItsFiles) {
  TempFolder folder;
  LinkedFolder();
  fs::create_directory_symlink("shared/css", "Album");
  const Tree before = Snapshot();
  EXPECT_EQ(common::testing::CodeOf([] { PackageAlbum("", testDisk); }), common::kAlreadyExists);
  EXPECT_EQ(Snapshot(), before);
}

// Progress counts every copy, each folder that moves whole and every page
// once, up to the total; a progress that raises stops packaging, which then
// puts everything back.
TEST_F(Packaging, ProgressCountsEntriesAndCanStopPackaging) {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  PackageAlbum("x", testDisk, [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
  // restools: 2 copies; res: 1; images and thumbs: 1 each; 4 pages.
  ASSERT_EQ(calls.size(), 9u);
  for (std::size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(calls[k], std::make_pair(k + 1, std::size_t{9}));

  fs::remove_all("Album");
  SetUp();
  const Tree before = Snapshot();
  struct Stop {};
  EXPECT_THROW(PackageAlbum("x", testDisk,
                            [](std::size_t done, std::size_t) {
                              if (done == 5) throw Stop{};
                            }),
               Stop);
  EXPECT_EQ(Snapshot(), before);
}
