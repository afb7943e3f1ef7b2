// The run over the folder: the count, failures that end it, and that no page
// is ever lost whichever file step fails.
#include "title_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "common/text_file.h"
#include "faulty_disk.h"
#include "fix_page_title.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace titlemend {
namespace {

using common::testing::CodeOf;
using common::testing::FaultyRun;
using common::testing::FileExists;
using common::testing::FolderNames;
using common::testing::IsFolder;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// The work files in the working folder.
std::vector<std::string> WorkFiles() {
  std::vector<std::string> work;
  for (const std::string& name : FolderNames()) {
    if (common::IsWorkFileName(name, kWorkStem)) work.push_back(name);
  }
  return work;
}

// A page before the run and what a successful run makes of it.
struct Page {
  std::string before;
  std::string after;
};

// Three pages; in listing order a.htm, b.htm, c.htm.
const std::map<std::string, Page>& ThreePages() {
  static const std::map<std::string, Page> pages{
      {"a.htm", {"<head><title>Old</title></head>\r\n<body>a</body>\r\n", "<head><title>a</title></head>\r\n<body>a</body>\r\n"}},
      {"b.htm", {"<title>\nOld\n</title>\nb\n", "<title>b</title>\r\nb\r\n"}},
      {"c.htm", {"no title\r\n", "no title\r\n"}},
  };
  return pages;
}

void WritePages(const std::map<std::string, Page>& pages) {
  for (const auto& [name, page] : pages) WriteBytes(name, page.before);
}

// Every page is present and holds either its old text or its whole new text.
void ExpectNoPageLost(const std::map<std::string, Page>& pages, const std::string& context) {
  for (const auto& [name, page] : pages) {
    ASSERT_TRUE(FileExists(name)) << name << " is gone " << context;
    const std::string bytes = ReadBytes(name);
    EXPECT_TRUE(bytes == page.before || bytes == page.after) << name << " is damaged " << context;
  }
}

TEST(TitleRunTest, NoPageGivesZeroAndChangesNothing) {
  TempFolder folder;
  WriteBytes("page.html", "<title>x</title>\n");
  WriteBytes("notes.txt", "<title>x</title>\n");
  MakeFolder("sub");
  WriteBytes("sub/inner.htm", "<title>x</title>\n");

  EXPECT_EQ(FixAllPages(testDisk), 0);
  EXPECT_EQ(ReadBytes("page.html"), "<title>x</title>\n");
  EXPECT_EQ(ReadBytes("notes.txt"), "<title>x</title>\n");
  EXPECT_EQ(ReadBytes("sub/inner.htm"), "<title>x</title>\n");
  EXPECT_TRUE(WorkFiles().empty());
}

TEST(TitleRunTest, CountsEveryMatchingEntryHiddenAndCapitalsIncluded) {
  TempFolder folder;
  WritePages(ThreePages());
  WriteBytes(".hidden.htm", "x\n");
  WriteBytes("UPPER.HTM", "<title>x</title>\n");
  WriteBytes("other.html", "<title>x</title>\n");

  std::vector<std::string> seen;
  EXPECT_EQ(FixAllPages(testDisk, [&](const std::string& entry) { seen.push_back(entry); }), 5);
  EXPECT_EQ(seen, (std::vector<std::string>{".hidden.htm", "a.htm", "b.htm", "c.htm", "UPPER.HTM"}));

  EXPECT_EQ(FixAllPages(testDisk), 5);
  for (const auto& [name, page] : ThreePages()) {
    EXPECT_EQ(ReadBytes(name), page.after) << name;
  }
  EXPECT_EQ(ReadBytes(".hidden.htm"), "x\r\n");
  EXPECT_EQ(ReadBytes("UPPER.HTM"), "<title>UPPER</title>\r\n");
  EXPECT_EQ(ReadBytes("other.html"), "<title>x</title>\n");
  EXPECT_TRUE(WorkFiles().empty());
}

// The count is a whole number: past 65,535 it goes on.
TEST(TitleRunTest, CountNeverWraps) {
  TempFolder folder;
  constexpr int kEntries = 65'537;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = std::to_string(i) + ".htm";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  int steps = 0;
  EXPECT_EQ(FixAllPages(testDisk, [&](const std::string&) { ++steps; }), 65'537u);
  EXPECT_EQ(steps, kEntries);
}

// A failure ends the run with its message; pages before it stay rewritten,
// the page at hand and those after it keep their old text.
struct FailureCase {
  const char* what;
  std::function<void()> arrange;  // after the pages are written
  std::string message;
  std::map<std::string, Page> pages;  // and what each holds afterwards
  std::vector<std::string> rewritten;
  std::function<void()> check;        // further checks, may be empty
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class TitleRunFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A page held open by another part of the program while the run goes on.
std::unique_ptr<common::DiskFile> gHeld;

TEST_P(TitleRunFailureTest, EndsTheRunAndKeepsEveryPage) {
  const FailureCase& c = GetParam();
  TempFolder folder;
  WritePages(c.pages);
  c.arrange();

  try {
    FixAllPages(testDisk);
    ADD_FAILURE() << "the run did not fail";
  } catch (const common::IoError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
  gHeld.reset();
  EXPECT_TRUE(WorkFiles().empty()) << "a work file stays";

  for (const auto& [name, page] : c.pages) {
    const bool rewritten = std::find(c.rewritten.begin(), c.rewritten.end(), name) != c.rewritten.end();
    EXPECT_EQ(ReadBytes(name), rewritten ? page.after : page.before) << name;
  }
  if (c.check) c.check();
}

const Page kPageA{"<title>Old</title>\n", "<title>a</title>\r\n"};
const Page kPageB{"<title>Old</title>\r\nb\r\n", "<title>b</title>\r\nb\r\n"};
const Page kPageC{"c\n", "c\r\n"};

INSTANTIATE_TEST_SUITE_P(
    Failures, TitleRunFailureTest,
    ::testing::Values(
        FailureCase{"a read-only page",
                    [] { SetReadOnly("b.htm", true); },
                    "File access denied",
                    {{"a.htm", kPageA}, {"b.htm", kPageB}, {"c.htm", kPageC}},
                    {"a.htm"},
                    {}},
        FailureCase{"a folder named like a page",
                    [] { MakeFolder("b.htm"); },
                    "File access denied",
                    {{"a.htm", kPageA}, {"c.htm", kPageC}},
                    {"a.htm"},
                    [] { EXPECT_TRUE(IsFolder("b.htm")); }},
        FailureCase{"a named pipe named like a page",
                    [] { ASSERT_EQ(mkfifo("b.htm", 0644), 0); },
                    "File access denied",
                    {{"a.htm", kPageA}, {"c.htm", kPageC}},
                    {"a.htm"},
                    {}},
        FailureCase{"a page held open for reading",
                    [] {
                      common::Checked(testDisk.OpenRead("b.htm", gHeld));
                    },
                    "I/O error 32",
                    {{"a.htm", kPageA}, {"b.htm", kPageB}, {"c.htm", kPageC}},
                    {"a.htm"},
                    {}},
        FailureCase{"a page held open for writing",
                    [] {
                      // Opening for writing empties it: its old text is now empty.
                      gHeld = common::testing::OpenForWriting(testDisk, "b.htm");
                    },
                    "I/O error 32",
                    {{"a.htm", kPageA}, {"b.htm", {"", ""}}, {"c.htm", kPageC}},
                    {"a.htm"},
                    {}}));

// Every file step of a run fails in turn, and the disk fills up at several
// points; whichever it is, the run ends with that failure, every page is
// either untouched or completely rewritten, and no work file stays. The
// syncs are done on the run's own thread, so that the steps come in one
// order and each kind of step is sure to fail once; the sweep below lets
// them fail on the helper threads.
TEST(TitleRunFaultTest, NoPageIsLostWhicheverStepFails) {
  const auto prepare = [] { WritePages(ThreePages()); };
  const auto run = [](common::Disk& disk) { FixAllPages(disk, {}, {.syncThreads = 0}); };
  const auto expectNothingLost = [](const FaultyRun& failed) {
    ExpectNoPageLost(ThreePages(), failed.context);
    // Without the fault, nothing the failed run left is in the way.
    EXPECT_TRUE(WorkFiles().empty()) << failed.context;
    EXPECT_EQ(FixAllPages(testDisk), 3) << failed.context;
    for (const auto& [name, page] : ThreePages()) EXPECT_EQ(ReadBytes(name), page.after) << name << " " << failed.context;
  };
  std::set<common::DiskStep> swept;
  common::testing::SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
    swept.insert(failed.step);
    // A listing or a look that fails finds nothing to do: nothing is lost.
    if (failed.step != common::DiskStep::List && failed.step != common::DiskStep::Status) {
      EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    }
    expectNothingLost(failed);
  });
  // Each kind of step of a rewrite failed once at least.
  for (const common::DiskStep step : {common::DiskStep::OpenRead, common::DiskStep::Read, common::DiskStep::Size,
                                      common::DiskStep::CreateUnnamed, common::DiskStep::Write, common::DiskStep::Sync,
                                      common::DiskStep::GiveName, common::DiskStep::Close, common::DiskStep::Replace,
                                      common::DiskStep::SyncFolder}) {
    EXPECT_TRUE(swept.count(step)) << common::DiskStepName(step) << " never failed";
  }
  common::testing::SweepFillingDisk({0, 1, 20, 40, 60}, prepare, run, [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    expectNothingLost(failed);
  });
}

// Seven pages, one already right, at most two waiting for their renames, with
// the syncs on helper threads (and again with up to eight waiting, synced in
// threes started together): whichever step fails,
// the pages rewritten are the first ones of the listing and every other page
// keeps its old text whole, no work file stays, and the failure is raised.
TEST(TitleRunFaultTest, BatchesLeaveEachPageOldOrWhollyNew) {
  for (const BatchLimits limits :
       {BatchLimits{.pages = 2, .bytes = 1 << 20}, BatchLimits{.pages = 8, .bytes = 1 << 20, .syncTogether = 3}}) {
    SCOPED_TRACE("at most " + std::to_string(limits.pages) + " waiting, synced " + std::to_string(limits.syncTogether) +
                 " together");
    std::map<std::string, Page> pages;
    for (const char letter : std::string("abcdefg")) {
      const std::string base(1, letter);
      pages[base + ".htm"] = letter == 'd' ? Page{"<title>d</title>\r\nd\r\n", "<title>d</title>\r\nd\r\n"}
                                           : Page{"<p><title>Old</title>\n" + base + "\n",
                                                  "<p><title>" + base + "</title>\r\n" + base + "\r\n"};
    }
    const auto prepare = [&] { WritePages(pages); };
    const auto run = [&limits](common::Disk& disk) { FixAllPages(disk, {}, limits); };
    const auto check = [&](const FaultyRun& failed) {
      if (failed.step != common::DiskStep::List && failed.step != common::DiskStep::Status) {
        EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
      }
      EXPECT_TRUE(WorkFiles().empty()) << failed.context;
      bool oldSeen = false;
      for (const auto& [name, page] : pages) {
        ASSERT_TRUE(FileExists(name)) << name << " is gone " << failed.context;
        const std::string bytes = ReadBytes(name);
        ASSERT_TRUE(bytes == page.before || bytes == page.after) << name << " is damaged " << failed.context;
        if (page.before == page.after) continue;
        if (bytes == page.before) oldSeen = true;
        EXPECT_FALSE(oldSeen && bytes == page.after) << name << " is new after an old page " << failed.context;
      }
    };
    std::set<common::DiskStep> swept;
    const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
      swept.insert(failed.step);
      check(failed);
    });
    EXPECT_TRUE(swept.count(common::DiskStep::Sync));
    EXPECT_GT(steps, 30u);
    common::testing::SweepFillingDisk({0, 30, 60, 90, 120}, prepare, run, [&](const FaultyRun& failed) {
      EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
      check(failed);
    });
  }
}

