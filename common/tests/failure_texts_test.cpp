// What each failure tells a shell's user, from real failures: the programs
// run as a person runs them (without root's rights, so that a read-only
// folder is one) in a read-only folder, beside a missing file, with a full
// standard output; and run in process on a disk that fills up or fails to
// read. Each text names the user's own file or folder, never a work file,
// says what did and did not happen, and what to do, in a shell's words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "albumsmith/command/commands.h"
#include "common/io_error.h"
#include "faulty_disk.h"
#include "headless_run.h"
#include "mailsieve/command/commands.h"
#include "program_start.h"
#include "test_support.h"
#include "titlemend/command/commands.h"

namespace {

using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::RunOptions;
using common::testing::RunWithBytes;
using common::testing::WriteBytes;

// The cases use relative paths while some messages give full ones, so this is called inside the
// test, once its own folder is the working folder.
std::string Here() { return std::filesystem::current_path().string(); }

// One run of a built program. `prepare` lays out the files and `arguments` is the command line.
// `expected` is a function because the table is built before the test's folder exists, so a full
// path can't be written into it yet.
struct RealCase {
  const char* what;
  const char* program;  // its path
  std::function<void()> prepare;
  std::vector<std::string> arguments;
  // The text expected on standard error, given the full path of the
  // working folder of the test.
  std::function<std::string(const std::string& here)> expected;
  // Where standard output goes; only the case with /dev/full sets it.
  std::string outputFile = {};
};

// googletest finds this by the type of its argument and prints the case's description in place of
// the raw bytes of the struct.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.what; }

class RealFailureText : public ::testing::TestWithParam<RealCase> {};

// Prepares the folder, runs the program in a process of its own and compares the whole of standard
// error, so a change of a single character in a message fails here.
TEST_P(RealFailureText, NamesTheUsersFileAndWhatToDo) {
  const RealCase& c = GetParam();
  common::testing::TempFolder folder;
  c.prepare();
  const auto result = RunWithBytes(c.program, c.arguments, RunOptions{.outputFile = c.outputFile, .withoutRoot = true});
  // Root may write in a folder of mode 0555, so the read-only cases would prove nothing with its
  // rights. The run reports -2 when they can't be dropped, and the case is skipped, not failed.
  if (result.exitCode == -2) GTEST_SKIP() << "the rights of root can't be dropped here";
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, c.expected(Here()));
  // Work files have ".tmp" in their names and must not show up in a message. "click" belongs to
  // the advice given in the windows; in a shell the same advice ends with "run it again".
  EXPECT_EQ(result.err.find(".tmp"), std::string::npos);
  EXPECT_EQ(result.err.find("click"), std::string::npos);
}

// A folder "ro" that "nobody" may read but not write, holding `files`.
void ReadOnlyFolder(const std::vector<std::pair<std::string, std::string>>& files) {
  // The files go in before chmod, since 0555 takes the right to write from the owner too.
  // ASSERT_EQ needs a function that returns void, which holds here and in the `prepare` lambdas.
  MakeFolder("ro");
  for (const auto& [name, bytes] : files) WriteBytes("ro/" + name, bytes);
  ASSERT_EQ(chmod("ro", 0555), 0);
}

// A picture of one white pixel: the file header, the information header
// (1 x 1, 24 bits), one pixel and its row's padding.
const std::string kOnePixelBmp = std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0", 14) +
                                 std::string("\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                                             "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0",
                                             40) +
                                 std::string("\xff\xff\xff\0", 4);

// Stops inside an open quotation mark, so the caller must add the folder, the closing quote and
// the rest. With the working folder /t the cases in "ro" get: (chmod u+w "/t/ro") or work in
// another folder.
const std::string kNoEntry =
    "(it is read-only for you, or on a disk mounted read-only). Make the folder writable (chmod u+w \"";

