// The real disk's steps: what each refuses and the codes it gives, pipes
// and links, the listing, and the wrapper that passes steps on.
#include "common/real_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <chrono>
#include <thread>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "common/text_file.h"
#include "faulty_disk.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

RealDisk& testDisk = TestDisk();


unsigned ModeOf(const std::string& path) { return PermissionsOf(path); }

int CopyFileNoReplace(std::string_view source, std::string_view target) { return testDisk.Copy(source, target); }
int MoveNoReplace(std::string_view source, std::string_view target) { return testDisk.Move(source, target); }
int DeleteFileByName(std::string_view name) { return testDisk.Delete(name); }
int CreateFolder(std::string_view name) { return testDisk.MakeFolder(name); }
int RemoveFolder(std::string_view name) { return testDisk.RemoveFolder(name); }

std::vector<std::string> ListFolder(std::string_view folder, std::string_view mask) {
  std::vector<std::string> names;
  testDisk.List(folder, mask, names);
  return names;
}

}  // namespace

TEST(DiskCopy, CopiesBytesAndPermissionBits) {
  TempFolder folder;
  const std::string bytes("\0\x1a\r\n\xff tail", 9);
  WriteBytes("src.bin", bytes);
  chmod("src.bin", 0640);
  EXPECT_EQ(CopyFileNoReplace("SRC.BIN", "dst.bin"), 0);
  EXPECT_EQ(ReadBytes("dst.bin"), bytes);
  EXPECT_EQ(ModeOf("dst.bin"), 0640u);
}

TEST(DiskCopy, RefusesWhatItMustNotDo) {
  TempFolder folder;
  WriteBytes("src", "new");
  WriteBytes("dst", "old");
  MakeFolder("dir");
  struct Case {
    const char* source;
    const char* target;
    int code;
  };
  const Case cases[] = {
      {"src", "dst", kAlreadyExists},  {"src", "DST", kAlreadyExists}, {"dir", "dircopy", kAccessDenied},
      {"missing", "x", kFileNotFound}, {"nodir\\src", "x", kPathNotFound}, {"src", "nodir\\x", kPathNotFound},
      {"src", "dir", kAlreadyExists},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyFileNoReplace(c.source, c.target), c.code) << c.source << " " << c.target;
  EXPECT_EQ(ReadBytes("dst"), "old");
  EXPECT_FALSE(FileExists("dircopy"));
  EXPECT_FALSE(FileExists("x"));
}

TEST(DiskMove, MovesFilesAndFoldersButNeverOverAnExistingName) {
  TempFolder folder;
  MakeFolder("images/sub");
  WriteBytes("images/sub/p.jpg", "picture");
  WriteBytes("a.txt", "a");
  WriteBytes("b.txt", "b");
  MakeFolder("Album");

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

TEST(DiskDelete, RefusesFoldersReadOnlyAndOpenFilesEvenForRoot) {
  TempFolder folder;
  WriteBytes("plain", "x");
  WriteBytes("locked", "x");
  SetReadOnly("locked", true);
  WriteBytes("open", "x");
  MakeFolder("dir");
  CheckedTextFile held(testDisk, "open");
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

// A copy of a read-only file is read-only too, and the disk that made it may
// take it back (a failed packaging does), also after moving it, also when it
// was made through a wrapper; no other disk may, nor the maker once someone
// else changed the copy or put another file in its place.
TEST(DiskDelete, ACopyOfAReadOnlyFileIsItsMakersToDeleteUntilChanged) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // after the copy, by someone else
    int code;                         // of the maker's deletion
  };
  const std::vector<Case> cases = {
      {"untouched", [] {}, 0},
      {"bits changed", [] { chmod("copy", 0400); }, kAccessDenied},
      {"given a second name", [] { link("copy", "second"); }, kAccessDenied},
      {"made anew", [] {
         unlink("copy");
         WriteBytes("copy", "src");
         chmod("copy", 0444);
       }, kAccessDenied},
  };
  for (const Case& c : cases) {
    for (const bool wrapped : {false, true}) {
      TempFolder folder;
      WriteBytes("src", "src");
      SetReadOnly("src", true);
      RealDisk maker;
      RealDisk other;
      FaultyDisk wrapper(maker);
      Disk& copier = wrapped ? static_cast<Disk&>(wrapper) : maker;
      ASSERT_EQ(copier.Copy("src", "made"), 0);
      ASSERT_EQ(copier.Move("made", "copy"), 0);
      EXPECT_EQ(ModeOf("copy"), 0444u);
      c.meanwhile();
      EXPECT_EQ(other.Delete("copy"), kAccessDenied) << c.what;
      EXPECT_EQ(maker.Delete("src"), kAccessDenied) << c.what;
      EXPECT_EQ(maker.Delete("copy"), c.code) << c.what << (wrapped ? " through a wrapper" : "");
      EXPECT_EQ(FileExists("copy"), c.code != 0) << c.what;
      if (c.code != 0) continue;
      // Once gone, the file is forgotten: a new read-only one in its place is
      // not the maker's.
      WriteBytes("copy", "theirs");
      SetReadOnly("copy", true);
      EXPECT_EQ(maker.Delete("copy"), kAccessDenied);
    }
  }
}

TEST(DiskFolders, CreateIsCheckedAndRemoveTakesOnlyEmptyFolders) {
  TempFolder folder;
  EXPECT_EQ(CreateFolder("Album"), 0);
  EXPECT_EQ(CreateFolder("album"), kAlreadyExists);
  EXPECT_EQ(CreateFolder("nodir\\x"), kPathNotFound);
  try {
    Checked(CreateFolder("ALBUM"));
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kAlreadyExists);
    EXPECT_STREQ(error.what(), "I/O error 183");
  }
  Checked(CreateFolder("Album\\images"));
  WriteBytes("Album/images/p.jpg", "x");
  EXPECT_EQ(RemoveFolder("album\\images"), kFolderNotEmpty);
  EXPECT_TRUE(IsFolder("Album/images"));
  EXPECT_EQ(DeleteFileByName("album\\images\\p.jpg"), 0);
  EXPECT_EQ(RemoveFolder("album\\images"), 0);
  EXPECT_FALSE(FileExists("Album/images"));
  EXPECT_NE(RemoveFolder("missing"), 0);
}