// The machine crashes at each step of a run that syncs on the run's own
// thread (so that the steps come in one order), or just after it: every page
// is then its old text or its whole new one, never empty or cut, since each
// work file is synced before it is renamed; the next run
// clears what the crash left and finishes the work.
TEST(TitleRunFaultTest, ACrashAtAnyStepLeavesEachPageOldOrWhollyNew) {
  std::map<std::string, Page> pages;
  for (const char letter : std::string("abcde")) {
    const std::string base(1, letter);
    pages[base + ".htm"] = letter == 'c' ? Page{"<title>c</title>\r\nc\r\n", "<title>c</title>\r\nc\r\n"}
                                         : Page{"<p><title>Old</title>\n" + base + "\n",
                                                "<p><title>" + base + "</title>\r\n" + base + "\r\n"};
  }
  const BatchLimits limits{.pages = 2, .bytes = 1 << 20, .syncThreads = 0};
  const auto prepare = [&] { WritePages(pages); };
  const auto run = [&](common::Disk& disk) { FixAllPages(disk, {}, limits); };
  std::size_t renewed = 0;
  const std::size_t steps = common::testing::SweepCrashes(prepare, run, [&](const FaultyRun& crash) {
    ExpectNoPageLost(pages, crash.context);
    for (const auto& [name, page] : pages) renewed += page.before != page.after && ReadBytes(name) == page.after;
    FixAllPages(testDisk, {}, limits);
    EXPECT_TRUE(WorkFiles().empty()) << crash.context;
    for (const auto& [name, page] : pages) EXPECT_EQ(ReadBytes(name), page.after) << name << " " << crash.context;
  });
  EXPECT_GT(steps, 20u);
  EXPECT_GT(renewed, 0u);
}

