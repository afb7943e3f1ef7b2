// Writing a new version of a file through a work file: the file is always
// either its old self or the whole new text, and no work file stays.
#include "common/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <thread>

#include "common/io_error.h"
#include "common/real_disk.h"
#include "faulty_disk.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

RealDisk& testDisk = TestDisk();


void WriteNewList(Disk& disk) {
  ReplacementFile list(disk, "NAME.lst", "suite");
  list.Out().WriteLn("a@b.c");
  list.Out().WriteLn("d@e.f");
  list.Commit();
}

const std::string kOld = "old list\r\n";
const std::string kNew = "a@b.c\r\nd@e.f\r\n";

}  // namespace

TEST(ReplacementFile, PutsTheWholeNewTextInPlaceAndKeepsThePermissions) {
  TempFolder folder;
  WriteBytes("name.lst", kOld);
  chmod("name.lst", 0640);
  WriteNewList(testDisk);
  EXPECT_EQ(ReadBytes("name.lst"), kNew);
  EXPECT_EQ(PermissionsOf("name.lst"), 0640u);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"});
}

TEST(ReplacementFile, WritesANewFileWhenThereIsNone) {
  TempFolder folder;
  WriteNewList(testDisk);
  EXPECT_EQ(ReadBytes("NAME.lst"), kNew);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"NAME.lst"});
}

TEST(ReplacementFile, TheWorkFileIsHiddenBesideTheTargetAndGoesWithoutACommit) {
  TempFolder folder;
  MakeFolder("docs");
  WriteBytes("docs/name.lst", kOld);
  {
    ReplacementFile list(testDisk, "DOCS\\name.lst", "suite");
    const std::string work = list.WorkName();
    EXPECT_EQ(work.substr(0, 5), "DOCS\\");
    EXPECT_TRUE(IsWorkFileName(work.substr(5), "suite")) << work;
    EXPECT_FALSE(WildcardMatch("*.lst", work.substr(5)));
    list.Out().WriteLn("half");
    EXPECT_EQ(FolderNames("docs").size(), 2u);
    EXPECT_EQ(PermissionsOf("docs/" + work.substr(5)), 0600u);
  }
  EXPECT_EQ(FolderNames("docs"), std::vector<std::string>{"name.lst"});
  EXPECT_EQ(ReadBytes("docs/name.lst"), kOld);
}

TEST(ReplacementFile, AReadOnlyTargetStaysAndTheWorkFileGoes) {
  TempFolder folder;
  WriteBytes("name.lst", kOld);
  SetReadOnly("name.lst", true);
  EXPECT_EQ(CodeOf([] { WriteNewList(testDisk); }), kAccessDenied);
  EXPECT_EQ(ReadBytes("name.lst"), kOld);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"});
}

// Each step of the replacement fails in turn, and the disk fills up at every
// byte count below the new text's size.
TEST(ReplacementFile, WhicheverStepFailsTheTargetIsOldOrNewAndNoWorkFileStays) {
  const auto prepare = [] { WriteBytes("name.lst", kOld); };
  const std::size_t steps = SweepFailingSteps(prepare, WriteNewList, [](const FaultyRun& run) {
    const std::string text = ReadBytes("name.lst");
    EXPECT_TRUE(text == kOld || text == kNew) << run.context;
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"}) << run.context;
    // Only asking whether the target exists may fail quietly: the text is
    // then written without being synced.
    if (run.step != DiskStep::Status) {
      EXPECT_EQ(run.code, kDiskFull) << run.context;
      EXPECT_EQ(text, kOld) << run.context;
    }
  });
  EXPECT_GE(steps, 5u);  // create, status, write, sync, close, replace
  std::vector<std::size_t> rooms(kNew.size());
  std::iota(rooms.begin(), rooms.end(), 0);
  SweepFillingDisk(rooms, prepare, WriteNewList, [](const FaultyRun& run) {
    EXPECT_EQ(run.code, kDiskFull) << run.context;
    EXPECT_EQ(ReadBytes("name.lst"), kOld) << run.context;
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"}) << run.context;
  });
}

// The machine crashes at each step of a replacement, or just after it: the
// file is then its old text or the whole new one, never empty or cut, since
// the new text is synced before it takes the file's name. A leftover work
// file is cleared by the next run.
TEST(ReplacementFile, ACrashAtAnyStepLeavesTheOldTextOrTheWholeNew) {
  const auto prepare = [] { WriteBytes("name.lst", kOld); };
  std::size_t renewed = 0;
  const std::size_t steps = SweepCrashes(prepare, WriteNewList, [&](const FaultyRun& crash) {
    const std::string text = ReadBytes("name.lst");
    EXPECT_TRUE(text == kOld || text == kNew) << crash.context << ": \"" << text << "\"";
    if (text == kNew) ++renewed;
    RemoveLeftoverWorkFiles(testDisk, "", "suite");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"}) << crash.context;
  });
  EXPECT_GE(steps, 5u);
  EXPECT_GE(renewed, 1u);
}

