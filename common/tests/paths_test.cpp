#include "common/paths.h"

#include "common/real_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/text_file.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

RealDisk& testDisk = TestDisk();

// The lookup of the disk through which the text files below are written, so
// that it sees their changes.
std::string NativePath(std::string_view typed) { return testDisk.NativePath(typed); }

}  // namespace

TEST(NativePath, MatchesEachComponentIgnoringCase) {
  TempFolder folder;
  MakeFolder("Images/Sub");
  WriteBytes("Images/Beach.JPG", "x");
  WriteBytes("LIST.TXT", "x");
  const std::pair<const char*, const char*> cases[] = {
      {"images\\beach.jpg", "Images/Beach.JPG"},
      {"IMAGES/BEACH.jpg", "Images/Beach.JPG"},
      {"images\\sub\\new.html", "Images/Sub/new.html"},  // a new file keeps the name as given
      {"list.txt", "LIST.TXT"},
      {"nofolder\\x.txt", "nofolder/x.txt"},
      {"images\\\\beach.jpg", "Images/Beach.JPG"},
      {"images\\", "Images/"},
      {"./images/beach.jpg", "./Images/Beach.JPG"},
  };
  for (const auto& [typed, native] : cases) EXPECT_EQ(NativePath(typed), native) << typed;
}

TEST(NativePath, AnExactMatchWinsThenTheFirstInByteOrder) {
  TempFolder folder;
  WriteBytes("a.txt", "1");
  WriteBytes("A.TXT", "2");
  WriteBytes("a.TXT", "3");
  EXPECT_EQ(NativePath("a.txt"), "a.txt");
  EXPECT_EQ(NativePath("a.TXT"), "a.TXT");
  EXPECT_EQ(NativePath("A.txt"), "A.TXT");  // "A.TXT" < "a.TXT" < "a.txt"
}

// Names equal but for case that the disk itself adds and removes stay in
// byte order: the first of those left is the one a typed name finds.
TEST(NativePath, OwnNamesEqualButForCaseStayInByteOrder) {
  TempFolder folder;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the folder's listing is settled
  EXPECT_EQ(NativePath("x.txt"), "x.txt");                     // read once, then kept
  for (const char* name : {"b.txt", "B.txt", "b.TXT", "B.TXT"}) {
    std::unique_ptr<DiskFile> file;
    ASSERT_EQ(testDisk.CreateNew(ListedName("", name), 0644, file), 0) << name;
    ASSERT_EQ(file->Close(), 0);
  }
  const std::pair<const char*, const char*> steps[] = {
      // removed, then what "b.Txt" finds
      {nullptr, "B.TXT"}, {"B.TXT", "B.txt"}, {"b.txt", "B.txt"}, {"B.txt", "b.TXT"}, {"b.TXT", "b.Txt"},
  };
  for (const auto& [removed, found] : steps) {
    if (removed != nullptr) {
      ASSERT_EQ(testDisk.Delete(ListedName("", removed)), 0) << removed;
    }
    EXPECT_EQ(NativePath("b.Txt"), found) << (removed != nullptr ? removed : "");
  }
}

// A listed name is that entry's name and no other: it is taken as given,
// whether or not it exists, while its folder's parts are still looked up.
TEST(NativePath, AListedNameIsTakenExactly) {
  TempFolder folder;
  MakeFolder("Thumbs");
  WriteBytes("Thumbs/Cat.jpg", "1");
  WriteBytes("A.TXT", "2");
  const std::pair<std::string, const char*> cases[] = {
      {ListedName("thumbs", "cat.jpg"), "Thumbs/cat.jpg"},
      {ListedName("thumbs", "Cat.jpg"), "Thumbs/Cat.jpg"},
      {ListedName("THUMBS\\", "CAT.JPG"), "Thumbs/CAT.JPG"},
      {ListedName("", "a.txt"), "a.txt"},
      {ListedName("", "A.TXT"), "A.TXT"},
      {ListedName("thumbs", "."), "Thumbs/."},
      {ListedName(ListedName("", "thumbs"), "Cat.jpg"), "thumbs/Cat.jpg"},  // "thumbs" is no entry
      {ListedName(ListedName("", "Thumbs"), "cat.jpg"), "Thumbs/cat.jpg"},
  };
  for (const auto& [listed, native] : cases) EXPECT_EQ(NativePath(listed), native) << listed;
  // Typed names around a "." part are looked up as before.
  EXPECT_EQ(NativePath(".\\a.txt"), "./A.TXT");
  EXPECT_EQ(NativePath("./thumbs/cat.jpg"), "./Thumbs/Cat.jpg");
}

TEST(NativePath, OnlyAsciiLettersIgnoreCase) {
  TempFolder folder;
  WriteBytes("\xC3\x89t\xC3\xA9.txt", "x");  // "Été.txt" in UTF-8
  EXPECT_EQ(NativePath("\xC3\x89T\xC3\xA9.TXT"), "\xC3\x89t\xC3\xA9.txt");
  EXPECT_EQ(NativePath("\xC3\xA9t\xC3\xA9.txt"), "\xC3\xA9t\xC3\xA9.txt");  // é is not É
}