// Each work file is synced by itself before it takes its page's name (no
// sync of the whole file system), the pages go in place in listing order,
// the folder is synced after the renames, and a page already right is only
// read; on helper threads as on the run's own, and with the syncs held until
// three wait (the first three go together, the other two when the run waits
// for them).
TEST(TitleRunTest, EachWorkFileIsSyncedBeforeItsRenameAndTheFolderAfter) {
  struct Setting {
    std::size_t threads, together, pages;
  };
  for (const auto [threads, together, pages] : {Setting{0, 1, 2}, Setting{8, 1, 2}, Setting{8, 3, 8}}) {
    TempFolder folder;
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}) WriteBytes(name, "<title>Old</title>\n");
    WriteBytes("right.htm", "<title>right</title>\r\n");
    common::testing::FaultyDisk disk;
    EXPECT_EQ(
        FixAllPages(disk, {}, {.pages = pages, .bytes = 1 << 20, .syncThreads = threads, .syncTogether = together}),
        6u);
    std::vector<std::string> made;  // the work files, in the order of the pages
    std::map<std::string, std::size_t> synced;
    std::string replaced;
    std::size_t lastReplace = 0, folderSync = 0;
    for (std::size_t at = 0; at < disk.steps().size(); ++at) {
      const auto& step = disk.steps()[at];
      EXPECT_NE(step.step, common::DiskStep::SyncAll) << threads;
      // Each work file is made without a name, for the name it gets just
      // before its rename.
      if (step.step == common::DiskStep::CreateUnnamed) made.push_back(step.name);
      if (step.step == common::DiskStep::Sync) synced.emplace(step.name, at);
      if (step.step == common::DiskStep::SyncFolder) folderSync = at;
      if (step.step == common::DiskStep::Replace) {
        // A listed page is addressed exactly ("././a.htm"): its own name's first letter.
        const std::size_t page = replaced.size();
        replaced += step.name[step.name.find_last_of('/') + 1];
        ASSERT_LT(page, made.size());
        ASSERT_TRUE(synced.count(made[page])) << made[page] << " renamed unsynced, " << threads;
        EXPECT_LT(synced[made[page]], at) << threads;
        lastReplace = at;
      }
    }
    EXPECT_EQ(replaced, "abcde") << threads;
    EXPECT_EQ(made.size(), 5u) << "the page already right got a work file, " << threads;
    EXPECT_GT(folderSync, lastReplace) << threads;
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}) {
      EXPECT_EQ(ReadBytes(name), "<title>" + std::string(1, name[0]) + "</title>\r\n");
    }
  }
}