INSTANTIATE_TEST_SUITE_P(
    Texts, RealFailureText,
    ::testing::Values(
        RealCase{"mailsieve, a new list in a read-only folder", MAILSIEVE_PATH,
                 [] { ReadOnlyFolder({{"mailbox.txt", "ann@p1.q2\r\n"}}); },
                 {"ro", "--collect", "mailbox.txt"},
                 [](const std::string& here) {
                   // The list takes its name from the text: mailbox.txt gives MAILBOX.lst, with
                   // the base in capitals. The file is named without its folder, which follows in
                   // full as the thing to repair.
                   return "mailsieve: MAILBOX.lst: file access denied\n\"MAILBOX.lst\" could not be made: no new entry "
                          "can be made in the folder \"" + here + "/ro\" " + kNoEntry + here +
                          "/ro\") or work in another folder, then run it again.\n";
                 }},
        RealCase{"mailsieve, an earlier list in a read-only folder", MAILSIEVE_PATH,
                 [] { ReadOnlyFolder({{"mailbox.txt", "ann@p1.q2\r\n"}, {"MAILBOX.lst", "old@list\r\n"}}); },
                 {"ro", "--collect", "mailbox.txt"},
                 [](const std::string& here) {
                   // With an earlier list in place the text changes from "could not be made" to
                   // "could not be written", and it must add that the old list is unchanged.
                   return "mailsieve: MAILBOX.lst: file access denied\n\"MAILBOX.lst\" could not be written: no new "
                          "file can be made in the folder \"" + here + "/ro\" (it is read-only for you, or on a disk "
                          "mounted read-only), and \"MAILBOX.lst\" is unchanged. Make the folder writable "
                          "(chmod u+w \"" +
                          here + "/ro\") or work in another folder, then run it again.\n";
                 }},
        RealCase{"mailsieve, a text file that is not there", MAILSIEVE_PATH, [] {}, {"--collect", "missing"},
                 [](const std::string& here) {
                   // The argument "missing" has no ending, and the message shows it as
                   // MISSING.TXT. This is the one case where a line stands before the one that
                   // begins with the program's name.
                   return "Loi vao/ra tep. Chuong trinh ket thuc. OK!\nmailsieve: MISSING.TXT: file not found\n"
                          "Missing: \"MISSING.TXT\" in the folder \"" + here + "\". Put it back, then run it again.\n";
                 }},
        RealCase{"mailsieve, a summary that standard output can't take", MAILSIEVE_PATH,
                 [] { WriteBytes("mail.txt", "ann@p1.q2\r\n"); }, {"--collect", "mail"},
                 [](const std::string&) {
                   // On Linux a write to /dev/full fails as on a full disk. The list itself goes
                   // to the working folder, which has room, so the text has to say that the files
                   // are written and only the summary is lost.
                   return std::string("mailsieve: disk full\nThe result could not be written to standard output: its "
                                      "disk (or your quota) is full. The run's files are written; free some space or "
                                      "send the output elsewhere, then run it again.\n");
                 },
                 "/dev/full"},
        RealCase{"titlemend, a page in a read-only folder", TITLEMEND_PATH,
                 [] { ReadOnlyFolder({{"page.htm", "<title>Old</title>\r\n"}}); }, {"ro", "--fix"},
                 [](const std::string& here) {
                   // The page has the same standing as the earlier list above: it exists, can't be
                   // replaced, and must be reported as unchanged.
                   return "titlemend: page.htm: file access denied\n\"page.htm\" could not be written: no new file "
                          "can be made in the folder \"" + here + "/ro\" (it is read-only for you, or on a disk "
                          "mounted read-only), and \"page.htm\" is unchanged. Make the folder writable (chmod u+w \"" +
                          here + "/ro\") or work in another folder, then run it again.\n";
                 }},
        RealCase{"titlemend, a folder that can't be listed", TITLEMEND_PATH,
                 [] {
                   // Mode 0333 lets a user enter the folder and write there but not list it. The
                   // command needs the listing to find its pages, so it fails before it has a page
                   // to name, and the message names the folder alone.
                   MakeFolder("closed");
                   WriteBytes("closed/a.htm", "<title>Old</title>\n");
                   ASSERT_EQ(chmod("closed", 0333), 0);
                 },
                 {"closed", "--fix"},
                 [](const std::string& here) {
                   return "titlemend: file access denied\nThe folder \"" + here + "/closed\" can't be read: you may "
                          "not list what it holds. Fix its permissions (chmod u+rx \"" + here +
                          "/closed\"), then run it again.\n";
                 }},
        RealCase{"albumsmith, packaging in a read-only folder without an album", ALBUMSMITH_PATH,
                 [] {
                   // ReadOnlyFolder writes only files, and this case needs a subfolder, so it is
                   // built by hand, again with chmod last. Album is the first entry that packaging
                   // has to make in "ro", so the message names it.
                   MakeFolder("ro");
                   MakeFolder("ro/images");
                   WriteBytes("ro/images/a.jpg", "picture");
                   ASSERT_EQ(chmod("ro", 0555), 0);
                 },
                 {"ro", "--package"},
                 [](const std::string& here) {
                   return "albumsmith: Album: file access denied\n\"Album\" could not be made: no new entry can be "
                          "made in the folder \"" + here + "/ro\" " + kNoEntry + here +
                          "/ro\") or work in another folder, then run it again.\n";
                 }},
        RealCase{"albumsmith, the pages in a read-only folder", ALBUMSMITH_PATH,
                 [] {
                   // The thumbnail is already there, so the run gets as far as "restools", the
                   // first entry missing from "ro". Without thumbs/a.jpg it could stop earlier and
                   // name something else.
                   MakeFolder("ro");
                   MakeFolder("ro/images");
                   MakeFolder("ro/thumbs");
                   WriteBytes("ro/images/a.jpg", "picture");
                   WriteBytes("ro/thumbs/a.jpg", "thumbnail");
                   ASSERT_EQ(chmod("ro", 0555), 0);
                 },
                 {"ro", "--build"},
                 [](const std::string& here) {
                   return "albumsmith: restools: file access denied\n\"restools\" could not be made: no new entry "
                          "can be made in the folder \"" + here + "/ro\" " + kNoEntry + here +
                          "/ro\") or work in another folder, then run it again.\n";
                 }},
        RealCase{"albumsmith, a thumbnail in a folder of thumbnails that is read-only", ALBUMSMITH_PATH,
                 [] {
                   for (const char* name : {"images", "thumbs", "restools"}) MakeFolder(name);
                   // A real picture, unlike the word "picture" in the other cases, because here
                   // the run must get as far as writing the thumbnail.
                   WriteBytes("images/a.bmp", kOnePixelBmp);
                   // The run has no root rights and may be by another user than the one who made
                   // the folders, so these two are opened to everybody. That leaves "thumbs" as
                   // the one that refuses.
                   ASSERT_EQ(chmod("images", 0777), 0);
                   ASSERT_EQ(chmod("restools", 0777), 0);
                   ASSERT_EQ(chmod("thumbs", 0555), 0);
                 },
                 {"--build"},
                 [](const std::string&) {
                   // The folder is named as the run reaches it, "thumbs", not by its full path, so
                   // `here` isn't used.
                   return "albumsmith: thumbs/a.bmp: file access denied\n\"thumbs/a.bmp\" could not be made: no new "
                          "entry can be made in the folder \"thumbs\" " + kNoEntry +
                          "thumbs\") or work in another folder, then run it again.\n";
                 }},
        RealCase{"albumsmith, an earlier album that is read-only", ALBUMSMITH_PATH,
                 [] {
                   // The earlier album must be cleared before a new one is made, and mode 0555
                   // forbids removing what it holds. The error is 183, already there, and not
                   // access denied; the advice below it gives the real cause.
                   MakeFolder("Album");
                   WriteBytes("Album/index.html", "old");
                   ASSERT_EQ(chmod("Album", 0555), 0);
                 },
                 {"--package"},
                 [](const std::string&) {
                   return std::string("albumsmith: Album: I/O error 183\n\"Album\" can't be cleared for the new one: "
                                      "the folder is read-only, and nothing was changed. Make it writable (chmod u+w "
                                      "\"Album\") or move it away, then run it again.\n");
                 }},
        RealCase{"albumsmith, a file named Album", ALBUMSMITH_PATH, [] { WriteBytes("Album", "a file"); },
                 {"--package"},
                 [](const std::string&) {
                   // The code is again 183, but the advice differs: a plain file has the name that
                   // the new folder needs, so it is to be moved or renamed, not made writable.
                   return std::string("albumsmith: Album: I/O error 183\nAlready there: \"Album\", which this step "
                                      "makes anew (it is a file, a link or a folder of its own). Move or rename it, "
                                      "then run it again.\n");
                 }},
        RealCase{"albumsmith, an earlier album with a read-only file", ALBUMSMITH_PATH,
                 [] {
                   // Only the file inside is made read-only, not Album, so the message has to name
                   // Album/keep.txt. It also says that nothing was changed, which means the
                   // earlier album may not be left half cleared.
                   MakeFolder("Album");
                   WriteBytes("Album/keep.txt", "keep");
                   ASSERT_EQ(chmod("Album/keep.txt", 0444), 0);
                 },
                 {"--package"},
                 [](const std::string&) {
                   return std::string("albumsmith: Album/keep.txt: I/O error 183\n\"Album\" can't be cleared for the "
                                      "new one: \"Album/keep.txt\" in it is read-only, and nothing was changed. Make "
                                      "it writable (chmod u+w \"Album/keep.txt\") or move it away, then run it "
                                      "again.\n");
                 }}));

