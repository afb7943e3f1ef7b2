#include "collector_run.h"
#include "shared_address_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "address_list.h"
#include "common/replacement_file.h"
#include "common/text_file.h"
#include "faulty_disk.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace mailsieve {
namespace {

using common::testing::CodeOf;
using common::testing::FaultyDisk;
using common::testing::FolderNames;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

using Names = std::vector<std::string>;

struct RunCase {
  const char* what;
  std::string input;
  std::string list;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

class CollectorRunTest : public ::testing::TestWithParam<RunCase> {
 protected:
  common::testing::TempFolder folder_;
};

TEST_P(CollectorRunTest, CollectsIntoListAndLeavesNoWorkFile) {
  const RunCase& c = GetParam();
  WriteBytes("mail.txt", c.input);
  CollectorRun run(testDisk);
  ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
  EXPECT_EQ(run.ListFileName(), "MAIL.lst");
  const std::uint64_t count = run.Collect();
  const std::string list = ReadBytes("MAIL.lst");
  EXPECT_EQ(list, c.list) << c.what;
  EXPECT_EQ(count, static_cast<std::uint64_t>(std::count(list.begin(), list.end(), '\n')));
  EXPECT_EQ(ReadBytes("mail.txt"), c.input);
  EXPECT_EQ(FolderNames(), (Names{"MAIL.lst", "mail.txt"}));
}

const std::string kPad75(75, 'x');

INSTANTIATE_TEST_SUITE_P(
    Inputs, CollectorRunTest,
    ::testing::Values(
        RunCase{"empty input", "", ""},
        RunCase{"a document",
                "Dear all,\r\nwrite to Ann.Lee@P1.Q2 or bob@r3.s4.\r\nCC: <carol+news@t5.u6>; bob@r3.s4\r\n"
                "no address here\r\n",
                "ann.lee@p1.q2\r\nbob@r3.s4\r\ncarol+news@t5.u6\r\n"},
        RunCase{"an address across the 80th character", kPad75 + " ann.lee@p1.q2 and more text\r\n",
                "ann.lee@p1.q2\r\n"},
        RunCase{"a name, address list over several lines",
                "Ann Lee, ann@p1.q2\r\nBob Ray, bob@r3.s4\r\nCarol Day, carol@t5.u6\r\n",
                "ann@p1.q2\r\nbob@r3.s4\r\ncarol@t5.u6\r\n"},
        RunCase{"the same list with Linux line ends", "Ann Lee, ann@p1.q2\nBob Ray, bob@r3.s4\nann@p1.q2",
                "ann@p1.q2\r\nbob@r3.s4\r\n"}));

TEST(CollectorRunFailure, MissingInputCreatesNothing) {
  common::testing::TempFolder folder;
  MakeFolder("docs");
  for (const char* name : {"NONE.TXT", "DOCS", "NOFOLDER\\MAIL.TXT"}) {
    CollectorRun run(testDisk);
    EXPECT_FALSE(run.OpenInput(name)) << name;
  }
  EXPECT_EQ(FolderNames(), (Names{"docs"}));
}

TEST(CollectorRunFailure, NamesAreLookedUpWithoutRegardToCase) {
  common::testing::TempFolder folder;
  MakeFolder("Docs");
  WriteBytes("Docs/Mail.txt", "ann@p1.q2\r\n");
  CollectorRun run(testDisk);
  ASSERT_TRUE(run.OpenInput("DOCS\\MAIL.TXT"));
  EXPECT_EQ(run.Collect(), 1u);
  EXPECT_EQ(ReadBytes("Docs/MAIL.lst"), "ann@p1.q2\r\n");
  EXPECT_EQ(FolderNames(), (Names{"Docs"}));
}

// Files named as the passes' work files once were are ordinary inputs now.
TEST(CollectorRunNames, FilesOfFormerWorkFileNamesAreInputs) {
  common::testing::TempFolder folder;
  const std::string text = "ann@p1.q2, bob@r3.s4\r\n";
  for (const char* name : {"S.txt", "Nguon.txt", "Phu.txt"}) WriteBytes(name, text);
  for (const char* typed : {"S", "NGUON", "PHU"}) {
    const CollectOutcome outcome = CollectTyped(testDisk, typed);
    EXPECT_EQ(outcome.count, 2u) << typed;
    EXPECT_EQ(ReadBytes(outcome.listFileName), "ann@p1.q2\r\nbob@r3.s4\r\n") << typed;
  }
  for (const char* name : {"S.txt", "Nguon.txt", "Phu.txt"}) EXPECT_EQ(ReadBytes(name), text);
  EXPECT_EQ(FolderNames(), (Names{"NGUON.lst", "Nguon.txt", "PHU.lst", "Phu.txt", "S.lst", "S.txt"}));
}

// The input stays open for reading, so a list of the input's own name cannot
// take its place: with the first dot at 80, the list name is the input's.
TEST(CollectorRunFailure, ListOfTheInputsNameCannotReplaceIt) {
  common::testing::TempFolder folder;
  const std::string name = std::string(79, 'E') + ".";
  const std::string text = "ann@p1.q2, bob@r3.s4\r\n";
  WriteBytes(name, text);
  CollectorRun run(testDisk);
  ASSERT_TRUE(run.OpenInput(name));
  EXPECT_EQ(run.ListFileName(), name);
  try {
    run.Collect();
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kSharingViolation);
  }
  EXPECT_EQ(ReadBytes(name), text);
  EXPECT_EQ(FolderNames(), (Names{name}));
}

TEST(CollectorRunFailure, ListFolderThatDoesNotExist) {
  common::testing::TempFolder folder;
  MakeFolder("docs");
  const std::string text = "ann@p1.q2\r\n";
  WriteBytes("docs/mail.txt", text);
  FaultyDisk disk(testDisk);
  CollectorRun run(disk);
  ASSERT_TRUE(run.OpenInput("DOCS\\MAIL.TXT"));
  // The list's folder goes away after the test open; the held input is read.
  std::rename("docs", "moved");
  try {
    run.Collect();
    ADD_FAILURE() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kPathNotFound);
  }
  // The error is the list's: its work file can't be made in the folder that
  // went, while the input was read whole through the file opened once.
  ASSERT_FALSE(disk.steps().empty());
  EXPECT_EQ(disk.steps().back().step, common::DiskStep::CreateNew) << disk.Describe(disk.steps().size());
  EXPECT_NE(disk.steps().back().name.find(".mailsieve-"), std::string::npos) << disk.Describe(disk.steps().size());
  std::size_t reads = 0, opens = 0;
  for (const auto& step : disk.steps()) {
    opens += step.step == common::DiskStep::OpenRead;
    reads += step.step == common::DiskStep::Read;
  }
  EXPECT_EQ(opens, 1u);
  EXPECT_GE(reads, 1u);
  EXPECT_EQ(FolderNames(), (Names{"moved"}));
  EXPECT_EQ(FolderNames("moved"), (Names{"mail.txt"}));
}