// Another program saves a page after the run read it and before the run's
// rename: the page is read again and the new text fixed, so the edit stays.
// The run counts the page once.
struct EditCase {
  const char* what;
  int edits;                                   // at this many renames in turn
  std::function<void(const std::string&)> save;  // saves b.htm anew with this text
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class TitleRunEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(TitleRunEditTest, APageSavedDuringTheRunKeepsTheEdit) {
  const EditCase& c = GetParam();
  TempFolder folder;
  WritePages(ThreePages());
  // Saves b.htm just before the run's rename of it, `edits` times.
  class Editor : public common::DiskWrapper {
   public:
    Editor(common::Disk& disk, const EditCase& c) : DiskWrapper(disk), c_(c) {}
    int ReplaceIfSame(std::string_view source, std::string_view target, const common::FileIdentity& read) override {
      if (target.ends_with("b.htm") && edits_ < c_.edits) {
        ++edits_;
        c_.save("<title>Edited</title>\nedit " + std::to_string(edits_) + "\n");
      }
      return DiskWrapper::ReplaceIfSame(source, target, read);
    }
    int edits_ = 0;

   private:
    const EditCase& c_;
  } disk(testDisk, c);
  EXPECT_EQ(FixAllPages(disk), 3u);
  EXPECT_EQ(disk.edits_, c.edits);
  EXPECT_EQ(ReadBytes("b.htm"), "<title>b</title>\r\nedit " + std::to_string(c.edits) + "\r\n");
  EXPECT_EQ(ReadBytes("a.htm"), ThreePages().at("a.htm").after);
  EXPECT_EQ(ReadBytes("c.htm"), ThreePages().at("c.htm").after);
  EXPECT_TRUE(WorkFiles().empty());
}

// As an editor saves: a new file renamed over the page.
void SaveAnew(const std::string& text) {
  WriteBytes("b.htm.new", text);
  ASSERT_EQ(::rename("b.htm.new", "b.htm"), 0);
}

// As a program that writes the page in place does.
void WriteInPlace(const std::string& text) {
  const int fd = ::open("b.htm", O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TitleRunEditTest,
    ::testing::Values(EditCase{"saved anew", 1, SaveAnew}, EditCase{"saved anew at every rename but the last", 7, SaveAnew},
                      EditCase{"written in place", 1, WriteInPlace},
                      EditCase{"written in place, then saved anew", 2, [](const std::string& text) {
                                 static int turn = 0;
                                 (turn++ % 2 == 0 ? WriteInPlace : SaveAnew)(text);
                               }}));

// A page that another program keeps saving, at every rename, is given up
// with "I/O error 32" and keeps the last edit.
TEST(TitleRunTest, APageSavedAtEveryRenameEndsTheRunAndKeepsItsEdit) {
  TempFolder folder;
  WriteBytes("a.htm", "<title>Old</title>\n");
  class Editor : public common::DiskWrapper {
   public:
    using DiskWrapper::DiskWrapper;
    int ReplaceIfSame(std::string_view source, std::string_view target, const common::FileIdentity& read) override {
      SaveAnew("busy " + std::to_string(++edits) + "\n");
      return DiskWrapper::ReplaceIfSame(source, target, read);
    }
    int edits = 0;
  } disk(testDisk);
  WriteBytes("b.htm", "<title>Old</title>\n");
  EXPECT_EQ(CodeOf([&] { FixAllPages(disk); }), common::kSharingViolation);
  EXPECT_EQ(ReadBytes("b.htm"), "busy " + std::to_string(disk.edits) + "\n");
  EXPECT_TRUE(WorkFiles().empty());
}

// A page that is a link to a file in a folder outside the working folder:
// the work files a killed run left beside that file are cleared (only those
// of this program's naming), the work file is synced before its rename and
// that folder after it. A folder no followed link leads to is not touched.
TEST(TitleRunTest, LeftoversBesideALinkedPageAreClearedAndItsFolderSynced) {
  TempFolder folder;
  MakeFolder("site");
  MakeFolder("outside");
  MakeFolder("unlinked");
  WriteBytes("outside/real.html", "<title>Old</title>\n");
  const std::vector<std::string> kept{".other-k1ll3d00.tmp", ".titlemend-K1LL3D00.tmp", ".titlemend-short.tmp",
                                      "notes.txt", "real.html"};
  for (const std::string& name : kept) {
    if (name != "real.html") WriteBytes("outside/" + name, "keep");
  }
  WriteBytes("outside/.titlemend-k1ll3d00.tmp", "half a page");
  WriteBytes("unlinked/.titlemend-k1ll3d00.tmp", "not ours to look at");
  ASSERT_EQ(symlink("../outside/real.html", "site/linked.htm"), 0);
  WriteBytes("site/own.htm", "<title>Old</title>\n");
  ASSERT_EQ(chdir("site"), 0);
  common::testing::FaultyDisk disk;
  EXPECT_EQ(FixAllPages(disk), 2u);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(ReadBytes("outside/real.html"), "<title>linked</title>\r\n");
  EXPECT_EQ(FolderNames("outside"), kept);
  EXPECT_EQ(FolderNames("unlinked"), std::vector<std::string>{".titlemend-k1ll3d00.tmp"});
  std::string work;
  std::size_t synced = 0, replaced = 0, folderSynced = 0;
  for (std::size_t at = 0; at < disk.steps().size(); ++at) {
    const auto& step = disk.steps()[at];
    if (step.step == common::DiskStep::CreateUnnamed && step.name.find("/outside/") != std::string::npos) {
      work = step.name;
    }
    if (step.step == common::DiskStep::Sync && !work.empty() && step.name == work) synced = at;
    if (step.step == common::DiskStep::Replace && step.name.ends_with("linked.htm")) replaced = at;
    if (step.step == common::DiskStep::SyncFolder && step.name.find("/outside/") != std::string::npos) folderSynced = at;
  }
  ASSERT_FALSE(work.empty());
  EXPECT_GT(synced, 0u);
  EXPECT_LT(synced, replaced);
  EXPECT_GT(folderSynced, replaced);
}

// A page whose new text is its text is not written again: it keeps its file,
// its times and, when read-only, gives no error; it still counts.
TEST(TitleRunTest, APageAlreadyRightIsNotRewritten) {
  TempFolder folder;
  WriteBytes("same.htm", "<html><head><title>same</title></head>\r\n");
  WriteBytes("locked.htm", "<title>locked</title>\r\nbody\r\n");
  SetReadOnly("locked.htm", true);
  const struct timespec old[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "same.htm", old, 0), 0);
  struct stat before {};
  ASSERT_EQ(stat("same.htm", &before), 0);

  common::testing::FaultyDisk disk;
  EXPECT_EQ(FixAllPages(disk), 2);
  for (const auto& step : disk.steps()) {
    EXPECT_NE(step.step, common::DiskStep::CreateNew) << step.name;
    EXPECT_NE(step.step, common::DiskStep::CreateUnnamed) << step.name;
    EXPECT_NE(step.step, common::DiskStep::Replace) << step.name;
    EXPECT_NE(step.step, common::DiskStep::Sync) << step.name;
    EXPECT_NE(step.step, common::DiskStep::SyncFolder) << step.name;
  }
  struct stat after {};
  ASSERT_EQ(stat("same.htm", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1'000'000);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(ReadBytes("locked.htm"), "<title>locked</title>\r\nbody\r\n");
}

// The run tells how far it is after each page, and a stop between pages
// leaves the pages done rewritten and the rest as they were.
TEST(TitleRunTest, TellsItsProgressAndStopsBetweenPages) {
  TempFolder folder;
  for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm"}) WriteBytes(name, "<title>Old</title>\n");
  struct Stop {};
  std::vector<std::pair<std::size_t, std::size_t>> told;
  try {
    FixAllPages(testDisk, [&](std::size_t done, std::size_t listed) {
      told.emplace_back(done, listed);
      if (done == 2) throw Stop{};
    });
    ADD_FAILURE() << "the run did not stop";
  } catch (const Stop&) {
  }
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}}));
  EXPECT_EQ(ReadBytes("a.htm"), "<title>a</title>\r\n");
  EXPECT_EQ(ReadBytes("b.htm"), "<title>b</title>\r\n");
  EXPECT_EQ(ReadBytes("c.htm"), "<title>Old</title>\n");
  EXPECT_EQ(ReadBytes("d.htm"), "<title>Old</title>\n");
  EXPECT_TRUE(WorkFiles().empty());
}