TEST(DiskList, DotsFirstThenNamesByUpperCaseThenBytes) {
  TempFolder folder;
  MakeFolder("dir");
  for (const char* name : {"b", "A", "a", "_x", ".hidden", "B.txt", "[1]", "\xC3\xA9.txt"}) {
    WriteBytes(std::string("dir/") + name, "");
  }
  MakeFolder("dir/sub.htm");
  const std::vector<std::string> expected = {".",       "..",  ".hidden", "A",  "a",           "b",
                                             "B.txt",   "sub.htm", "[1]", "_x", "\xC3\xA9.txt"};
  EXPECT_EQ(ListFolder("dir", "*.*"), expected);
  EXPECT_EQ(ListFolder("DIR", "*.htm"), std::vector<std::string>{"sub.htm"});
  EXPECT_EQ(ListFolder("dir", "?"), (std::vector<std::string>{".", "A", "a", "b"}));  // "." is one character
}

// A folder's listing comes from what the disk already knows of the folder
// only while that is sure to be the whole folder: after the disk's own
// change, another program's entry made within the same clock tick leaves
// the folder's change time as it was, and must still be listed.
TEST(DiskList, ShowsTheFolderAsItIsWhoeverChangedItLast) {
  TempFolder folder;
  MakeFolder("dir");
  WriteBytes("dir/a.txt", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the folder's listing is settled
  const auto create = [](const char* name) {
    std::unique_ptr<DiskFile> file;
    ASSERT_EQ(testDisk.CreateNew(name, 0644, file), 0);
    ASSERT_EQ(file->Close(), 0);
  };
  const struct {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> listed;
  } steps[] = {
      {"none", [] {}, {"a.txt"}},
      {"another program adds", [] { WriteBytes("dir/B.txt", ""); }, {"a.txt", "B.txt"}},
      {"the disk adds, another program right after",
       [&] {
         create("dir\\c.txt");
         WriteBytes("dir/d.txt", "");
       },
       {"a.txt", "B.txt", "c.txt", "d.txt"}},
      {"the disk deletes, another program right after",
       [] {
         ASSERT_EQ(testDisk.Delete("dir\\a.txt"), 0);
         std::remove("dir/d.txt");
       },
       {"B.txt", "c.txt"}},
      {"another program, a while later",
       [] {
         std::this_thread::sleep_for(std::chrono::milliseconds(60));
         WriteBytes("dir/e.txt", "");
       },
       {"B.txt", "c.txt", "e.txt"}},
  };
  for (const auto& step : steps) {
    step.make();
    for (int again = 0; again < 2; ++again) EXPECT_EQ(ListFolder("dir", "*.txt"), step.listed) << step.change;
    std::string typed = "DIR\\" + step.listed.back();
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(testDisk.NativePath(typed), "dir/" + step.listed.back()) << step.change;
    EXPECT_EQ(ListFolder("dir", "*.txt"), step.listed) << step.change;
  }
}

TEST(DiskList, AMissingFolderListsNothingAndSaysSo) {
  TempFolder folder;
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(testDisk.List("missing", "*.*", names), kFileNotFound);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(ListFolder("", "*.gif").empty());
}

// A name with a backslash is legal here but would read as a path: it is
// never listed, so nothing it seems to point at can be touched through it.
TEST(DiskList, ANameWithABackslashIsNeverListed) {
  TempFolder folder;
  MakeFolder("album/res");
  WriteBytes("thesis.doc", "mine");
  WriteBytes("album/res/..\\..\\thesis.doc", "theirs");
  WriteBytes("album/res/st.css", "css");
  WriteBytes("album/..\\x.htm", "page");
  EXPECT_EQ(ListFolder("album\\res", "*.*"), (std::vector<std::string>{".", "..", "st.css"}));
  EXPECT_EQ(ListFolder("album", "*.htm"), std::vector<std::string>{});
}

TEST(DiskJoinName, KeepsAListedNameOnePart) {
  EXPECT_EQ(JoinName("images", "a.gif"), "images/a.gif");
  EXPECT_EQ(JoinName("images\\", "a.gif"), "images\\a.gif");
  EXPECT_EQ(JoinName("", "a.gif"), "a.gif");
}

// Two entries whose names differ only in case are two files: moved or
// copied by their listed names, each arrives under its own name, and each
// goes back to its own place; a built name still finds its twin.
TEST(DiskListedName, NamesThatDifferInCaseAreTwoFiles) {
  TempFolder folder;
  MakeFolder("thumbs");
  MakeFolder("album");
  MakeFolder("copies");
  WriteBytes("thumbs/Cat.jpg", "big");
  WriteBytes("thumbs/cat.jpg", "small");
  Disk& disk = testDisk;
  const std::vector<std::string> names = ListFolder("thumbs", "*.jpg");
  ASSERT_EQ(names, (std::vector<std::string>{"Cat.jpg", "cat.jpg"}));
  for (const std::string& name : names) {
    EXPECT_EQ(disk.Copy(ListedName("thumbs", name), ListedName("copies", name)), 0) << name;
    EXPECT_EQ(disk.Move(ListedName("thumbs", name), ListedName("album", name)), 0) << name;
  }
  EXPECT_EQ(ReadBytes("album/Cat.jpg"), "big");
  EXPECT_EQ(ReadBytes("album/cat.jpg"), "small");
  EXPECT_EQ(ReadBytes("copies/Cat.jpg"), "big");
  EXPECT_EQ(ReadBytes("copies/cat.jpg"), "small");
  EXPECT_EQ(disk.Move(ListedName("album", "cat.jpg"), ListedName("thumbs", "cat.jpg")), 0);
  EXPECT_EQ(ReadBytes("thumbs/cat.jpg"), "small");
  EXPECT_EQ(disk.Delete(ListedName("copies", "cat.jpg")), 0);
  EXPECT_EQ(ReadBytes("copies/Cat.jpg"), "big");
  EXPECT_EQ(disk.Move(JoinName("album", "Cat.jpg"), JoinName("thumbs", "CAT.JPG")), kAlreadyExists);
}

// Only regular files are opened: a pipe, a socket or a device is refused at
// once with "File access denied" instead of keeping the program waiting.
TEST(DiskSpecialFiles, PipesSocketsAndDevicesAreRefusedWithoutWaiting) {
  TempFolder folder;
  ASSERT_EQ(mkfifo("pipe.htm", 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder.path() + "/sock.htm";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("/dev/zero", "device.htm"), 0);

  Disk& disk = testDisk;
  for (const char* name : {"pipe.htm", "sock.htm", "device.htm", "/dev/null"}) {
    std::unique_ptr<DiskFile> file;
    EXPECT_EQ(disk.OpenRead(name, file), kAccessDenied) << name;
    EXPECT_EQ(disk.OpenWrite(name, file), kAccessDenied) << name;
    EXPECT_EQ(disk.Copy(name, "copy"), kAccessDenied) << name;
    EXPECT_EQ(CodeOf([&] { CheckedTextFile(testDisk, name).Reset(); }), kAccessDenied) << name;
    FileStatus status;
    EXPECT_EQ(disk.Status(name, status), 0);
    EXPECT_EQ(status.kind, FileStatus::Kind::Other) << name;
  }
  EXPECT_FALSE(FileExists("copy"));
  close(sock);
}

TEST(DiskLinks, ALinkIsReadAndWrittenAsTheFileItPointsAt) {
  TempFolder folder;
  MakeFolder("real");
  WriteBytes("real/page.htm", "old");
  ASSERT_EQ(symlink("real/page.htm", "link.htm"), 0);
  CheckedTextFile in(testDisk, "LINK.HTM");
  in.Reset();
  EXPECT_EQ(in.ReadLine(), "old");
  in.Close();
  const auto out = OpenForWriting(testDisk, "link.htm");
  ASSERT_EQ(out->Write("new", 3), 0);
  ASSERT_EQ(out->Close(), 0);
  EXPECT_EQ(ReadBytes("real/page.htm"), "new");
  char target[64] = {};
  ASSERT_GT(readlink("link.htm", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/page.htm");
  FileStatus status;
  ASSERT_EQ(testDisk.Status("link.htm", status), 0);
  EXPECT_TRUE(status.link);
  EXPECT_EQ(status.kind, FileStatus::Kind::File);
  // Deleting the link deletes the link alone.
  EXPECT_EQ(DeleteFileByName("link.htm"), 0);
  EXPECT_EQ(ReadBytes("real/page.htm"), "new");
}

TEST(DiskReplace, TheNewFileKeepsTheOldOnesPermissionsAndAStandingLink) {
  TempFolder folder;
  MakeFolder("real");
  WriteBytes("private.htm", "old");
  chmod("private.htm", 0600);
  WriteBytes("real/page.htm", "old target");
  chmod("real/page.htm", 0640);
  ASSERT_EQ(symlink("real/page.htm", "link.htm"), 0);
  WriteBytes("work1", "new");
  chmod("work1", 0644);
  WriteBytes("work2", "new target");
  WriteBytes("work3", "brand new");
  Disk& disk = testDisk;

  EXPECT_EQ(disk.Replace("work1", "PRIVATE.HTM"), 0);
  EXPECT_EQ(ReadBytes("private.htm"), "new");
  EXPECT_EQ(ModeOf("private.htm"), 0600u);

  EXPECT_EQ(disk.Replace("work2", "link.htm"), 0);
  EXPECT_EQ(ReadBytes("real/page.htm"), "new target");
  EXPECT_EQ(ModeOf("real/page.htm"), 0640u);
  struct stat st {};
  ASSERT_EQ(lstat("link.htm", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_EQ(disk.Replace("work3", "fresh.htm"), 0);
  EXPECT_EQ(ReadBytes("fresh.htm"), "brand new");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"fresh.htm", "link.htm", "private.htm", "real"}));
}

// A replacement that is to take the place of the file as it was read: only
// while the file is still that one, unchanged; otherwise 1006, and both the
// file (as the other program left it) and the work file stay.
struct SameCase {
  const char* what;
  std::function<void(const std::string& file)> meanwhile;  // after the read, before the replacement
  int code;
  std::string after;  // what the file holds afterwards, "-" when gone
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.what; }

class DiskReplaceIfSame : public ::testing::TestWithParam<SameCase> {};

// For a page and for a link whose file is changed.
TEST_P(DiskReplaceIfSame, ReplacesOnlyTheFileAsItWasRead) {
  const SameCase& c = GetParam();
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "through a link" : "a page");
    TempFolder folder;
    MakeFolder("real");
    const std::string file = link ? "real/page.htm" : "page.htm";
    WriteBytes(file, "old text");
    chmod(file.c_str(), 0640);
    if (link) ASSERT_EQ(symlink("real/page.htm", "page.htm"), 0);
    std::unique_ptr<DiskFile> opened;
    ASSERT_EQ(testDisk.OpenRead("page.htm", opened), 0);
    FileIdentity read;
    ASSERT_EQ(opened->Identity(read), 0);
    ASSERT_EQ(opened->Close(), 0);
    WriteBytes("real/work", "new text");
    c.meanwhile(file);
    EXPECT_EQ(testDisk.ReplaceIfSame("real/work", "page.htm", read), c.code);
    if (c.after == "-") {
      EXPECT_FALSE(FileExists(file));
    } else {
      EXPECT_EQ(ReadBytes(file), c.after);
    }
    EXPECT_EQ(FileExists("real/work"), c.code != 0);
    if (c.code == 0) EXPECT_EQ(ModeOf(file), 0640u);
    if (link) {
      struct stat st {};
      ASSERT_EQ(lstat("page.htm", &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // Nothing else stays: the old file of a replacement is gone, the work
    // file of a refused one is there.
    std::vector<std::string> real;
    if (link && c.after != "-") real.push_back("page.htm");
    if (c.code != 0) real.push_back("work");
    EXPECT_EQ(FolderNames("real"), real);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskReplaceIfSame,
    ::testing::Values(
        SameCase{"unchanged", [](const std::string&) {}, 0, "new text"},
        SameCase{"saved anew",
                 [](const std::string& file) {
                   WriteBytes(file + ".new", "edited");
                   ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
                 },
                 kFileChanged, "edited"},
        SameCase{"written in place", [](const std::string& file) { WriteBytes(file, "edited in place"); },
                 kFileChanged, "edited in place"},
        SameCase{"its bits changed", [](const std::string& file) { chmod(file.c_str(), 0600); }, kFileChanged,
                 "old text"},
        SameCase{"gone", [](const std::string& file) { ::unlink(file.c_str()); }, kFileChanged, "-"}));

TEST(DiskSyncFolder, SyncsAFolderAndNamesAMissingOne) {
  TempFolder folder;
  MakeFolder("sub");
  EXPECT_EQ(testDisk.SyncFolder(""), 0);
  EXPECT_EQ(testDisk.SyncFolder("SUB"), 0);
  EXPECT_EQ(testDisk.SyncFolder("missing"), kFileNotFound);
  EXPECT_EQ(testDisk.SyncFolder("missing/deeper"), kPathNotFound);
}

TEST(DiskCreateNew, MakesOnlyANewFileWithTheBitsAsked) {
  TempFolder folder;
  WriteBytes("taken", "mine");
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  Disk& disk = testDisk;
  std::unique_ptr<DiskFile> file;
  EXPECT_EQ(disk.CreateNew("TAKEN", 0600, file), kAlreadyExists);
  EXPECT_EQ(disk.CreateNew("dangling", 0600, file), kAlreadyExists);
  EXPECT_FALSE(FileExists("nowhere"));
  EXPECT_EQ(disk.CreateNew("nodir\\new", 0600, file), kPathNotFound);
  ASSERT_EQ(disk.CreateNew("new", 0604, file), 0);
  EXPECT_EQ(file->Write("abc", 3), 0);
  EXPECT_EQ(file->Sync(), 0);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadBytes("new"), "abc");
  EXPECT_EQ(ModeOf("new"), 0604u);
  EXPECT_EQ(ReadBytes("taken"), "mine");
}

// A file without a name: refused where any entry has the name (looked up
// ignoring case, a dangling link or a folder included) or the folder is
// missing; invisible until named; named only while the name is still free;
// gone when closed unnamed. Other files can't be named.
TEST(DiskCreateUnnamed, NamesTheWholeFileOnlyWhereTheNameIsFree) {
  TempFolder folder;
  WriteBytes("taken", "mine");
  MakeFolder("box");
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  Disk& disk = testDisk;
  std::unique_ptr<DiskFile> file;
  const struct {
    const char* target;
    int code;
  } refused[] = {{"TAKEN", kAlreadyExists}, {"dangling", kAlreadyExists}, {"Box", kAlreadyExists},
                 {"nodir\\new", kPathNotFound}};
  for (const auto& c : refused) EXPECT_EQ(disk.CreateUnnamed(c.target, file), c.code) << c.target;
  const std::vector<std::string> before = FolderNames();

  const int made = disk.CreateUnnamed("new", file);
  if (made == kNotSupported) GTEST_SKIP() << "this file system has no unnamed files";
  ASSERT_EQ(made, 0);
  EXPECT_EQ(file->Write("abc", 3), 0);
  EXPECT_EQ(FolderNames(), before);
  EXPECT_EQ(file->GiveName(), 0);
  // Named and still open for writing: held as any file open for writing.
  std::unique_ptr<DiskFile> reader;
  EXPECT_EQ(disk.OpenRead("NEW", reader), kSharingViolation);
  EXPECT_EQ(disk.Delete("new"), kSharingViolation);
  EXPECT_EQ(disk.Replace("taken", "new"), kSharingViolation);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadBytes("new"), "abc");
  ASSERT_EQ(disk.OpenRead("new", reader), 0);
  EXPECT_EQ(reader->Close(), 0);

  // Taken meanwhile: the other file stays, and this one goes when closed.
  ASSERT_EQ(disk.CreateUnnamed("late", file), 0);
  EXPECT_EQ(file->Write("mine", 4), 0);
  WriteBytes("late", "theirs");
  EXPECT_EQ(file->GiveName(), kAlreadyExists);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadBytes("late"), "theirs");
  // A name drawn at random is not looked for at the making: one taken after
  // all is refused at the naming, as above, and the entry stays.
  ASSERT_EQ(disk.CreateUnnamed("TAKEN", file, kNewFileBits | kDrawnName), 0);
  EXPECT_EQ(file->Write("drawn", 5), 0);
  EXPECT_EQ(file->GiveName(), kAlreadyExists);
  EXPECT_EQ(file->Close(), 0);

  ASSERT_EQ(disk.CreateUnnamed("never", file), 0);
  EXPECT_EQ(file->Write("x", 1), 0);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_FALSE(FileExists("never"));

  ASSERT_EQ(disk.OpenWrite("plain", file), 0);
  EXPECT_EQ(file->GiveName(), kNotSupported);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadBytes("taken"), "mine");
}

TEST(RealDisk, EachDiskKeepsItsOwnListOfOpenFiles) {
  TempFolder folder;
  WriteBytes("page.htm", "x");
  RealDisk other;
  const auto held = OpenForWriting(other, "page.htm");
  EXPECT_EQ(other.Delete("page.htm"), kSharingViolation);
  EXPECT_EQ(CodeOf([] { CheckedTextFile(testDisk, "page.htm").Reset(); }), 0);
  held->Close();
  EXPECT_EQ(other.Delete("page.htm"), 0);
}

// A copy is written under a hidden work name and takes the target's name
// only once whole: a run killed in the middle leaves no cut target, only a
// work file that the next run clears.
TEST(DiskCopy, AKilledCopyLeavesNoCutTargetOnlyAWorkFile) {
  TempFolder folder;
  const std::string bytes(std::size_t{3} << 16, 'f');
  WriteBytes("font.ttf", bytes);
  MakeFolder("fonts");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    common::testing::FaultyDisk disk;
    int writes = 0;
    disk.FailWhen([&writes](DiskStep step, const std::string&) {
      if (step == DiskStep::Write && ++writes == 2) raise(SIGKILL);
      return 0;
    });
    disk.Copy("font.ttf", "fonts\\VNARIAL.TTF");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was not made of writes";
  const std::vector<std::string> names = FolderNames("fonts");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsWorkFileName(names[0], "VNARIAL.TTF")) << names[0];
  RemoveLeftoverWorkFiles(testDisk, "fonts", "VNARIAL.TTF");
  EXPECT_EQ(FolderNames("fonts"), std::vector<std::string>{});
  EXPECT_EQ(testDisk.Copy("font.ttf", "fonts\\VNARIAL.TTF"), 0);
  EXPECT_EQ(ReadBytes("fonts/VNARIAL.TTF"), bytes);
}