TEST(NativePath, SeesNamesThatOthersAddAndRemove) {
  TempFolder folder;
  EXPECT_EQ(NativePath("foo.txt"), "foo.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(NativePath("foo.txt"), "foo.txt");  // the folder's listing is now settled
  WriteBytes("FOO.TXT", "x");
  EXPECT_EQ(NativePath("foo.txt"), "FOO.TXT");
  std::remove("FOO.TXT");
  WriteBytes("Foo.txt", "x");
  EXPECT_EQ(NativePath("foo.txt"), "Foo.txt");
}

// Files that this process creates and renames one after another in a folder
// that has only just changed are found at once, and so are others' later ones.
TEST(NativePath, KeepsUpWithOwnChangesInAFolderThatJustChanged) {
  TempFolder folder;
  WriteBytes("Page.htm", "old");
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(NativePath("tmp.htm"), "tmp.htm");  // missing: looked up in the folder's listing
    CheckedTextFile work(testDisk, "Work.htm");
    work.CreateNew(0644);
    work.Write("new");
    work.Close();
    EXPECT_EQ(NativePath("work.htm"), "Work.htm");
    Checked(testDisk.Replace("Work.htm", "page.htm"));
    EXPECT_EQ(NativePath("work.htm"), "work.htm");
    EXPECT_EQ(NativePath("PAGE.HTM"), "Page.htm");
  }
  EXPECT_EQ(ReadBytes("Page.htm"), "new");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  WriteBytes("OTHER.TXT", "x");
  EXPECT_EQ(NativePath("other.txt"), "OTHER.TXT");
}

// Pages written one after another into a subfolder are found at once, in
// any case, and names that others add to it later are seen as well.
TEST(NativePath, KeepsUpWithOwnFilesInASubfolderAndSeesOthers) {
  TempFolder folder;
  MakeFolder("images");
  WriteBytes("images/Cat.jpg", "x");
  for (int k = 0; k < 3; ++k) {
    const std::string page = "page" + std::to_string(k) + ".html";
    EXPECT_EQ(NativePath("images\\" + page), "images/" + page);
    CheckedTextFile file(testDisk, "images\\" + page);
    file.CreateNew(0644);
    file.Close();
    EXPECT_EQ(NativePath("images\\" + page), "images/" + page);
    EXPECT_EQ(NativePath("IMAGES\\PAGE" + std::to_string(k) + ".HTML"), "images/" + page);
    EXPECT_EQ(NativePath("images\\cat.JPG"), "images/Cat.jpg");
    EXPECT_EQ(NativePath("images\\dog.jpg"), "images/dog.jpg");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  WriteBytes("images/DOG.JPG", "x");
  EXPECT_EQ(NativePath("images\\dog.jpg"), "images/DOG.JPG");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  std::remove("images/DOG.JPG");
  WriteBytes("images/dog.jpg", "x");
  EXPECT_EQ(NativePath("images\\Dog.jpg"), "images/dog.jpg");
  std::remove("images/page1.html");
  EXPECT_EQ(NativePath("images\\PAGE1.html"), "images/PAGE1.html");
}

// A folder on the way to a name is taken as it was for a moment (a
// millisecond) after a look at it showed its index current, not longer:
// another program's entry in it is found a few milliseconds later.
TEST(NativePath, SeesOthersNamesInASubfolderAMomentLater) {
  TempFolder folder;
  MakeFolder("images");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the folder's listing is settled
  EXPECT_EQ(NativePath("images\\a.html"), "images/a.html");
  for (int k = 0; k < 4; ++k) {
    const std::string name = "B" + std::to_string(k) + ".HTML";
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteBytes("images/" + name, "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(NativePath("images\\b" + std::to_string(k) + ".html"), "images/" + name);
  }
}

// The disk's own creations and renames keep a folder's listing without a
// look at the folder; a name that another program adds later, before any
// lookup in between, is still found in any case, and so are the disk's own
// names. Renames within one folder, typed in the folder's case or another.
TEST(NativePath, SeesOthersNamesThatFollowItsOwnChanges) {
  for (const std::string folderName : {"", "images\\", "IMAGES\\"}) {
    TempFolder folder;
    const std::string native = folderName.empty() ? "" : "images/";
    if (!native.empty()) MakeFolder("images");
    WriteBytes(native + "Page.htm", "old");
    RealDisk& disk = testDisk;
    std::unique_ptr<DiskFile> file;
    ASSERT_EQ(disk.CreateNew(folderName + "work.tmp", 0600, file), 0) << folderName;
    ASSERT_EQ(file->Close(), 0);
    ASSERT_EQ(disk.Replace(folderName + "work.tmp", folderName + "PAGE.HTM"), 0) << folderName;
    ASSERT_EQ(disk.CreateNew(folderName + "New.tmp", 0600, file), 0);
    ASSERT_EQ(file->Close(), 0);
    ASSERT_EQ(disk.Move(folderName + "NEW.TMP", folderName + "Fresh.htm"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    WriteBytes(native + "OTHER.TXT", "x");
    EXPECT_EQ(NativePath(folderName + "other.txt"), native + "OTHER.TXT") << folderName;
    EXPECT_EQ(NativePath(folderName + "page.htm"), native + "Page.htm") << folderName;
    EXPECT_EQ(NativePath(folderName + "fresh.HTM"), native + "Fresh.htm") << folderName;
    EXPECT_EQ(NativePath(folderName + "work.tmp"), native + "work.tmp") << folderName;
    EXPECT_EQ(ReadBytes(native + "Page.htm"), "");
    EXPECT_EQ(FolderNames(native.empty() ? "." : "images"),
              (std::vector<std::string>{"Fresh.htm", "OTHER.TXT", "Page.htm"}))
        << folderName;
  }
}

TEST(SplitFolder, SplitsAtTheLastSeparatorOfEitherKind) {
  std::string_view folder, name;
  SplitFolder("images\\*.gif", folder, name);
  EXPECT_EQ(folder, "images\\");
  EXPECT_EQ(name, "*.gif");
  SplitFolder("a/b\\c", folder, name);
  EXPECT_EQ(folder, "a/b\\");
  EXPECT_EQ(name, "c");
  SplitFolder("*.htm", folder, name);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(name, "*.htm");
}