// A page's name is one name: a listed name with a backslash is never taken
// for a path to a page in another folder.
TEST(TitleRunTest, ANameWithABackslashPointsNowhere) {
  TempFolder folder;
  MakeFolder("site");
  WriteBytes("x.htm", "<title>Mine</title>\n");
  WriteBytes("site/..\\x.htm", "<title>Theirs</title>\n");
  WriteBytes("site/a.htm", "<title>Old</title>\n");
  ASSERT_EQ(chdir("site"), 0);
  EXPECT_EQ(FixAllPages(testDisk), 1);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(ReadBytes("x.htm"), "<title>Mine</title>\n");
  EXPECT_EQ(ReadBytes("site/..\\x.htm"), "<title>Theirs</title>\n");
  EXPECT_EQ(ReadBytes("site/a.htm"), "<title>a</title>\r\n");
}

// A listed page is opened as listed: when "x.htm" goes between the listing
// and its fix, the run stops with "File not found" instead of rewriting
// "X.HTM", a page whose name differs only in case, with the title "x".
TEST(TitleRunTest, AListedPageIsNeverTakenForItsTwinInCase) {
  TempFolder folder;
  WriteBytes("X.HTM", "<title>Old</title>\n");
  WriteBytes("x.htm", "<title>Old</title>\n");
  // Removes "x.htm" once the folder has been listed, as another program might.
  class GoneAfterListing : public common::DiskWrapper {
   public:
    using DiskWrapper::DiskWrapper;
    int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) override {
      const int code = DiskWrapper::List(folder, mask, names);
      if (mask == kPagePattern) ::unlink("x.htm");
      return code;
    }
  } disk(testDisk);
  EXPECT_EQ(CodeOf([&] { FixAllPages(disk); }), 2);
  EXPECT_EQ(ReadBytes("X.HTM"), "<title>X</title>\r\n");
  EXPECT_TRUE(WorkFiles().empty());
}