// The command `option` of one of the programs, run in process on `disk`;
// gives what it wrote to standard error.
std::string RunInProcess(const std::string& program, const std::vector<common::HeadlessCommand>& commands,
                         const std::string& option, const std::string& value, common::Disk& disk) {
  // Runs in this process because the FaultyDisk is an object handed to RunCommand, which a
  // separate program couldn't receive. request.command points into `commands`, so the loop goes by
  // reference; a copy made in the loop would be gone before RunCommand uses it.
  common::StartRequest request;
  for (const common::HeadlessCommand& command : commands) {
    if (command.option == option) request.command = &command;
  }
  request.commandValue = value;
  std::fflush(stderr);
  // Redirects the descriptor itself, so output through stdio and through std::cerr both land in
  // the temporary file. The flush before it keeps earlier output out of the capture, and `saved`
  // is the way back to the real standard error.
  const int saved = dup(STDERR_FILENO);
  std::FILE* capture = std::tmpfile();
  dup2(fileno(capture), STDERR_FILENO);
  const int code = common::RunCommand(program, request, disk);
  // What is still buffered must reach the temporary file before the descriptor is switched back,
  // or it would be missing from the text and appear on the real standard error.
  std::fflush(stderr);
  std::cerr.flush();
  dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  // The two descriptors share one file position, which stands at the end after the writing, so
  // reading has to go back to the start.
  std::rewind(capture);
  // `c` is an int so that the byte 0xFF isn't mistaken for EOF. The temporary file disappears when
  // it is closed.
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  // EXPECT_EQ and not ASSERT_EQ, because the function returns a value. By now standard error is
  // the real one again.
  EXPECT_EQ(code, 1);
  return text;
}