struct HalvesCase {
  const char* what;
  std::string text;
};

void PrintTo(const HalvesCase& c, std::ostream* os) { *os << c.what; }

class CollectorRunHalves : public ::testing::TestWithParam<HalvesCase> {};

// A text read in two, three, four or eight parts at once, one a thread, or
// in many small parts on two or three threads, each thread taking the next
// part as it ends one, gives the list byte for byte as read in one, with
// addresses in every part, found in several and across the cuts, also when
// the parts' table has no room for their texts and the text is read again on
// one thread, and when a Ctrl-Z ends the text in a part before others; the
// progress, told on the caller's thread, never goes back and ends at the
// input's size (before the Ctrl-Z's block ends, where there is one).
TEST_P(CollectorRunHalves, GiveTheSameListAsOneThread) {
  const std::string& text = GetParam().text;
  const bool ctrlZ = text.find('\x1a') != std::string::npos;
  std::string oneThread;
  struct Split {
    std::size_t threads;
    std::uint64_t smallestPart;
  };
  constexpr std::uint64_t kBig = CollectorRun::kSmallestPart;
  for (const Split split : {Split{0, kBig}, Split{2, kBig}, Split{3, kBig}, Split{4, kBig}, Split{8, kBig},
                            Split{2, 20000}, Split{3, 7000}}) {
    const std::size_t parts = split.threads;
    for (const std::size_t slices : {SharedAddressTable::kMostSlices, std::size_t{1}}) {
      if (parts == 0 && slices == 1) continue;
      SCOPED_TRACE(parts == 0 ? "on one thread"
                              : "on " + std::to_string(parts) + " threads, parts of " +
                                    std::to_string(split.smallestPart) + " bytes or more, " + std::to_string(slices) +
                                    " slices");
      common::testing::TempFolder folder;
      WriteBytes("mail.txt", text);
      CollectorRun run(testDisk);
      if (parts != 0) run.SplitFrom(1, parts, slices, split.smallestPart);
      ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
      std::uint64_t told = 0;
      bool back = false, elsewhere = false;
      const auto caller = std::this_thread::get_id();
      run.Collect([&](std::uint64_t bytes) {
        back = back || bytes < told;
        told = bytes;
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
      });
      if (ctrlZ) {
        EXPECT_LE(told, text.size());
      } else {
        EXPECT_EQ(told, text.size());
      }
      EXPECT_FALSE(back);
      EXPECT_FALSE(elsewhere);
      if (parts == 0) {
        oneThread = ReadBytes("MAIL.lst");
        EXPECT_GT(oneThread.size(), 10000u);
      } else {
        EXPECT_EQ(ReadBytes("MAIL.lst"), oneThread);
      }
    }
  }
}