// A target that appears while the copy is written is kept: the copy then
// gives 183 and its work file goes.
// A read-only source gives a read-only work file, which goes all the same.
TEST(DiskCopy, ATargetMadeMeanwhileIsKept) {
  for (const unsigned mode : {0644u, 0444u}) {
    TempFolder folder;
    WriteBytes("src", "new");
    ASSERT_EQ(chmod("src", mode), 0);
    common::testing::FaultyDisk disk;
    disk.FailWhen([](DiskStep step, const std::string&) {
      if (step == DiskStep::Sync) WriteBytes("dst", "theirs");
      return 0;
    });
    EXPECT_EQ(disk.Copy("src", "dst"), kAlreadyExists) << std::oct << mode;
    EXPECT_EQ(ReadBytes("dst"), "theirs") << std::oct << mode;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"dst", "src"})) << std::oct << mode;
  }
}

// The owner is given back before the permission bits, since a change of
// owner clears the set-user-ID and set-group-ID bits.
TEST(DiskReplace, KeepsTheSetIdBits) {
  TempFolder folder;
  Disk& disk = testDisk;
  for (const unsigned mode : {04755u, 02755u, 06750u, 02644u}) {
    WriteBytes("tool", "old");
    ASSERT_EQ(chmod("tool", mode), 0);
    WriteBytes("work", "new");
    EXPECT_EQ(disk.Replace("work", "tool"), 0);
    EXPECT_EQ(ReadBytes("tool"), "new");
    EXPECT_EQ(ModeOf("tool"), mode) << std::oct << mode;
  }
}