// "TMP.htm" in any case is the user's page like any other, in every run.
TEST(TitleRunTest, APageNamedTmpIsAnOrdinaryPage) {
  TempFolder folder;
  WriteBytes("a.htm", "<title>Old</title>\n");
  WriteBytes("tmp.htm", "<title>Mine</title>\nkeep me\n");
  WriteBytes("TMP.HTM", "<title>Also mine</title>\n");
  EXPECT_EQ(FixAllPages(testDisk), 3);
  EXPECT_EQ(FixAllPages(testDisk), 3);
  EXPECT_EQ(ReadBytes("a.htm"), "<title>a</title>\r\n");
  EXPECT_EQ(ReadBytes("tmp.htm"), "<title>tmp</title>\r\nkeep me\r\n");
  EXPECT_EQ(ReadBytes("TMP.HTM"), "<title>TMP</title>\r\n");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"TMP.HTM", "a.htm", "tmp.htm"}));
}

// A work file holds a descriptor only until it is in place: once synced it
// takes its page's place and is closed, so 128 pages synced as they come
// (no helper thread) leave no descriptor behind them, before the commit and
// after it.
TEST(TitleRunTest, ABatchHoldsNoDescriptorForThePagesInPlace) {
  TempFolder folder;
  constexpr int kPages = 128;
  for (int k = 0; k < kPages; ++k) WriteBytes("p" + std::to_string(k) + ".htm", "<title>x</title>\r\nbody\r\n");
  const std::size_t before = common::testing::SettledDescriptorCount();
  PageBatch batch(testDisk, BatchLimits{.pages = 1000, .bytes = std::size_t{1} << 30, .syncThreads = 0});
  for (int k = 0; k < kPages; ++k) batch.Add("p" + std::to_string(k) + ".htm");
  // The replaced pages' old files are closed on a helper thread: given a
  // moment for the last of them.
  const auto settled = [before] {
    for (int wait = 0; wait < 100 && common::testing::OpenDescriptorCount() != before; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return common::testing::OpenDescriptorCount();
  };
  EXPECT_EQ(settled(), before);
  batch.Commit();
  EXPECT_EQ(settled(), before);
  for (int k = 0; k < kPages; ++k) {
    const std::string page = "p" + std::to_string(k) + ".htm";
    EXPECT_EQ(ReadBytes(page), "<title>p" + std::to_string(k) + "</title>\r\nbody\r\n") << page;
  }
}

// A failed run leaves nothing behind that would trouble the next one, and a
// work file left by a run that was killed is cleared by the next run.
TEST(TitleRunTest, NoWorkFileOutlivesARun) {
  TempFolder folder;
  WriteBytes("a.htm", "<title>Old</title>\n");
  WriteBytes("b.htm", "b\n");
  SetReadOnly("b.htm", true);
  EXPECT_EQ(CodeOf([] { FixAllPages(testDisk); }), common::kAccessDenied);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.htm", "b.htm"}));
  SetReadOnly("b.htm", false);
  WriteBytes(".titlemend-k1ll3d00.tmp", "half a page");
  EXPECT_EQ(FixAllPages(testDisk), 2);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.htm", "b.htm"}));
  EXPECT_EQ(ReadBytes("b.htm"), "b\r\n");
}

// A rewritten page keeps its permission bits; a page that is a link keeps
// the link, and the file it points at gets the new text.
TEST(TitleRunTest, APageKeepsItsPermissionsAndItsLink) {
  TempFolder folder;
  MakeFolder("shared");
  WriteBytes("private.htm", "<title>Old</title>\n");
  chmod("private.htm", 0600);
  WriteBytes("shared/real.html", "<title>Old</title>\n");
  chmod("shared/real.html", 0664);
  ASSERT_EQ(symlink("shared/real.html", "linked.htm"), 0);
  EXPECT_EQ(FixAllPages(testDisk), 2);
  EXPECT_EQ(ReadBytes("private.htm"), "<title>private</title>\r\n");
  EXPECT_EQ(common::testing::PermissionsOf("private.htm"), 0600u);
  EXPECT_EQ(ReadBytes("shared/real.html"), "<title>linked</title>\r\n");
  EXPECT_EQ(common::testing::PermissionsOf("shared/real.html"), 0664u);
  struct stat st {};
  ASSERT_EQ(lstat("linked.htm", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FolderNames("shared"), std::vector<std::string>{"real.html"});
}

// In a folder that gives new files its own group, a page keeps its bits and
// its group whichever group it has (its work file gets the folder's group).
TEST(TitleRunTest, APageKeepsItsGroupAndBitsInAFolderThatGivesItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder another group takes root";
  const gid_t folderGroup = getegid() + 4242;
  TempFolder folder;
  ASSERT_EQ(chown(".", static_cast<uid_t>(-1), folderGroup), 0);
  ASSERT_EQ(chmod(".", 02775), 0);
  struct Case {
    const char* page;
    gid_t group;
    mode_t bits;
  } cases[] = {{"ours.htm", getegid(), 0660}, {"folders.htm", folderGroup, 0640},
               {"open.htm", getegid(), 0644}};
  for (const Case& c : cases) {
    WriteBytes(c.page, "<title>Old</title>\n");
    ASSERT_EQ(chown(c.page, static_cast<uid_t>(-1), c.group), 0);
    ASSERT_EQ(chmod(c.page, c.bits), 0);
  }
  EXPECT_EQ(FixAllPages(testDisk), 3);
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(c.page, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.bits) << c.page;
    EXPECT_EQ(st.st_gid, c.group) << c.page;
  }
  EXPECT_EQ(ReadBytes("ours.htm"), "<title>ours</title>\r\n");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"folders.htm", "open.htm", "ours.htm"}));
}

// Where the run may give files away (as root), a rewritten page keeps its owner.
TEST(TitleRunTest, APageKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  TempFolder folder;
  WriteBytes("theirs.htm", "<title>Old</title>\n");
  ASSERT_EQ(chown("theirs.htm", 4321, 4322), 0);
  EXPECT_EQ(FixAllPages(testDisk), 1);
  struct stat st {};
  ASSERT_EQ(stat("theirs.htm", &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(ReadBytes("theirs.htm"), "<title>theirs</title>\r\n");
}

}  // namespace
// A listing that fails is no empty folder: the run raises its error and
// touches no page; only a missing folder has no pages.
TEST(TitleRunTest, AListingThatFailsEndsTheRunWithItsError) {
  TempFolder folder;
  WriteBytes("a.htm", "<title>Old</title>\n");
  common::testing::FaultyDisk disk;
  disk.FailWhen([](common::DiskStep step, const std::string&) {
    return step == common::DiskStep::List ? common::kAccessDenied : 0;
  });
  EXPECT_EQ(CodeOf([&] { FixAllPages(disk); }), common::kAccessDenied);
  EXPECT_EQ(ReadBytes("a.htm"), "<title>Old</title>\n");
}

}  // namespace titlemend