// A work file written without a name: nothing beside the target while it is
// written, the target's bits afterwards, nothing at all when it goes without
// a commit; whichever step fails or wherever the machine crashes, the target
// is its old text or the whole new one and no work file stays.
void WriteNewListUnnamed(Disk& disk) {
  ReplacementFile list(disk, "NAME.lst", "suite", ReplacementFile::Durability::SyncedUnnamed);
  list.Out().WriteLn("a@b.c");
  list.Out().WriteLn("d@e.f");
  list.Finish();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"});
  list.Commit();
}

TEST(ReplacementFile, AnUnnamedWorkFileIsSeenOnlyAsTheWholeNewText) {
  {
    TempFolder folder;
    WriteBytes("name.lst", kOld);
    chmod("name.lst", 0640);
    WriteNewListUnnamed(testDisk);
    EXPECT_EQ(ReadBytes("name.lst"), kNew);
    EXPECT_EQ(PermissionsOf("name.lst"), 0640u);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"});
    {
      ReplacementFile list(testDisk, "name.lst", "suite", ReplacementFile::Durability::SyncedUnnamed);
      list.Out().WriteLn("never put in place");
      list.Finish();
    }
    EXPECT_EQ(ReadBytes("name.lst"), kNew);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"});
  }
  const auto prepare = [] { WriteBytes("name.lst", kOld); };
  const auto run = [](Disk& disk) { WriteNewListUnnamed(disk); };
  SweepFailingSteps(prepare, run, [](const FaultyRun& failed) {
    const std::string text = ReadBytes("name.lst");
    EXPECT_TRUE(text == kOld || text == kNew) << failed.context;
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"}) << failed.context;
  });
  SweepCrashes(prepare, run, [](const FaultyRun& crash) {
    const std::string text = ReadBytes("name.lst");
    EXPECT_TRUE(text == kOld || text == kNew) << crash.context << ": \"" << text << "\"";
    RemoveLeftoverWorkFiles(testDisk, "", "suite");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"name.lst"}) << crash.context;
  });
}

// What the sync buys: a replacement left to the system's cache (for files
// that can be made again) may, after a crash just after it, leave the file
// empty under its name. So the crash above would find a missing sync.
TEST(ReplacementFile, ACrashAfterACachedReplacementMayLeaveTheFileEmpty) {
  TempFolder folder;
  WriteBytes("name.lst", kOld);
  FaultyDisk disk;
  {
    ReplacementFile list(disk, "NAME.lst", "suite", ReplacementFile::Durability::Cached);
    list.Out().WriteLn("a@b.c");
    list.Commit();
  }
  EXPECT_EQ(ReadBytes("name.lst"), "a@b.c\r\n");
  disk.ForgetUnsynced();
  EXPECT_EQ(ReadBytes("name.lst"), "");
}