std::string AddressesInEveryPart() {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) {
    text += "Name " + std::to_string(i) + ", N" + std::to_string(i % 997) + "@Host" + std::to_string(i % 13) +
            ".org; a@b@c" + std::to_string(i % 7) + "@d;\r\n";
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CollectorRunHalves,
    ::testing::Values(
        HalvesCase{"addresses in both halves and across the middle", AddressesInEveryPart()},
        // 300,000 distinct addresses, 3.6 MB of text: the table grows while
        // every part adds to it, and one slice holds a fourteenth of them.
        HalvesCase{"many distinct addresses", [] {
                     std::string text;
                     for (int i = 0; i < 300000; ++i) text += "u" + std::to_string(i) + "@h.org\n";
                     return text;
                   }()},
        // The later parts' addresses are none of the text's: some stand
        // only there.
        HalvesCase{"a Ctrl-Z in the second of three parts", [] {
                     std::string text = AddressesInEveryPart();
                     text.insert(text.size() / 2, "\x1a");
                     for (int i = 0; i < 2000; ++i) text += "late" + std::to_string(i) + "@after.ctrl.z\n";
                     return text;
                   }()}));

// A text of two addresses, the list that an earlier run left beside it, and
// the list that a run makes of the text.
const std::string kTwoAddresses = "Ann, ann@p1.q2\r\nBob, bob@r3.s4\r\n";
const std::string kEarlierList = "old@list\r\n";
const std::string kTwoAddressList = "ann@p1.q2\r\nbob@r3.s4\r\n";

void PrepareTextAndEarlierList() {
  WriteBytes("mail.txt", kTwoAddresses);
  WriteBytes("MAIL.lst", kEarlierList);
}

// A run on the real disk after a failed or crashed one makes the whole list.
void ExpectNextRunSucceeds(const std::string& context) {
  CollectorRun again(testDisk);
  ASSERT_TRUE(again.OpenInput("MAIL.TXT")) << context;
  EXPECT_EQ(again.Collect(), 2u) << context;
  EXPECT_EQ(ReadBytes("MAIL.lst"), kTwoAddressList) << context;
}

