// `mailsieve --collect` run in process on a disk that fails: whichever step
// fails, the command ends with 1, the text file is as it was, the earlier
// list is as it was or the whole new one, and no work file stays.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "common/io_error.h"
#include "faulty_disk.h"
#include "program_start.h"
#include "test_support.h"

namespace {

using common::testing::FaultyRun;
using common::testing::FolderNames;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

const std::string kText = "Ann, ann@p1.q2\r\nBob, bob@r3.s4\r\n";
const std::string kEarlier = "old@list\r\n";
const std::string kList = "ann@p1.q2\r\nbob@r3.s4\r\n";

TEST(CollectCommand, WhicheverStepFailsItEndsWith1AndLosesNothing) {
  const std::vector<common::HeadlessCommand> commands = mailsieve::Commands();
  ASSERT_EQ(commands.size(), 1u);
  common::StartRequest request;
  request.command = &commands[0];
  request.commandValue = "mail";
  int exitCode = -1;
  const auto prepare = [] {
    WriteBytes("mail.txt", kText);
    WriteBytes("MAIL.lst", kEarlier);
  };
  const auto run = [&](common::Disk& disk) { exitCode = common::RunCommand("mailsieve", request, disk); };
  const auto check = [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, 0) << "the command raised " << failed.context;
    EXPECT_EQ(ReadBytes("mail.txt"), kText) << failed.context;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"MAIL.lst", "mail.txt"})) << failed.context;
    EXPECT_EQ(ReadBytes("MAIL.lst"), exitCode == 0 ? kList : kEarlier) << failed.context;
  };
  std::set<common::DiskStep> failedQuietly;
  const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
    check(failed);
    // A listing or a look finds nothing to do then, and the input, only
    // read, is closed quietly when the run goes: all else ends with 1.
    const bool quiet = failed.step == common::DiskStep::List || failed.step == common::DiskStep::Status ||
                       (failed.step == common::DiskStep::Close && failed.name == "MAIL.TXT");
    if (!quiet) {
      EXPECT_EQ(exitCode, 1) << failed.context;
    }
    if (exitCode == 0) failedQuietly.insert(failed.step);
  });
  // The open, size, rewind and read of the input; the work file's creation,
  // write, sync and close; the replacement.
  EXPECT_GE(steps, 9u);
  EXPECT_FALSE(failedQuietly.count(common::DiskStep::Replace));
  common::testing::SweepFillingDisk({0, 1, 12, 21}, prepare, run, [&](const FaultyRun& failed) {
    check(failed);
    EXPECT_EQ(exitCode, 1) << failed.context;
  });
}

}  // namespace