namespace {

void WriteNewPage(Disk& disk) {
  ReplacementFile page(disk, "page.html", "suite", ReplacementFile::Durability::Cached);
  page.Out().WriteLn("a@b.c");
  page.Out().WriteLn("d@e.f");
  page.Commit();
}

// A disk whose file system has no files without a name.
class DiskWithoutUnnamedFiles : public DiskWrapper {
 public:
  using DiskWrapper::DiskWrapper;
  int CreateUnnamed(std::string_view, std::unique_ptr<DiskFile>&, unsigned) override { return kNotSupported; }
};

mode_t NewFileBits() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// A new file that can be made again is written without a name: nothing is
// ever beside it, it appears whole at the commit with the bits any new file
// gets, and without a commit nothing stays. An existing one (found ignoring
// case), and any file on a disk without such files, goes through a work file.
TEST(ReplacementFile, ANewCachedFileIsWrittenWithoutAName) {
  TempFolder folder;
  WriteBytes("Other.html", kOld);
  chmod("Other.html", 0640);
  {
    ReplacementFile page(testDisk, "other.HTML", "suite", ReplacementFile::Durability::Cached);
    EXPECT_NE(page.WorkName(), "");
    page.Out().Write("new");
    page.Commit();
  }
  EXPECT_EQ(ReadBytes("Other.html"), "new");
  EXPECT_EQ(PermissionsOf("Other.html"), 0640u);

  {
    ReplacementFile page(testDisk, "page.html", "suite", ReplacementFile::Durability::Cached);
    EXPECT_EQ(page.WorkName(), "");
    page.Out().WriteLn("half");
    page.Out().Flush();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Other.html"});
  }
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Other.html"});
  WriteNewPage(testDisk);
  EXPECT_EQ(ReadBytes("page.html"), kNew);
  EXPECT_EQ(PermissionsOf("page.html"), NewFileBits());

  DiskWithoutUnnamedFiles plain(testDisk);
  {
    ReplacementFile page(plain, "third.html", "suite", ReplacementFile::Durability::Cached);
    EXPECT_NE(page.WorkName(), "");
    EXPECT_EQ(FolderNames().size(), 3u);
    page.Out().Write("third");
    page.Commit();
  }
  EXPECT_EQ(ReadBytes("third.html"), "third");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Other.html", "page.html", "third.html"}));
}

// Each step of writing a new file without a name fails in turn, and the
// machine crashes at each: the failure is raised, and the file is missing or
// whole (after a crash, as any file left to the system's cache, possibly
// empty); never is anything else left in the folder, no work file either.
TEST(ReplacementFile, ANewFileWithoutANameIsMissingOrWholeWhateverHappens) {
  const auto prepare = [] {};
  const auto onlyThePage = [](const FaultyRun& run, bool crashed) {
    const std::vector<std::string> names = FolderNames();
    if (names.empty()) return;
    ASSERT_EQ(names, std::vector<std::string>{"page.html"}) << run.context;
    const std::string text = ReadBytes("page.html");
    EXPECT_TRUE(text == kNew || (crashed && text.empty())) << run.context << ": \"" << text << "\"";
  };
  const std::size_t steps = SweepFailingSteps(prepare, WriteNewPage, [&](const FaultyRun& run) {
    EXPECT_EQ(run.code, kDiskFull) << run.context;
    onlyThePage(run, false);
    // Only the close after the naming leaves the page.
    EXPECT_EQ(FileExists("page.html"), run.step == DiskStep::Close) << run.context;
  });
  EXPECT_GE(steps, 4u);  // create unnamed, write, name, close
  SweepCrashes(prepare, WriteNewPage, [&](const FaultyRun& crash) { onlyThePage(crash, true); });
}

// Work files made on several threads at once (a window's worker beside the
// window's own thread): each thread draws its own random names, and every
// file takes its place whole. Run under ThreadSanitizer by scripts/test.
TEST(ReplacementFileThreads, WorkFilesMadeOnSeveralThreadsAtOnce) {
  TempFolder folder;
  constexpr int kThreads = 4;
  constexpr int kFiles = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < kFiles; ++k) {
        ReplacementFile file(testDisk, std::to_string(t) + "-" + std::to_string(k) + ".lst", "suite");
        file.Out().WriteLn(std::to_string(t * kFiles + k));
        file.Commit();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> names = FolderNames();
  EXPECT_EQ(names.size(), std::size_t{kThreads * kFiles});
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kFiles; ++k) {
      EXPECT_EQ(ReadBytes(std::to_string(t) + "-" + std::to_string(k) + ".lst"), std::to_string(t * kFiles + k) + "\r\n");
    }
  }
}

