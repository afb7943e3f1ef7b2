#include "collector_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/text_file.h"
#include "faulty_disk.h"
#include "printable.h"
#include "test_support.h"

namespace mailsieve {
namespace {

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
  CollectorRun run;
  ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
  EXPECT_EQ(run.ListFileName(), "MAIL.lst");
  const std::uint32_t count = run.Collect();
  const std::string list = ReadBytes("MAIL.lst");
  EXPECT_EQ(list, c.list) << c.what;
  EXPECT_EQ(count, static_cast<std::uint32_t>(std::count(list.begin(), list.end(), '\n')));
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
    CollectorRun run;
    EXPECT_FALSE(run.OpenInput(name)) << name;
  }
  EXPECT_EQ(FolderNames(), (Names{"docs"}));
}

TEST(CollectorRunFailure, NamesAreLookedUpWithoutRegardToCase) {
  common::testing::TempFolder folder;
  MakeFolder("Docs");
  WriteBytes("Docs/Mail.txt", "ann@p1.q2\r\n");
  CollectorRun run;
  ASSERT_TRUE(run.OpenInput("DOCS\\MAIL.TXT"));
  EXPECT_EQ(run.Collect(), 1u);
  EXPECT_EQ(ReadBytes("Docs/MAIL.lst"), "ann@p1.q2\r\n");
  EXPECT_EQ(FolderNames(), (Names{"Docs"}));
}

struct HeldInputCase {
  std::string input;  // on disk
  std::string typed;  // as the name rules give it
  Names left;         // what the folder holds after the failure
};

void PrintTo(const HeldInputCase& c, std::ostream* os) { *os << "input " << testing::Printable(c.input, 20); }

class HeldInputTest : public ::testing::TestWithParam<HeldInputCase> {
 protected:
  common::testing::TempFolder folder_;
};

// The input stays open for reading, so a pass that would create or erase a
// file of its name fails and the input survives.
TEST_P(HeldInputTest, FileOfTheInputsNameCannotBeCreated) {
  const HeldInputCase& c = GetParam();
  const std::string text = "ann@p1.q2, bob@r3.s4\r\n";
  WriteBytes(c.input, text);
  CollectorRun run;
  ASSERT_TRUE(run.OpenInput(c.typed));
  try {
    run.Collect();
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kSharingViolation) << c.input;
  }
  EXPECT_EQ(ReadBytes(c.input), text);
  EXPECT_EQ(FolderNames(), c.left);
}

const std::string kDot80 = std::string(79, 'E') + ".";

INSTANTIATE_TEST_SUITE_P(
    Names, HeldInputTest,
    ::testing::Values(HeldInputCase{"S.TXT", "S.TXT", {"S.TXT"}},
                      HeldInputCase{"s.txt", "S.TXT", {"s.txt"}},
                      HeldInputCase{"NGUON.TXT", "NGUON.TXT", {"NGUON.TXT", "S.txt"}},
                      HeldInputCase{"PHU.TXT", "PHU.TXT", {"Nguon.txt", "PHU.TXT"}},
                      // The first dot at 80: the list name is the input's name.
                      HeldInputCase{kDot80, kDot80, {kDot80, "Phu.txt"}}));

TEST(CollectorRunFailure, ListFolderThatDoesNotExist) {
  common::testing::TempFolder folder;
  MakeFolder("docs");
  const std::string text = "ann@p1.q2\r\n";
  WriteBytes("docs/mail.txt", text);
  // The list's folder goes away just before the list file is created.
  common::testing::FaultyDisk disk;
  disk.FailWhen([](common::DiskStep step, const std::string& name) {
    if (step == common::DiskStep::OpenWrite && name == "DOCS\\MAIL.lst") std::rename("docs", "moved");
    return 0;
  });
  CollectorRun run(disk);
  ASSERT_TRUE(run.OpenInput("DOCS\\MAIL.TXT"));
  try {
    run.Collect();
    ADD_FAILURE() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kPathNotFound);
  }
  EXPECT_EQ(ReadBytes("moved/mail.txt"), text);
  EXPECT_EQ(FolderNames(), (Names{"Phu.txt", "moved"}));
}

struct FaultCase {
  common::DiskStep step;
  std::string name;
  Names left;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << common::DiskStepName(c.step) << " " << c.name; }

class FileStepFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  common::testing::TempFolder folder_;
};

// Every file step of the passes is checked: its failure stops the run with
// that step's error. A write reaches the disk when the buffer is written
// out, at the latest when the file is closed.
TEST_P(FileStepFaultTest, FailureStopsTheRun) {
  const FaultCase& c = GetParam();
  const std::string text = "Ann, ann@p1.q2\r\nBob, bob@r3.s4\r\n";
  WriteBytes("mail.txt", text);
  common::testing::FaultyDisk disk;
  CollectorRun run(disk);
  ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
  disk.FailWhen([c](common::DiskStep step, const std::string& name) {
    return step == c.step && name == c.name ? 29 : 0;
  });
  try {
    run.Collect();
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), 29);
  }
  EXPECT_EQ(ReadBytes("mail.txt"), text);
  EXPECT_EQ(FolderNames(), c.left);
}

using Step = common::DiskStep;

INSTANTIATE_TEST_SUITE_P(
    Steps, FileStepFaultTest,
    ::testing::Values(FaultCase{Step::OpenRead, "MAIL.TXT", {"mail.txt"}},
                      FaultCase{Step::Read, "MAIL.TXT", {"S.txt", "mail.txt"}},
                      FaultCase{Step::OpenWrite, "S.txt", {"mail.txt"}},
                      FaultCase{Step::Write, "S.txt", {"S.txt", "mail.txt"}},
                      FaultCase{Step::Close, "S.txt", {"S.txt", "mail.txt"}},
                      FaultCase{Step::Read, "S.txt", {"Nguon.txt", "S.txt", "mail.txt"}},
                      FaultCase{Step::Delete, "S.txt", {"Nguon.txt", "S.txt", "mail.txt"}},
                      FaultCase{Step::Write, "Nguon.txt", {"Nguon.txt", "mail.txt"}},
                      FaultCase{Step::Delete, "Nguon.txt", {"Nguon.txt", "Phu.txt", "mail.txt"}},
                      FaultCase{Step::Write, "Phu.txt", {"Phu.txt", "mail.txt"}},
                      FaultCase{Step::Delete, "Phu.txt", {"MAIL.lst", "Phu.txt", "mail.txt"}},
                      FaultCase{Step::Write, "MAIL.lst", {"MAIL.lst", "Phu.txt", "mail.txt"}},
                      FaultCase{Step::Close, "MAIL.lst", {"MAIL.lst", "Phu.txt", "mail.txt"}}));

}  // namespace
}  // namespace mailsieve