// A work file that one run writes is locked from its creation until it takes
// its target's place: another run (another disk) does not delete it, even
// once it is closed; one that nobody holds is deleted.
TEST(DiskCreateNew, TheNewFileIsLockedUntilItIsRenamed) {
  TempFolder folder;
  RealDisk mine;
  RealDisk other;
  std::unique_ptr<DiskFile> file;
  ASSERT_EQ(mine.CreateNew(".suite-abcd1234.tmp", 0600, file), 0);
  EXPECT_EQ(file->Write("new", 3), 0);
  EXPECT_EQ(other.Delete(".suite-abcd1234.tmp"), kSharingViolation);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(other.Delete(".suite-abcd1234.tmp"), kSharingViolation);
  RemoveLeftoverWorkFiles(other, "", "suite");
  EXPECT_EQ(mine.Replace(".suite-abcd1234.tmp", "list"), 0);
  EXPECT_EQ(ReadBytes("list"), "new");
  EXPECT_EQ(other.Delete("list"), 0);

  ASSERT_EQ(mine.CreateNew("mine", 0600, file), 0);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(mine.Delete("mine"), 0);  // its own to delete
  WriteBytes(".suite-0000zzzz.tmp", "left over");
  RemoveLeftoverWorkFiles(other, "", "suite");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{});
}