void SweepCollectorSteps(std::size_t parts);

// Every disk step of a run fails in turn, and the disk fills up at several
// points: the run stops with that step's error, the input and the earlier
// list are as they were, no work file is left, and the next run succeeds.
// The same with the text read and scanned in two or three parts, each on a
// thread of its own: there a failing read of any part (each read is a step)
// raises its error on the caller's thread once all threads are done.
TEST(CollectorRunFaultTest, NoFileIsLostWhicheverStepFails) {
  for (const std::size_t parts : {0, 2, 3}) {
    SCOPED_TRACE(parts == 0 ? "on one thread" : "in " + std::to_string(parts) + " parts");
    SweepCollectorSteps(parts);
  }
}

void SweepCollectorSteps(std::size_t parts) {
  const auto expectUntouched = [](const std::string& context) {
    EXPECT_EQ(ReadBytes("mail.txt"), kTwoAddresses) << context;
    EXPECT_EQ(ReadBytes("MAIL.lst"), kEarlierList) << context;
    EXPECT_EQ(FolderNames(), (Names{"MAIL.lst", "mail.txt"})) << context;
  };

  std::size_t stepCount = 0;
  {
    common::testing::TempFolder folder;
    PrepareTextAndEarlierList();
    FaultyDisk disk;
    CollectorRun run(disk);
    if (parts != 0) run.SplitFrom(1, parts);
    ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
    EXPECT_EQ(run.Collect(), 2u);
    EXPECT_EQ(ReadBytes("MAIL.lst"), kTwoAddressList);
    stepCount = disk.steps().size();
    if (parts != 0) {
      // Every part is read through the input opened once: a read of the
      // text's first bytes (a byte-order mark?), a read where each cut is
      // looked for, one for each part, and one more at the end.
      EXPECT_EQ(std::count_if(disk.steps().begin(), disk.steps().end(),
                              [](const auto& step) { return step.step == common::DiskStep::ReadAt; }),
                static_cast<std::ptrdiff_t>(2 * parts + 1));
    }
  }
  // At least: the open of the input, its size, its rewind, a read, the work
  // file's creation, write, sync and close, and the replacement.
  ASSERT_GE(stepCount, 8u);

  for (std::size_t failing = 1; failing <= stepCount; ++failing) {
    common::testing::TempFolder folder;
    PrepareTextAndEarlierList();
    FaultyDisk disk;
    disk.FailStep(failing, common::kDiskFull);
    {
      CollectorRun run(disk);
      if (parts != 0) run.SplitFrom(1, parts);
      int code = 0;
      if (!run.OpenInput("MAIL.TXT")) {
        code = run.OpenError();
      } else {
        code = CodeOf([&] { run.Collect(); });
      }
      // A listing or a look that fails finds nothing to do (no leftover work
      // file, no earlier list to sync for), and the quiet close of the held
      // input, when the run goes, is past the run's end.
      const bool reached = disk.steps().size() >= failing;
      const std::string context = "when " + disk.Describe(failing) + " fails";
      const common::DiskStep step = reached ? disk.steps().at(failing - 1).step : common::DiskStep::Close;
      if (reached && step != common::DiskStep::List && step != common::DiskStep::Status) {
        EXPECT_EQ(code, common::kDiskFull) << context;
      }
      if (code != 0) expectUntouched(context);
    }
    ExpectNextRunSucceeds("after step " + std::to_string(failing));
  }

  for (const std::size_t room : {0, 1, 12, 21}) {
    common::testing::TempFolder folder;
    PrepareTextAndEarlierList();
    FaultyDisk disk;
    disk.FillAfter(room);
    const std::string context = "with room for " + std::to_string(room) + " bytes";
    {
      CollectorRun run(disk);
      if (parts != 0) run.SplitFrom(1, parts);
      ASSERT_TRUE(run.OpenInput("MAIL.TXT")) << context;
      EXPECT_EQ(CodeOf([&] { run.Collect(); }), common::kDiskFull) << context;
      expectUntouched(context);
    }
    ExpectNextRunSucceeds(context);
  }
}