TEST(RemoveLeftoverWorkFiles, RemovesOnlyTheWorkFilesOfItsStem) {
  TempFolder folder;
  const std::vector<std::string> kept = {".suite-abc.tmp", ".suite-abcd1234.tmp.htm", ".other-abcd1234.tmp",
                                          "suite-abcd1234.tmp", ".suite-ABCD1234.tmp", "page.htm"};
  for (const std::string& name : kept) WriteBytes(name, "x");
  WriteBytes(".suite-abcd1234.tmp", "left over");
  WriteBytes(".suite-0000zzzz.tmp", "left over");
  MakeFolder(".suite-folder12.tmp");
  RemoveLeftoverWorkFiles(testDisk, "", "suite");
  std::vector<std::string> expected = kept;
  expected.push_back(".suite-folder12.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(), expected);
}

// Two runs in one folder: the second clears the leftovers of earlier runs
// but not the work file the first is still writing, and both finish.
TEST(RemoveLeftoverWorkFiles, LeavesTheWorkFileOfARunStillGoing) {
  TempFolder folder;
  WriteBytes(".suite-0000zzzz.tmp", "left over");
  RealDisk first;
  RealDisk second;
  ReplacementFile a(first, "a.lst", "suite");
  a.Out().WriteLn("a@b.c");
  RemoveLeftoverWorkFiles(second, "", "suite");
  ReplacementFile b(second, "b.lst", "suite");
  b.Out().WriteLn("d@e.f");
  b.Commit();
  a.Commit();
  EXPECT_EQ(ReadBytes("a.lst"), "a@b.c\r\n");
  EXPECT_EQ(ReadBytes("b.lst"), "d@e.f\r\n");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.lst", "b.lst"}));
}

// A batch of replacements finished and waiting for their Commit() holds no
// descriptor: each work file's lock goes with its closed file.
TEST(ReplacementFile, FinishedWorkFilesHoldNoDescriptor) {
  TempFolder folder;
  constexpr int kFiles = 128;
  for (int k = 0; k < kFiles; ++k) WriteBytes(std::to_string(k) + ".htm", kOld);
  std::vector<std::unique_ptr<ReplacementFile>> batch;
  batch.reserve(kFiles);
  const std::size_t before = SettledDescriptorCount();
  for (int k = 0; k < kFiles; ++k) {
    batch.push_back(std::make_unique<ReplacementFile>(testDisk, std::to_string(k) + ".htm", "suite",
                                                      ReplacementFile::Durability::Cached));
    batch.back()->Out().Write(kNew);
    batch.back()->Finish();
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(FolderNames().size(), std::size_t{2 * kFiles});
  for (const auto& work : batch) work->Commit();
  for (int k = 0; k < kFiles; ++k) EXPECT_EQ(ReadBytes(std::to_string(k) + ".htm"), kNew) << k;
  EXPECT_EQ(FolderNames().size(), std::size_t{kFiles});
}

// A finished work file is no longer locked: another run that clears
// leftovers may take it, and the Commit() then fails with the target as it
// was. One not finished, or only synced, stays locked until its Commit().
TEST(ReplacementFile, AFinishedWorkFileIsNoLongerLocked) {
  TempFolder folder;
  WriteBytes("a.lst", kOld);
  WriteBytes("b.lst", kOld);
  WriteBytes("c.lst", kOld);
  RealDisk other;
  ReplacementFile finished(testDisk, "a.lst", "suite");
  finished.Out().Write(kNew);
  finished.Finish();
  ReplacementFile open(testDisk, "b.lst", "suite");
  open.Out().Write(kNew);
  ReplacementFile synced(testDisk, "c.lst", "suite");
  synced.Out().Write(kNew);
  synced.Sync();
  RemoveLeftoverWorkFiles(other, "", "suite");
  EXPECT_EQ(CodeOf([&] { finished.Commit(); }), kFileNotFound);
  open.Commit();
  synced.Commit();
  EXPECT_EQ(ReadBytes("a.lst"), kOld);
  EXPECT_EQ(ReadBytes("b.lst"), kNew);
  EXPECT_EQ(ReadBytes("c.lst"), kNew);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.lst", "b.lst", "c.lst"}));
}

// The new text of a link's file is written in that file's folder, so that it
// never has to cross into another file system to take its place.
TEST(ReplacementFile, ALinksNewTextIsWrittenBesideTheFileItPointsAt) {
  TempFolder folder;
  // Another file system where there is one (a memory file system), else
  // another folder.
  std::string elsewhere = folder.path() + "/elsewhere";
  struct stat here {}, shm {};
  std::string shmFolder = "/dev/shm/suite-test-XXXXXX";
  if (stat(".", &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
      mkdtemp(shmFolder.data()) != nullptr) {
    elsewhere = shmFolder;
  } else {
    MakeFolder("elsewhere");
  }
  WriteBytes(elsewhere + "/page.htm", kOld);
  ASSERT_EQ(symlink((elsewhere + "/page.htm").c_str(), "link.htm"), 0);
  {
    ReplacementFile page(testDisk, "LINK.HTM", "suite");
    EXPECT_EQ(FolderNames(elsewhere).size(), 2u) << page.WorkName();
    page.Out().WriteLn("a@b.c");
    page.Out().WriteLn("d@e.f");
    page.Commit();
  }
  EXPECT_EQ(ReadBytes(elsewhere + "/page.htm"), kNew);
  EXPECT_EQ(FolderNames(elsewhere), std::vector<std::string>{"page.htm"});
  struct stat link {};
  ASSERT_EQ(lstat("link.htm", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  if (elsewhere == shmFolder) {
    unlink((elsewhere + "/page.htm").c_str());
    rmdir(elsewhere.c_str());
  }
}