// One run on a disk that fails. `prepare` makes the files, `fault` sets what goes wrong and `run`
// gives the text. `expected` can be a plain string here, as none of these messages has a full path
// in it.
struct DiskCase {
  const char* what;
  std::function<void()> prepare;
  std::function<void(common::testing::FaultyDisk&)> fault;
  std::function<std::string(common::testing::FaultyDisk&)> run;
  std::string expected;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.what; }

class DiskFailureText : public ::testing::TestWithParam<DiskCase> {};

// The files are written without going through `disk`, so the fault can't hit the preparation. The
// disk is new for each case, and no fault carries over to the next.
TEST_P(DiskFailureText, NamesTheUsersFileAndWhatToDo) {
  const DiskCase& c = GetParam();
  common::testing::TempFolder folder;
  c.prepare();
  common::testing::FaultyDisk disk;
  c.fault(disk);
  const std::string err = c.run(disk);
  EXPECT_EQ(err, c.expected);
}

// The value "mail" has no ending; the messages show the text as MAIL.TXT and the list as MAIL.lst.
const auto kCollect = [](common::testing::FaultyDisk& disk) {
  return RunInProcess("mailsieve", mailsieve::Commands(), "collect", "mail", disk);
};
const auto kFix = [](common::testing::FaultyDisk& disk) {
  return RunInProcess("titlemend", titlemend::Commands(), "fix", "", disk);
};
const auto kPackage = [](common::testing::FaultyDisk& disk) {
  return RunInProcess("albumsmith", albumsmith::Commands(), "package", "", disk);
};
// With 0 there is no room from the start, so the first thing the command tries to store fails.
const auto kFull = [](common::testing::FaultyDisk& disk) { disk.FillAfter(0); };
// Every write into a file whose name holds `part` finds the disk full.
const auto kFullIn = [](const char* part) {
  // The rule is asked with a step and a name; it answers 0 to let the step pass or the error code
  // to fail it with. `part` is kept as a bare pointer, so it must outlive the disk's use of it, as
  // a string literal does.
  return [part](common::testing::FaultyDisk& disk) {
    disk.FailWhen([part](common::DiskStep step, const std::string& name) {
      return step == common::DiskStep::Write && name.find(part) != std::string::npos ? common::kDiskFull : 0;
    });
  };
};
// Every read of a file whose name holds `part` fails as a failing device's.
const auto kReadFails = [](const char* part) {
  return [part](common::testing::FaultyDisk& disk) {
    disk.FailWhen([part](common::DiskStep step, const std::string& name) {
      // Both kinds of read are covered, so it doesn't matter which one the program uses. The
      // search heeds case: "MAIL" matches MAIL.TXT but wouldn't match mail.txt. The number
      // returned is the one the message shows, "I/O error 1117".
      return (step == common::DiskStep::Read || step == common::DiskStep::ReadAt) &&
                     name.find(part) != std::string::npos
                 ? 1117
                 : 0;
    });
  };
};

