/*
 * Checks copying, moving, deleting and folder handling on real files, each test in a TempFolder of
 * its own. The calls report by return code, 0 for success, while CreateFolderChecked throws an
 * IoError instead. Names are matched without regard to case and may use backslashes, so "SRC.BIN"
 * finds src.bin. After a refusal the tests also look at the disk, to see that nothing was changed.
 */
#include "common/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/io_error.h"
#include "common/text_file.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

// Drops the file type and keeps the mode bits: 0100640 for a regular file becomes 0640.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(CopyFileNoReplace, CopiesBytesAndPermissionBits) {
  TempFolder folder;
  // The length is passed because the data begins with a zero byte, where a C string would end.
  const std::string bytes("\0\x1a\r\n\xff tail", 9);
  WriteBytes("src.bin", bytes);
  // chmod ignores the umask, so the mode expected of the copy is exact.
  chmod("src.bin", 0640);
  EXPECT_EQ(CopyFileNoReplace("SRC.BIN", "dst.bin"), 0);
  EXPECT_EQ(ReadBytes("dst.bin"), bytes);
  EXPECT_EQ(ModeOf("dst.bin"), 0640u);
}

TEST(CopyFileNoReplace, RefusesWhatItMustNotDo) {
  TempFolder folder;
  WriteBytes("src", "new");
  WriteBytes("dst", "old");
  MakeFolder("dir");
  struct Case {
    const char* source;
    const char* target;
    int code;
  };
  // A missing last name gives kFileNotFound, a missing folder on the way kPathNotFound. An
  // existing folder as target counts as a taken name; the file is not copied into it.
  const Case cases[] = {
      {"src", "dst", kAlreadyExists},  {"src", "DST", kAlreadyExists}, {"dir", "dircopy", kAccessDenied},
      {"missing", "x", kFileNotFound}, {"nodir\\src", "x", kPathNotFound}, {"src", "nodir\\x", kPathNotFound},
      {"src", "dir", kAlreadyExists},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyFileNoReplace(c.source, c.target), c.code) << c.source << " " << c.target;
  EXPECT_EQ(ReadBytes("dst"), "old");
  // A refused copy must not leave a target behind, not even an empty one.
  EXPECT_FALSE(FileExists("dircopy"));
  EXPECT_FALSE(FileExists("x"));
}

TEST(MoveNoReplace, MovesFilesAndFoldersButNeverOverAnExistingName) {
  TempFolder folder;
  MakeFolder("images/sub");
  WriteBytes("images/sub/p.jpg", "picture");
  WriteBytes("a.txt", "a");
  WriteBytes("b.txt", "b");
  MakeFolder("Album");

  // The existing folder is found as Album although the call spells it album, and the contents move
  // along.
  EXPECT_EQ(MoveNoReplace("images\\sub", "album\\sub"), 0);
  EXPECT_EQ(ReadBytes("Album/sub/p.jpg"), "picture");
  EXPECT_EQ(MoveNoReplace("a.txt", "B.TXT"), kAlreadyExists);
  EXPECT_EQ(ReadBytes("a.txt"), "a");
  EXPECT_EQ(ReadBytes("b.txt"), "b");
  EXPECT_EQ(MoveNoReplace("missing", "c.txt"), kFileNotFound);
  EXPECT_EQ(MoveNoReplace("a.txt", "Album\\a.txt"), 0);
  EXPECT_EQ(ReadBytes("Album/a.txt"), "a");
  EXPECT_FALSE(FileExists("a.txt"));
}

// On POSIX systems unlink removes read-only and open files if the folder is writable, so these
// refusals must come from checks made before it.
TEST(DeleteFileByName, RefusesFoldersReadOnlyAndOpenFilesEvenForRoot) {
  TempFolder folder;
  WriteBytes("plain", "x");
  WriteBytes("locked", "x");
  SetReadOnly("locked", true);
  WriteBytes("open", "x");
  MakeFolder("dir");
  // While held is open the deletion gives kSharingViolation; after Close the same call succeeds,
  // so the open file was the only obstacle.
  CheckedTextFile held("open");
  held.Reset();

  EXPECT_EQ(DeleteFileByName("locked"), kAccessDenied);
  EXPECT_EQ(DeleteFileByName("dir"), kAccessDenied);
  EXPECT_EQ(DeleteFileByName("open"), kSharingViolation);
  EXPECT_EQ(DeleteFileByName("missing"), kFileNotFound);
  EXPECT_EQ(DeleteFileByName("PLAIN"), 0);
  EXPECT_TRUE(FileExists("locked"));
  EXPECT_TRUE(FileExists("dir"));
  EXPECT_TRUE(FileExists("open"));
  EXPECT_FALSE(FileExists("plain"));
  held.Close();
  EXPECT_EQ(DeleteFileByName("open"), 0);
}

TEST(Folders, CreateIsCheckedAndRemoveTakesOnlyEmptyFolders) {
  TempFolder folder;
  EXPECT_EQ(CreateFolder("Album"), 0);
  EXPECT_EQ(CreateFolder("album"), kAlreadyExists);
  EXPECT_EQ(CreateFolder("nodir\\x"), kPathNotFound);
  try {
    CreateFolderChecked("ALBUM");
    // Reached only if nothing was thrown; it fails the test and returns.
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kAlreadyExists);
    EXPECT_STREQ(error.what(), "I/O error 183");
  }
  CreateFolderChecked("Album\\images");
  WriteBytes("Album/images/p.jpg", "x");
  // Only failure is asked for, not a certain code. Once the picture is deleted, the same call
  // succeeds.
  EXPECT_NE(RemoveFolder("album\\images"), 0);
  EXPECT_TRUE(IsFolder("Album/images"));
  EXPECT_EQ(DeleteFileByName("album\\images\\p.jpg"), 0);
  EXPECT_EQ(RemoveFolder("album\\images"), 0);
  EXPECT_FALSE(FileExists("Album/images"));
  EXPECT_NE(RemoveFolder("missing"), 0);
}