// A new file's lock costs no descriptor of its own while the file is open;
// once closed, one descriptor keeps it until the rename, and none when the
// file was closed as done, which another run may then delete.
TEST(DiskCreateNew, ItsLockHoldsOneDescriptorAfterTheCloseAndNoneOnceDone) {
  TempFolder folder;
  RealDisk mine;
  RealDisk other;
  std::unique_ptr<DiskFile> file;
  const std::size_t before = SettledDescriptorCount();
  ASSERT_EQ(mine.CreateNew(".suite-abcd1234.tmp", 0600, file), 0);
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  EXPECT_EQ(mine.Replace(".suite-abcd1234.tmp", "list"), 0);
  EXPECT_EQ(OpenDescriptorCount(), before);

  ASSERT_EQ(mine.CreateNew(".suite-0000zzzz.tmp", 0600, file), 0);
  EXPECT_EQ(file->Write("new", 3), 0);
  EXPECT_EQ(other.Delete(".suite-0000zzzz.tmp"), kSharingViolation);
  EXPECT_EQ(file->CloseAndUnlock(), 0);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(other.Delete(".suite-0000zzzz.tmp"), 0);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"list"});
}

// Each step of a copy fails in turn, and the disk fills up at several sizes:
// the target is then missing or whole, and no work file stays.
TEST(DiskCopy, WhicheverStepFailsTheTargetIsMissingOrWhole) {
  const std::string bytes(std::size_t{1} << 17, 'b');
  const auto prepare = [&bytes] { WriteBytes("src.ttf", bytes); };
  const auto run = [](Disk& disk) { Checked(disk.Copy("src.ttf", "dst.ttf")); };
  const auto expectMissingOrWhole = [&bytes](const FaultyRun& failed) {
    EXPECT_EQ(ReadBytes("src.ttf"), bytes) << failed.context;
    if (failed.code == 0) {
      EXPECT_EQ(FolderNames(), (std::vector<std::string>{"dst.ttf", "src.ttf"})) << failed.context;
      EXPECT_EQ(ReadBytes("dst.ttf"), bytes) << failed.context;
    } else {
      EXPECT_EQ(FolderNames(), std::vector<std::string>{"src.ttf"}) << failed.context;
    }
  };
  const std::size_t steps = SweepFailingSteps(prepare, run, [&](const FaultyRun& failed) {
    // Only closing the source, a file only read, may fail without harm.
    if (!(failed.step == DiskStep::Close && failed.name == "src.ttf")) {
      EXPECT_EQ(failed.code, kDiskFull) << failed.context;
    }
    expectMissingOrWhole(failed);
  });
  // copy, a look at each name, open, create, reads, writes, sync, closes, rename
  EXPECT_GE(steps, 12u);
  SweepFillingDisk({0, 1, std::size_t{1} << 16, bytes.size() - 1}, prepare, run, [&](const FaultyRun& failed) {
    EXPECT_EQ(failed.code, kDiskFull) << failed.context;
    expectMissingOrWhole(failed);
  });
}

// The machine crashes at each step of a copy, or just after it: the target
// is then missing or whole, never there cut short or empty (a work file may
// stay, as after a kill), and the source is untouched.
TEST(DiskCopy, ACrashAtAnyStepLeavesTheTargetMissingOrWhole) {
  const std::string bytes(std::size_t{1} << 17, 'b');
  const auto prepare = [&bytes] { WriteBytes("src.ttf", bytes); };
  const auto run = [](Disk& disk) { Checked(disk.Copy("src.ttf", "dst.ttf")); };
  std::size_t whole = 0;
  const std::size_t steps = SweepCrashes(prepare, run, [&](const FaultyRun& crash) {
    EXPECT_EQ(ReadBytes("src.ttf"), bytes) << crash.context;
    if (FileExists("dst.ttf")) {
      EXPECT_EQ(ReadBytes("dst.ttf"), bytes) << crash.context;
      ++whole;
    }
  });
  EXPECT_GE(steps, 12u);
  EXPECT_GE(whole, 1u);  // the crash after the copy at least
}

