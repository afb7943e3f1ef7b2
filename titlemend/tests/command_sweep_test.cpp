// `titlemend --fix` run in process on a disk that fails: whichever step
// fails, the command ends with 1, each page holds its old text or its whole
// new one, and no work file stays.
#include <gtest/gtest.h>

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

// Runs the command in process against a disk made to fail and looks at what is left in the folder.
// Two sweeps share one prepare, one run and one check: the first fails the disk's steps, the
// second lets it fill up. The run leaves its result in exitCode, which the callbacks read
// afterwards, so they depend on the run having ended.
const std::vector<std::string> kPages = {"a.htm", "b.htm", "c.htm"};

TEST(FixCommand, WhicheverStepFailsItEndsWith1AndEachPageIsOldOrNew) {
  const std::vector<common::HeadlessCommand> commands = titlemend::Commands();
  ASSERT_EQ(commands.size(), 1u);
  common::StartRequest request;
  // The request points into commands, so that vector must outlive the runs.
  request.command = &commands[0];
  int exitCode = -1;
  const auto prepare = [] {
    for (const std::string& page : kPages) WriteBytes(page, "<html><title>Old</title>\r\nbody\r\n");
  };
  const auto run = [&](common::Disk& disk) { exitCode = common::RunCommand("titlemend", request, disk); };
  const auto check = [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, 0) << "the command raised " << failed.context;
    EXPECT_EQ(FolderNames(), kPages) << failed.context;
    std::size_t fixed = 0;
    for (const std::string& page : kPages) {
      const std::string text = ReadBytes(page);
      // The expected title is the page's first letter, which holds while the names in kPages have
      // one-letter base names.
      const std::string fixedText = "<html><title>" + page.substr(0, 1) + "</title>\r\nbody\r\n";
      EXPECT_TRUE(text == "<html><title>Old</title>\r\nbody\r\n" || text == fixedText) << page << failed.context;
      fixed += text == fixedText;
    }
    // This goes one way: 0 promises three fixed pages, but 1 may come with none, some or all of
    // them fixed.
    if (exitCode == 0) {
      EXPECT_EQ(fixed, kPages.size()) << failed.context;
    }
  };
  std::size_t endedWith1 = 0;
  const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
    check(failed);
    EXPECT_TRUE(exitCode == 0 || exitCode == 1) << failed.context;
    // Writing, syncing and putting a page in place never fail quietly.
    if (failed.step == common::DiskStep::CreateUnnamed || failed.step == common::DiskStep::Write ||
        failed.step == common::DiskStep::Sync || failed.step == common::DiskStep::GiveName ||
        failed.step == common::DiskStep::Replace) {
      EXPECT_EQ(exitCode, 1) << failed.context;
    }
    endedWith1 += exitCode == 1;
  });
  // These two counts keep the sweep from passing when it failed no step or no run noticed.
  EXPECT_GT(steps, 15u);
  EXPECT_GT(endedWith1, 0u);
  common::testing::SweepFillingDisk({0, 20, 40}, prepare, run, [&](const FaultyRun& failed) {
    check(failed);
    EXPECT_EQ(exitCode, 1) << failed.context;
  });
}

}  // namespace
