#include "common/folder_scan.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(ListFolder, DotsFirstThenNamesByUpperCaseThenBytes) {
  TempFolder folder;
  MakeFolder("dir");
  for (const char* name : {"b", "A", "a", "_x", ".hidden", "B.txt", "[1]", "\xC3\xA9.txt"}) {
    WriteBytes(std::string("dir/") + name, "");
  }
  MakeFolder("dir/sub.htm");
  const std::vector<std::string> expected = {".",       "..",  ".hidden", "A",  "a",           "b",
                                             "B.txt",   "sub.htm", "[1]", "_x", "\xC3\xA9.txt"};
  EXPECT_EQ(ListFolder("dir\\*.*"), expected);
  EXPECT_EQ(ListFolder("DIR/*.htm"), std::vector<std::string>{"sub.htm"});
  EXPECT_EQ(ListFolder("dir\\?"), (std::vector<std::string>{".", "A", "a", "b"}));  // "." is one character
}

TEST(ListFolder, AMissingFolderYieldsNothing) {
  TempFolder folder;
  EXPECT_TRUE(ListFolder("missing\\*.*").empty());
  EXPECT_TRUE(ListFolder("*.gif").empty());
}

TEST(FolderScan, WalksTheListingAndStaysAtItsEnd) {
  TempFolder folder;
  MakeFolder("images");
  WriteBytes("images/b.gif", "");
  WriteBytes("images/A.GIF", "");
  WriteBytes("images/c.jpg", "");
  FolderScan scan;
  std::string name;
  ASSERT_TRUE(scan.First("images\\*.gif", kAnyFile, name));
  EXPECT_EQ(name, "A.GIF");
  ASSERT_TRUE(scan.Next(name));
  EXPECT_EQ(name, "b.gif");
  EXPECT_FALSE(scan.Next(name));
  EXPECT_FALSE(scan.Next(name));
  scan.Close();
  EXPECT_FALSE(scan.First("images\\*.png", kAnyFile, name));
  EXPECT_FALSE(scan.First("nothere\\*.*", kAnyFile, name));
}
