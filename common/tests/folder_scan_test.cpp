/*
 * Checks how names match wildcard patterns and how a scan hands out a folder's matching entries,
 * one name per call. The scans run over real files in a temporary folder, or on a disk whose
 * listing is made to fail. Between them the cases settle when First and Next answer false and when
 * First throws: no match and a missing folder are false, any other failure of the listing is an
 * error.
 */
#include "common/folder_scan.h"

#include "faulty_disk.h"

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

#include "common/io_error.h"
#include "common/real_disk.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

RealDisk& testDisk = TestDisk();

}  // namespace

// A star also takes an empty run, so "*.gif" matches ".gif"; a question mark takes exactly one
// character, so "?.txt" refuses "ab.txt" and ".txt". A final ".*" needs no dot in the name:
// "abc.*" matches "abc" but not "abcd".
TEST(WildcardMatch, StarQuestionMarkAndCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.gif", "cat.gif", true},       {"*.gif", "Cat.GIF", true},      {"*.gif", "cat.gifx", false},
      {"*.gif", "a.b.gif", true},       {"*.gif", ".gif", true},         {"*.htm", "x.html", false},
      {"*.htm", "PAGE.HTM", true},      {"*.*", "noextension", true},    {"*.*", ".", true},
      {"*.*", "..", true},              {"*.*", "a.b", true},            {"*", "anything", true},
      {"?.txt", "a.txt", true},         {"?.txt", "ab.txt", false},      {"?.txt", ".txt", false},
      {"a*b*c", "aXbYc", true},         {"a*b*c", "aXbY", false},        {"*.htm", ".", false},
      {"*.htm", "..", false},           {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"\xC3\xA9*", "\xC3\x89t\xC3\xA9", false},  // only ASCII letters ignore case
      {"abc.*", "abc", true},           {"abc.*", "abcd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FolderScan, WalksTheListingAndStaysAtItsEnd) {
  TempFolder folder;
  MakeFolder("images");
  WriteBytes("images/b.gif", "");
  WriteBytes("images/A.GIF", "");
  WriteBytes("images/c.jpg", "");
  FolderScan scan(testDisk);
  std::string name;
  ASSERT_TRUE(scan.First("images", "*.gif", name));
  EXPECT_EQ(name, "A.GIF");
  ASSERT_TRUE(scan.Next(name));
  EXPECT_EQ(name, "b.gif");
  EXPECT_FALSE(scan.Next(name));
  EXPECT_FALSE(scan.Next(name));
  scan.Close();
  // After Close the same scan object takes a new First.
  EXPECT_FALSE(scan.First("IMAGES", "*.png", name));
  EXPECT_FALSE(scan.First("nothere", "*.*", name));
}

// Only a missing folder has no entries: a listing that fails for another
// reason raises its error instead of passing for an empty folder.
TEST(FolderScan, AListingThatFailsRaisesItsError) {
  TempFolder folder;
  MakeFolder("images");
  WriteBytes("images/a.gif", "");
  for (const int code : {int{kAccessDenied}, 1117, int{kTooManyOpenFiles}}) {
    FaultyDisk disk;
    disk.FailWhen([code](DiskStep step, const std::string&) { return step == DiskStep::List ? code : 0; });
    FolderScan scan(disk);
    std::string name;
    EXPECT_EQ(CodeOf([&] { scan.First("images", "*.gif", name); }), code);
    // A failed First leaves no names behind for Next to hand out.
    EXPECT_FALSE(scan.Next(name));
  }
  FolderScan scan(testDisk);
  std::string name;
  EXPECT_FALSE(scan.First("missing", "*.gif", name));
  EXPECT_FALSE(scan.First("missing\\deeper", "*.gif", name));
}

TEST(FolderScan, AFolderThatMayNotBeReadIsAccessDenied) {
  TempFolder folder;
  MakeFolder("closed");
  WriteBytes("closed/a.htm", "");
  ASSERT_EQ(chmod("closed", 0333), 0);  // entered, but not listed
  // Root may list a folder whatever its mode says, so the check runs without root's rights. The 1
  // marks a wrong answer of List itself and makes the last comparison fail.
  const int code = RunWithoutRootRights([] {
    std::vector<std::string> names;
    if (testDisk.List("closed", "*.*", names) != kAccessDenied || !names.empty()) return 1;
    FolderScan scan(testDisk);
    std::string name;
    return CodeOf([&] { scan.First("closed", "*.htm", name); });
  });
  if (code < 0) GTEST_SKIP() << "the rights of root can't be dropped here";
  EXPECT_EQ(code, kAccessDenied);
}