// One sync for a folder's whole file system: the working folder, a folder
// named in any case; a missing folder gives its code.
TEST(DiskSyncAll, SyncsTheFolderOrSaysWhyNot) {
  TempFolder folder;
  MakeFolder("Sub");
  EXPECT_EQ(testDisk.SyncAll(""), 0);
  EXPECT_EQ(testDisk.SyncAll("sub"), 0);
  EXPECT_EQ(testDisk.SyncAll("missing"), kFileNotFound);
  EXPECT_EQ(testDisk.SyncAll("missing/deeper"), kPathNotFound);
}

// An open file tells its own size, as it is now, and is read from its start
// again through the same descriptor: no second open by name.
TEST(DiskFile, TellsItsSizeAndReadsFromItsStartAgain) {
  TempFolder folder;
  WriteBytes("mail.txt", "abcdef");
  FaultyDisk disk(testDisk);
  std::unique_ptr<DiskFile> file;
  ASSERT_EQ(disk.OpenRead("MAIL.TXT", file), 0);
  long long size = -1;
  ASSERT_EQ(file->Size(size), 0);
  EXPECT_EQ(size, 6);
  char bytes[16] = {};
  std::size_t got = 0;
  ASSERT_EQ(file->Read(bytes, 4, got), 0);
  EXPECT_EQ(std::string(bytes, got), "abcd");
  // The file that is open, even once its name leads elsewhere.
  ASSERT_EQ(std::rename("mail.txt", "old.txt"), 0);
  WriteBytes("mail.txt", "another text");
  WriteBytes("old.txt", "abcdefgh");  // rewritten in place: same file, longer
  ASSERT_EQ(file->Size(size), 0);
  EXPECT_EQ(size, 8);
  ASSERT_EQ(file->Rewind(), 0);
  ASSERT_EQ(file->Read(bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(bytes, got), "abcdefgh");
  std::size_t opens = 0;
  for (const auto& step : disk.steps()) opens += step.step == DiskStep::OpenRead;
  EXPECT_EQ(opens, 1u);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(file->Size(size), kFileNotOpen);
  EXPECT_EQ(file->Rewind(), kFileNotOpen);
}

// The size and the rewind are steps of their own, which a test disk fails.
TEST(DiskFile, AFailingSizeOrRewindGivesItsCode) {
  TempFolder folder;
  WriteBytes("mail.txt", "abc");
  for (const DiskStep failing : {DiskStep::Size, DiskStep::Rewind}) {
    FaultyDisk disk(testDisk);
    disk.FailWhen([failing](DiskStep step, const std::string&) { return step == failing ? 1117 : 0; });
    std::unique_ptr<DiskFile> file;
    ASSERT_EQ(disk.OpenRead("mail.txt", file), 0);
    long long size = -1;
    EXPECT_EQ(file->Size(size), failing == DiskStep::Size ? 1117 : 0) << DiskStepName(failing);
    EXPECT_EQ(file->Rewind(), failing == DiskStep::Rewind ? 1117 : 0) << DiskStepName(failing);
    EXPECT_EQ(disk.steps().back().step, DiskStep::Rewind);
    EXPECT_EQ(disk.steps().back().name, "mail.txt");
  }
}

// A read at a place reads from there without moving where Read goes on,
// gives 0 at and past the end, and is a step of its own that a test disk
// counts and fails; two threads read their own parts of one open file.
TEST(DiskFile, ReadsAtAPlace) {
  TempFolder folder;
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i) + " ";
  WriteBytes("mail.txt", text);
  FaultyDisk disk(testDisk);
  std::unique_ptr<DiskFile> file;
  ASSERT_EQ(disk.OpenRead("mail.txt", file), 0);
  char bytes[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(file->Read(bytes, 2, got), 0);
  ASSERT_EQ(file->ReadAt(10, bytes, 4, got), 0);
  EXPECT_EQ(std::string(bytes, got), text.substr(10, 4));
  ASSERT_EQ(file->Read(bytes, 2, got), 0);
  EXPECT_EQ(std::string(bytes, got), text.substr(2, 2));
  ASSERT_EQ(file->ReadAt(static_cast<long long>(text.size()) - 3, bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(bytes, got), text.substr(text.size() - 3));
  for (const long long past : {0LL, 5LL}) {
    ASSERT_EQ(file->ReadAt(static_cast<long long>(text.size()) + past, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(disk.steps().back().step, DiskStep::ReadAt);

  const std::size_t half = text.size() / 2;
  std::string parts[2];
  const auto readPart = [&](int part) {
    std::string& into = parts[part];
    into.resize(part == 0 ? half : text.size() - half);
    for (std::size_t done = 0, n = 0; done < into.size(); done += n) {
      if (file->ReadAt(static_cast<long long>(part * half + done), into.data() + done,
                       std::min<std::size_t>(4096, into.size() - done), n) != 0 || n == 0) {
        return;
      }
    }
  };
  std::thread second(readPart, 1);
  readPart(0);
  second.join();
  EXPECT_EQ(parts[0] + parts[1], text);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(file->ReadAt(0, bytes, sizeof bytes, got), kFileNotOpen);

  FaultyDisk failing(testDisk);
  failing.FailWhen([](DiskStep step, const std::string&) { return step == DiskStep::ReadAt ? 1117 : 0; });
  ASSERT_EQ(failing.OpenRead("mail.txt", file), 0);
  EXPECT_EQ(file->ReadAt(0, bytes, sizeof bytes, got), 1117);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file->Read(bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(bytes, got), text.substr(0, sizeof bytes));
}

// MakeFolders makes every missing folder on the way, takes a folder that is
// there as made, and refuses a file in the way without touching it.
TEST(MakeFolders, MakesWhatIsMissingAndRefusesAFileInTheWay) {
  struct Case {
    const char* what;
    std::string path;
    int code;
    std::vector<std::string> made;  // folders there afterwards (relative)
  };
  TempFolder folder;
  const std::string absolute = folder.path() + "/deep/er/est/";
  const Case cases[] = {
      {"all missing", "a/b/c", 0, {"a", "a/b", "a/b/c"}},
      {"separator at the end", "d/e/", 0, {"d", "d/e"}},
      {"typed separators, any case", "D\\E\\f", 0, {"d/e/f"}},
      {"there already", "a/b", 0, {"a/b/c"}},
      {"an absolute path", absolute, 0, {"deep/er/est"}},
      {"a file in the way", "blocker/x/y", kPathNotFound, {}},
      {"a file where the folder goes", "blocker", kPathNotFound, {}},
      {"the working folder", "", 0, {}},
  };
  WriteBytes("blocker", "mine");
  for (const Case& c : cases) {
    EXPECT_EQ(MakeFolders(testDisk, c.path), c.code) << c.what;
    for (const std::string& made : c.made) EXPECT_TRUE(IsFolder(made)) << c.what << ": " << made;
  }
  EXPECT_EQ(ReadBytes("blocker"), "mine");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a", "blocker", "d", "deep"}));
}

// A folder that is there costs one look; a failing step stops the making
// with its code, and what was made before stays.
TEST(MakeFolders, LooksOnceAtAFolderThatIsThereAndStopsAtAFailingStep) {
  TempFolder folder;
  MakeFolder("a");
  {
    FaultyDisk disk(testDisk);
    EXPECT_EQ(MakeFolders(disk, "a/"), 0);
    ASSERT_EQ(disk.steps().size(), 1u);
    EXPECT_EQ(disk.steps()[0].step, DiskStep::Status);
  }
  FaultyDisk disk(testDisk);
  disk.FailWhen([](DiskStep step, const std::string& name) {
    return step == DiskStep::MakeFolder && name == "a/b/c" ? int{kDiskFull} : 0;
  });
  EXPECT_EQ(MakeFolders(disk, "a/b/c"), kDiskFull);
  EXPECT_TRUE(IsFolder("a/b"));
  EXPECT_FALSE(FileExists("a/b/c"));
}

namespace {

// Descriptors of this process that lead to files in `folder` without a name
// any more. Only those: other tests of the same process may have left their
// own behind.
int OpenNamelessFiles(const std::string& folder) {
  const std::string in = std::filesystem::canonical(folder).string() + "/";
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    char target[PATH_MAX + 1] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, PATH_MAX);
    const std::string_view path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (path.starts_with(in) && path.ends_with(" (deleted)")) ++count;
  }
  return count;
}

}  // namespace

// Many replacements one after another, of plain files, of a file with a
// second name and through a link: each target holds its new bytes with its
// own bits, the file with a second name keeps its old bytes under that name,
// and once the disk goes no descriptor of the old files is left open.
TEST(DiskReplace, ManyInARowEachTakesItsPlaceAndNoOldFileStaysOpen) {
  TempFolder folder;
  MakeFolder("real");
  constexpr int kPages = 200;
  {
    RealDisk disk;
    for (int k = 0; k < kPages; ++k) {
      const std::string page = "page" + std::to_string(k) + ".htm";
      WriteBytes(page, std::string(4096, 'o'));
      chmod(page.c_str(), k % 2 ? 0640 : 0604);
    }
    WriteBytes("real/linked.htm", "old linked");
    ASSERT_EQ(symlink("real/linked.htm", "link.htm"), 0);
    WriteBytes("twin.htm", "old twin");
    ASSERT_EQ(link("twin.htm", "real/twin.htm"), 0);
    for (int k = 0; k < kPages; ++k) {
      WriteBytes("work", "new " + std::to_string(k));
      ASSERT_EQ(disk.Replace("work", "PAGE" + std::to_string(k) + ".HTM"), 0) << k;
    }
    WriteBytes("work", "new linked");
    EXPECT_EQ(disk.Replace("work", "link.htm"), 0);
    WriteBytes("work", "new twin");
    EXPECT_EQ(disk.Replace("work", "twin.htm"), 0);
  }
  EXPECT_EQ(OpenNamelessFiles(folder.path()), 0);
  for (int k = 0; k < kPages; ++k) {
    const std::string page = "page" + std::to_string(k) + ".htm";
    EXPECT_EQ(ReadBytes(page), "new " + std::to_string(k));
    EXPECT_EQ(ModeOf(page), k % 2 ? 0640u : 0604u) << page;
  }
  EXPECT_EQ(ReadBytes("real/linked.htm"), "new linked");
  EXPECT_EQ(ReadBytes("twin.htm"), "new twin");
  EXPECT_EQ(ReadBytes("real/twin.htm"), "old twin");
}

// The one old file of a disk's first replacement (a command's list) is let
// go of at once, with no helper thread to start and wait for: no
// descriptor of it stays open even while the disk lives, and a second
// replacement's old file is closed too once the disk goes.
TEST(DiskReplace, TheFirstOldFileIsLetGoOfAtOnce) {
  TempFolder folder;
  RealDisk disk;
  for (const char* page : {"one.htm", "two.htm"}) {
    WriteBytes(page, std::string(64 << 10, 'o'));
    WriteBytes("work", std::string("new ") + page);
    ASSERT_EQ(disk.Replace("work", page), 0);
    if (std::string_view(page) == "one.htm") {
      EXPECT_EQ(OpenNamelessFiles(folder.path()), 0);
    }
  }
  EXPECT_EQ(ReadBytes("one.htm"), "new one.htm");
  EXPECT_EQ(ReadBytes("two.htm"), "new two.htm");
}

// A child process made by fork() after the disk has let go of replaced files
// on its helper threads, which the child lacks, replaces many files too.
TEST(DiskReplace, AForkedChildReplacesFilesWithoutItsParentsThreads) {
  TempFolder folder;
  Disk& disk = testDisk;
  // Two, so that a helper has been started whatever ran before: a disk's
  // first old file goes without one.
  for (int k = 0; k < 2; ++k) {
    WriteBytes("page.htm", "old");
    WriteBytes("work", "new");
    ASSERT_EQ(disk.Replace("work", "page.htm"), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its helper is idle by now
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a child that hangs fails instead
    int failed = 0;
    for (int k = 0; k < 300; ++k) {
      WriteBytes("work", "child " + std::to_string(k));
      if (disk.Replace("work", "page.htm") != 0) ++failed;
    }
    _exit(failed == 0 && ReadBytes("page.htm") == "child 299" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The first entry of a folder, found without its whole listing, is the one
// the listing gives first after "." and "..", for names in every order of
// case and byte; a name with a backslash is never it.
TEST(DiskFirstEntry, IsTheListingsFirstAfterTheDots) {
  const std::vector<std::vector<std::string>> cases = {
      {"b.jpg", "a.jpg", "C.jpg"}, {"cat.jpg", "Cat.jpg", "CAT.JPG"}, {"a_b", "aB", "a~"},
      {"..\\x", "z"},              {"\xc3\xa9.jpg", "z.jpg"},         {"\t odd", "a"}};
  for (const auto& names : cases) {
    TempFolder folder;
    MakeFolder("f");
    for (const std::string& name : names) WriteBytes("f/" + name, name);
    std::vector<std::string> listing;
    ASSERT_EQ(testDisk.List("f", "*.*", listing), 0);
    ASSERT_GT(listing.size(), 2u);
    std::string first;
    EXPECT_EQ(testDisk.FirstEntry("f", first), 0);
    EXPECT_EQ(first, listing[2]) << names[0];
    // A disk without a way of its own takes the listing's.
    DiskWrapper wrapped(testDisk);
    std::string viaList;
    EXPECT_EQ(wrapped.Disk::FirstEntry("f", viaList), 0);
    EXPECT_EQ(viaList, listing[2]);
  }
  TempFolder folder;
  MakeFolder("empty");
  std::string first = "x";
  EXPECT_EQ(testDisk.FirstEntry("empty", first), 0);
  EXPECT_EQ(first, "");
  EXPECT_EQ(testDisk.FirstEntry("missing", first), kFileNotFound);
}

namespace {

// The folder `name` with the 30,000 empty files n00000.jpg to n29999.jpg.
void MakeFolderOfManyNames(const std::string& name) {
  MakeFolder(name);
  for (int k = 0; k < 30000; ++k) {
    char file[64];
    std::snprintf(file, sizeof file, "%s/n%05d.jpg", name.c_str(), k);
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << file;
    ::close(fd);
  }
}

}  // namespace

// In a folder of tens of thousands of names (which a file system that keeps
// its folders in the order of the names' hashes may read in parts), the
// first entry is still the least of them all, wherever its hash puts it.
TEST(DiskFirstEntry, OfAFolderOfManyNames) {
  TempFolder folder;
  ASSERT_NO_FATAL_FAILURE(MakeFolderOfManyNames("f"));
  // Each name added in turn, with the least name after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "n00000.jpg"},      {"n\\0.jpg", "n00000.jpg"}, {"N.JPG", "N.JPG"}, {"n.jpg", "N.JPG"},
      {"m29999.jpg", "m29999.jpg"}, {"b", "b"},            {"B", "B"},         {"A~", "A~"},
      {"a", "a"},              {"A", "A"},                  {"!", "!"}};
  for (const auto& [added, least] : cases) {
    if (!added.empty()) WriteBytes("f/" + added, added);
    std::string first;
    EXPECT_EQ(testDisk.FirstEntry("f", first), 0);
    EXPECT_EQ(first, least) << added;
    std::vector<std::string> listing;
    ASSERT_EQ(testDisk.List("f", "*.*", listing), 0);
    ASSERT_GT(listing.size(), 2u);
    EXPECT_EQ(listing[2], least) << added;
  }
}

// The look started ahead (StartFirstEntry) gives what FirstEntry gives,
// however the caller meets it: at once (reading the parts still unread
// itself), once the other threads are done, or never (the search dropped);
// with the process on every processor, on two, and through a disk that
// takes the default. On ext4 the folder of 30,000 names is read in parts.
TEST(DiskFirstEntry, StartedAheadGivesTheLeastName) {
  TempFolder folder;
  ASSERT_NO_FATAL_FAILURE(MakeFolderOfManyNames("f"));
  WriteBytes("f/m29999.jpg", "m");
  MakeFolder("small");
  WriteBytes("small/b", "b");
  WriteBytes("small/A", "A");
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  enum class Meet { AtOnce, WhenReady, Never };
  DiskWrapper wrapped(testDisk);
  struct ByDefault : DiskWrapper {
    using DiskWrapper::DiskWrapper;
    std::unique_ptr<FirstEntrySearch> StartFirstEntry(std::string_view folder) override {
      return Disk::StartFirstEntry(folder);
    }
  } byDefault(testDisk);
  for (const cpu_set_t* processors : {&all, &two}) {
    ASSERT_EQ(sched_setaffinity(0, sizeof *processors, processors), 0);
    for (Disk* disk : {static_cast<Disk*>(&testDisk), static_cast<Disk*>(&wrapped), static_cast<Disk*>(&byDefault)}) {
      for (const Meet meet : {Meet::AtOnce, Meet::WhenReady, Meet::Never}) {
        for (const auto& [name, least, code] : std::vector<std::tuple<std::string, std::string, int>>{
                 {"f", "m29999.jpg", 0}, {"small", "A", 0}, {"missing", "", kFileNotFound}}) {
          const std::string where = name + " on " + std::to_string(CPU_COUNT(processors)) + " processors, meeting " +
                                    std::to_string(static_cast<int>(meet));
          std::unique_ptr<FirstEntrySearch> search = disk->StartFirstEntry(name);
          ASSERT_NE(search, nullptr);
          if (meet == Meet::Never) continue;  // its threads are waited for as it goes
          if (meet == Meet::WhenReady) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!search->Ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            EXPECT_TRUE(search->Ready()) << where;
          }
          std::string first = "x";
          EXPECT_EQ(search->Finish(first), code) << where;
          EXPECT_EQ(first, least) << where;
        }
      }
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// A folder's lock is held by one at a time: a second gives 33 at once,
// until the first goes; the lock puts nothing into the folder.
TEST(DiskLockFolder, OneHolderAtATime) {
  TempFolder folder;
  std::unique_ptr<FolderLock> first, second;
  ASSERT_EQ(testDisk.LockFolder("", first), 0);
  RealDisk other;
  EXPECT_EQ(other.LockFolder("", second), kLockViolation);
  EXPECT_EQ(testDisk.LockFolder("", second), kLockViolation);
  first.reset();
  EXPECT_EQ(other.LockFolder("", second), 0);
  EXPECT_TRUE(FolderNames(".").empty());
  std::unique_ptr<FolderLock> missing;
  EXPECT_EQ(testDisk.LockFolder("nowhere", missing), kFileNotFound);
}