// The machine crashes at each step of a run, or just after it: the earlier
// list is then there whole or the whole new one (synced before it takes the
// list's name), never an empty or cut list, and the input is untouched; the
// next run clears what the crash left and makes the list.
TEST(CollectorRunFaultTest, ACrashAtAnyStepLeavesTheEarlierListOrTheWholeNewOne) {
  const auto run = [](common::Disk& disk) {
    CollectorRun collect(disk);
    if (!collect.OpenInput("MAIL.TXT")) throw common::IoError(collect.OpenError(), "MAIL.TXT");
    collect.Collect();
  };
  std::size_t renewed = 0;
  const std::size_t steps =
      common::testing::SweepCrashes(PrepareTextAndEarlierList, run, [&](const common::testing::FaultyRun& crash) {
        EXPECT_EQ(ReadBytes("mail.txt"), kTwoAddresses) << crash.context;
        const std::string after = ReadBytes("MAIL.lst");
        EXPECT_TRUE(after == kEarlierList || after == kTwoAddressList) << crash.context << ": \"" << after << "\"";
        renewed += after == kTwoAddressList;
        ExpectNextRunSucceeds(crash.context);
        EXPECT_EQ(FolderNames(), (Names{"MAIL.lst", "mail.txt"})) << crash.context;
      });
  EXPECT_GE(steps, 8u);
  EXPECT_GE(renewed, 1u);
}

// A work file that a killed run left beside the list is removed by the next
// run; other hidden files are not.
TEST(CollectorRunFaultTest, LeftoverWorkFileGoesWithTheNextRun) {
  common::testing::TempFolder folder;
  WriteBytes("mail.txt", "ann@p1.q2\r\n");
  WriteBytes(".mailsieve-ab12cd34.tmp", "half");
  WriteBytes(".keep", "mine");
  ASSERT_TRUE(common::IsWorkFileName(".mailsieve-ab12cd34.tmp", kWorkFileStem));
  CollectorRun run(testDisk);
  ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
  EXPECT_EQ(run.Collect(), 1u);
  EXPECT_EQ(FolderNames(), (Names{".keep", "MAIL.lst", "mail.txt"}));
}

// A named pipe as input is refused at once with "File access denied", not
// waited on for a writer.
TEST(CollectorRunFailure, NamedPipeIsRefusedAtOnce) {
  common::testing::TempFolder folder;
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  auto done = std::make_shared<std::promise<int>>();
  std::thread([done] {
    try {
      CollectTyped(testDisk, "pipe");
      done->set_value(0);
    } catch (const InputNotOpened& error) {
      done->set_value(error.code());
    }
  }).detach();
  auto result = done->get_future();
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the waiting open go on, so that the test ends.
    const int fd = open("pipe.txt", O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    FAIL() << "the run waited on the named pipe";
  }
  EXPECT_EQ(result.get(), common::kAccessDenied);
  EXPECT_EQ(FolderNames(), (Names{"pipe.txt"}));
}

// A run opens its input by name once: the test open. Its size and the read
// from its start go through that open file, and nothing else of the run
// opens the input again.
TEST(CollectTypedTest, OpensTheInputOnce) {
  common::testing::TempFolder folder;
  WriteBytes("mail.txt", "Ann.Lee@P1.Q2; bob@r3.s4\n");
  FaultyDisk disk(testDisk);
  EXPECT_EQ(CollectTyped(disk, "mail").count, 2u);
  std::vector<common::DiskStep> onInput;
  for (const auto& step : disk.steps()) {
    if (step.name == "MAIL.TXT") onInput.push_back(step.step);
  }
  ASSERT_FALSE(onInput.empty());
  EXPECT_EQ(std::count(onInput.begin(), onInput.end(), common::DiskStep::OpenRead), 1);
  EXPECT_EQ(onInput.front(), common::DiskStep::OpenRead);
  EXPECT_EQ(std::count(onInput.begin(), onInput.end(), common::DiskStep::Status), 0);
  EXPECT_EQ(std::count(onInput.begin(), onInput.end(), common::DiskStep::Size), 1);
}