INSTANTIATE_TEST_SUITE_P(
    Texts, DiskFailureText,
    ::testing::Values(
        DiskCase{"mailsieve, a new list on a full disk", [] { WriteBytes("mail.txt", "ann@p1.q2\r\n"); }, kFull,
                 kCollect,
                 "mailsieve: MAIL.lst: disk full\nThe disk (or your quota) filled up while making \"MAIL.lst\", which "
                 "was not made. Free some space, then run it again.\n"},
        DiskCase{"mailsieve, an earlier list on a full disk",
                 [] {
                   // The only difference from the case before is the earlier list, and it changes
                   // the text: "writing the new" file with the old one unchanged, in place of a
                   // file that "was not made".
                   WriteBytes("mail.txt", "ann@p1.q2\r\n");
                   WriteBytes("MAIL.lst", "old@list\r\n");
                 },
                 kFull, kCollect,
                 "mailsieve: MAIL.lst: disk full\nThe disk (or your quota) filled up while writing the new "
                 "\"MAIL.lst\"; \"MAIL.lst\" is unchanged. Free some space, then run it again.\n"},
        DiskCase{"mailsieve, a text that fails to be read", [] { WriteBytes("mail.txt", "ann@p1.q2\r\n"); },
                 kReadFails("MAIL"), kCollect,
                 "mailsieve: MAIL.TXT: I/O error 1117\nThe device reported an input/output error on \"MAIL.TXT\". "
                 "Check the disk or share and copy your files elsewhere.\n"},
        DiskCase{"titlemend, a page on a full disk", [] { WriteBytes("page.htm", "<title>Old</title>\r\n"); }, kFull,
                 kFix,
                 "titlemend: page.htm: disk full\nThe disk (or your quota) filled up while writing the new "
                 "\"page.htm\"; \"page.htm\" is unchanged. Free some space, then run it again.\n"},
        DiskCase{"albumsmith, a button image copied into the album on a full disk",
                 [] {
                   // The fault is limited to names with "Album/restools", so packaging gets past
                   // Album itself and fails when it writes the copy of home.gif. On a disk that is
                   // full from the start it would stop at Album, as the next case shows.
                   MakeFolder("images");
                   MakeFolder("restools");
                   WriteBytes("images/a.jpg", "picture");
                   WriteBytes("restools/home.gif", "GIF89a");
                 },
                 kFullIn("Album/restools"), kPackage,
                 "albumsmith: Album/restools/home.gif: disk full\nThe disk (or your quota) filled up while making "
                 "\"Album/restools/home.gif\", which was not made. Free some space, then run it again.\n"},
        DiskCase{"albumsmith, the album on a full disk",
                 [] {
                   // No "restools" is needed here, since the run already fails at making Album,
                   // and the message names that folder and not a file meant for it.
                   MakeFolder("images");
                   WriteBytes("images/a.jpg", "picture");
                 },
                 kFull, kPackage,
                 "albumsmith: Album: disk full\nThe disk (or your quota) filled up while making \"Album\", which was "
                 "not made. Free some space, then run it again.\n"}));

}  // namespace
