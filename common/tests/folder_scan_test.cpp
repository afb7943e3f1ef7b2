#include "common/folder_scan.h"

#include "faulty_disk.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/io_error.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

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
  FolderScan scan;
  std::string name;
  ASSERT_TRUE(scan.First("images", "*.gif", name));
  EXPECT_EQ(name, "A.GIF");
  ASSERT_TRUE(scan.Next(name));
  EXPECT_EQ(name, "b.gif");
  EXPECT_FALSE(scan.Next(name));
  EXPECT_FALSE(scan.Next(name));
  scan.Close();
  EXPECT_FALSE(scan.First("IMAGES", "*.png", name));
  EXPECT_FALSE(scan.First("nothere", "*.*", name));
}

TEST(FolderScan, AListingThatFailsYieldsNothing) {
  TempFolder folder;
  MakeFolder("images");
  WriteBytes("images/a.gif", "");
  FaultyDisk disk;
  disk.FailWhen([](DiskStep step, const std::string&) { return step == DiskStep::List ? kAccessDenied : 0; });
  FolderScan scan(disk);
  std::string name;
  EXPECT_FALSE(scan.First("images", "*.gif", name));
}