TEST(CollectTypedTest, NameRulesAndErrors) {
  common::testing::TempFolder folder;
  WriteBytes("mail.txt", "Ann.Lee@P1.Q2; bob@r3.s4, ann.lee@p1.q2\n");
  const CollectOutcome outcome = CollectTyped(testDisk, "mail");
  EXPECT_EQ(outcome.listFileName, "MAIL.lst");
  EXPECT_EQ(outcome.count, 2u);
  EXPECT_EQ(DestinationSummary(outcome.listFileName, outcome.count),
            "Destination file is MAIL.lst. There are 2 recipients.");
  for (const auto& [typed, code] : {std::pair{"", common::kFileNotFound}, std::pair{"none", common::kFileNotFound}}) {
    try {
      CollectTyped(testDisk, typed);
      ADD_FAILURE() << "no error raised for " << typed;
    } catch (const InputNotOpened& error) {
      EXPECT_EQ(error.code(), code) << typed;
    }
  }
  EXPECT_EQ(FolderNames(), (Names{"MAIL.lst", "mail.txt"}));
}

// The parts of a big text shrink towards its end, none smaller than the
// least part, so that the threads, each taking the next as it ends one, end
// close together; a text of no more than the least part a thread is cut in
// one part a thread.
TEST(PlanParts, PartsShrinkTowardsTheEndAndNoneIsTooSmall) {
  constexpr std::uint64_t kMB = std::uint64_t{1} << 20;
  struct Case {
    std::uint64_t size;
    std::size_t threads;
    std::uint64_t smallest;
  };
  for (const Case c : {Case{1000 * kMB, 2, 4 * kMB}, Case{400 * kMB, 2, 4 * kMB}, Case{1000 * kMB, 8, 4 * kMB},
                       Case{33 * kMB, 2, 4 * kMB}, Case{300000, 3, 7000}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes on " + std::to_string(c.threads) + " threads");
    const std::vector<std::uint64_t> cuts = PlanParts(c.size, c.threads, c.smallest);
    std::vector<std::uint64_t> parts;
    std::uint64_t at = 0;
    for (const std::uint64_t cut : cuts) {
      ASSERT_GT(cut, at);
      parts.push_back(cut - at);
      at = cut;
    }
    ASSERT_LT(at, c.size);
    parts.push_back(c.size - at);
    // More parts than threads, but not many more a thread.
    EXPECT_GT(parts.size(), 2 * c.threads);
    EXPECT_LT(parts.size(), 12 * c.threads);
    // A thread's first part is no more than half of its share.
    EXPECT_LE(parts.front(), c.size / c.threads / 2);
    // Each no bigger than the one before (but the last, which takes what is
    // left, less than two of the least).
    for (std::size_t k = 0; k < parts.size(); ++k) {
      EXPECT_GE(parts[k], c.smallest) << "part " << k;
      if (k + 2 < parts.size()) {
        EXPECT_GE(parts[k] + 1, parts[k + 1]) << "part " << k;
      }
    }
    EXPECT_LT(parts.back(), 2 * c.smallest);
  }
  for (const std::size_t threads : {2, 3, 8}) {
    const std::vector<std::uint64_t> cuts = PlanParts(threads * 1000, threads, 1000);
    ASSERT_EQ(cuts.size(), threads - 1);
    for (std::size_t k = 0; k < cuts.size(); ++k) EXPECT_EQ(cuts[k], 1000 * (k + 1));
  }
}

}  // namespace
}  // namespace mailsieve
