/*
 * Checks CheckedTextFile from both ends: bytes laid down with WriteBytes are read back as lines,
 * and text it writes is compared byte for byte through ReadBytes. Reading cases mostly go through
 * ReadAll, which opens, drains and closes one file. File names are relative, so a test makes its
 * TempFolder before it touches a file. Ordinary cases share testDisk; those about a full or
 * failing disk set up their own FaultyDisk before creating the file. CodeOf turns a raised error
 * into its code, with 0 for none.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/io_error.h"
#include "common/real_disk.h"
#include "faulty_disk.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

RealDisk& testDisk = TestDisk();


// Eof is asked before each ReadLine, because ReadLine at the end gives an empty line instead of
// failing: an empty file must yield no lines, not one empty one.
std::vector<std::string> ReadAll(const std::string& name, LineRules rules = {}) {
  CheckedTextFile file(testDisk, name, rules);
  file.Reset();
  std::vector<std::string> lines;
  while (!file.Eof()) lines.push_back(file.ReadLine());
  file.Close();
  return lines;
}

using Lines = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string bytes;
  LineRules rules;
  Lines lines;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case shows its name
// and not its raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineReading : public ::testing::TestWithParam<LineCase> {};

}  // namespace

TEST_P(LineReading, SplitsAsTheRulesSay) {
  const LineCase& c = GetParam();
  TempFolder folder;
  WriteBytes("in.txt", c.bytes);
  EXPECT_EQ(ReadAll("in.txt", c.rules), c.lines);
}

// Here LF ends a line as CR and CRLF do, and Ctrl-Z still ends the file. The default rules used
// below differ only in keeping a lone LF as a character.
const LineRules kLf{true, true};
const LineRules kZPlain{false, false};

// Strings holding NUL carry an explicit length, since a plain literal would stop at the first NUL.
// Literals are split after \x1a because a following b or c would be read as another hex digit.
// CRLF counts as one end but LF CR as two: with LF asked for, "a\n\rb" gives "a", "" and "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReading,
    ::testing::Values(
        LineCase{"crlf", "a\r\nb\r\n", {}, Lines{"a", "b"}},
        LineCase{"cr_alone", "a\rb\r", {}, Lines{"a", "b"}},
        LineCase{"lone_lf_is_a_character", "a\nb\n", {}, Lines{"a\nb\n"}},
        LineCase{"lone_lf_ends_lines_when_asked", "a\nb\n", kLf, Lines{"a", "b"}},
        LineCase{"mixed_ends_when_lf_asked", "a\nb\r\nc\rd", kLf, Lines{"a", "b", "c", "d"}},
        LineCase{"lf_then_crlf", "a\n\r\n", kLf, Lines{"a", ""}},
        LineCase{"empty_lines", "a\r\n\r\n\rb", {}, Lines{"a", "", "", "b"}},
        LineCase{"last_line_without_end", "a\r\nlast", {}, Lines{"a", "last"}},
        LineCase{"empty_file", "", {}, Lines{}},
        LineCase{"ctrl_z_ends_the_file", std::string("a\r\nb\x1a" "c\r\nd", 9), {}, Lines{"a", "b"}},
        LineCase{"ctrl_z_first", std::string("\x1a" "abc", 4), {}, Lines{}},
        LineCase{"ctrl_z_plain_when_asked", std::string("a\x1a" "b\r\nc", 6), kZPlain, Lines{"a\x1a" "b", "c"}},
        LineCase{"nul_bytes", std::string("a\0b\r\n\0", 6), {}, Lines{std::string("a\0b", 3), std::string("\0", 1)}},
        LineCase{"lf_cr_is_two_ends_with_lf", "a\n\rb", kLf, Lines{"a", "", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedTextFile, ReadsAHugeLineWholeAndAcrossBufferEdges) {
  TempFolder folder;
  const std::string huge(30 * 1024 * 1024, 'x');
  const std::string edge((1 << 16) - 1, 'y');  // its CR ends one block, the LF starts the next
  WriteBytes("big.txt", huge + "\r\n" + edge + "\r\nz");
  const Lines lines = ReadAll("big.txt");
  // ASSERT leaves the test here on a wrong count, so the indexing below can't run past the vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], huge);
  EXPECT_EQ(lines[1], edge);
  EXPECT_EQ(lines[2], "z");
}

// Line ends are found several bytes at a time: each end at every position of
// a long line, under every rule, with a byte on each side that ends nothing.
TEST(CheckedTextFile, FindsLineEndsAtEveryPosition) {
  TempFolder folder;
  for (const LineRules rules : {LineRules{false, false}, LineRules{true, true}}) {
    for (const char stop : {'\r', '\n', '\x1a'}) {
      for (std::size_t at = 0; at < 20; ++at) {
        std::string before(at, 'x');
        // 0x0b here and 0x0c after the stop lie between LF (0x0a) and CR (0x0d), so a search that
        // matched the range would split too early. At 5 the byte goes to index 2; at 1 it sits
        // right before the stop.
        if (at > 0) before[at / 2] = '\x0b';
        const std::string bytes = before + stop + "\x0cyz";
        WriteBytes("in.txt", bytes);
        const bool ends =
            stop == '\r' || (stop == '\n' && rules.lfEndsLine) || (stop == '\x1a' && rules.ctrlZEndsFile);
        Lines expected;
        if (!ends) {
          expected = {bytes};
        } else if (stop == '\x1a') {
          if (at > 0) expected = {before};  // a Ctrl-Z first leaves no line at all
        } else {
          // At position 0 `before` is empty, and the end still yields that empty line first.
          expected = {before, "\x0cyz"};
        }
        EXPECT_EQ(ReadAll("in.txt", rules), expected) << int(stop) << " at " << at;
      }
    }
  }
}

TEST(CheckedTextFile, ALimitedLineTakesTheStartAndPassesOverTheRest) {
  TempFolder folder;
  // With a limit of 3 the first read takes "abc" and skips "defgh" with its CRLF, so the next read
  // starts at "xy". Of the 300 q's 255 are returned and 45 passed over, which leaves the file at
  // its end.
  WriteBytes("in.txt", "abcdefgh\r\nxy\r\n" + std::string(300, 'q'));
  CheckedTextFile file(testDisk, "in.txt");
  file.Reset();
  EXPECT_EQ(file.ReadLineLimited(3), "abc");
  EXPECT_EQ(file.ReadLineLimited(3), "xy");
  EXPECT_EQ(file.ReadLineLimited(255), std::string(255, 'q'));
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.ReadLine(), "");  // reading at the end gives an empty line
  file.Close();
}

TEST(CheckedTextFile, WritesTextsNumbersAndCrLf) {
  TempFolder folder;
  CheckedTextFile file(testDisk, "OUT.TXT");
  file.CreateNew(0644);
  file.Write("image (");
  file.Write(std::int64_t{12});
  file.WriteLn(")");
  file.Write(std::int64_t{-200});
  file.Write(std::int64_t{0});
  file.WriteLn();
  file.WriteLn(std::string("\0\xff", 2));
  file.Close();
  // Numbers get no padding or separator, so -200 and 0 run together as "-2000". The length counts
  // 12 + 7 + 4 = 23 bytes and keeps the NUL in the comparison.
  EXPECT_EQ(ReadBytes("OUT.TXT"), std::string("image (12)\r\n-2000\r\n\0\xff\r\n", 23));
}

TEST(CheckedTextFile, OpenFailuresGiveTheirCodes) {
  TempFolder folder;
  MakeFolder("dir");
  WriteBytes("locked.txt", "keep");
  SetReadOnly("locked.txt", true);
  struct Case {
    const char* what;
    std::function<void()> step;
    int code;
    const char* message;
  };
  // A missing folder gives 3 where a missing file gives 2, and the backslash in the name counts as
  // a folder separator. Code 103 has no wording of its own, so its message carries the number.
  const Case cases[] = {
      {"read missing", [] { CheckedTextFile(testDisk, "missing.txt").Reset(); }, 2, "File not found"},
      {"read in missing folder", [] { CheckedTextFile(testDisk, "nodir\\a.txt").Reset(); }, 3, "Invalid filename"},
      {"read a folder", [] { CheckedTextFile(testDisk, "dir").Reset(); }, 5, "File access denied"},
      {"create in missing folder", [] { CheckedTextFile(testDisk, "nodir\\a.txt").CreateNew(0644); }, 3, "Invalid filename"},
      {"read while not open", [] { CheckedTextFile f(testDisk, "x"); f.ReadLine(); }, 103, "I/O error 103"},
  };
  for (const Case& c : cases) {
    try {
      c.step();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), c.code) << c.what;
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(ReadBytes("locked.txt"), "keep");
}

TEST(CheckedTextFile, AnOpenFileMayOnlyBeReadByOthers) {
  TempFolder folder;
  WriteBytes("page.htm", "page");
  CheckedTextFile reader(testDisk, "page.htm");
  reader.Reset();
  // The other spelling reaches the same file, as names are looked up ignoring case.
  CheckedTextFile second(testDisk, "PAGE.HTM");
  EXPECT_EQ(CodeOf([&] { second.Reset(); }), 0);  // a second reader is fine
  second.Close();
  EXPECT_EQ(CodeOf([&] { OpenForWriting(testDisk, "page.htm"); }), kSharingViolation);
  // Disk calls return their code instead of raising it, so no CodeOf is needed.
  EXPECT_EQ(testDisk.Delete("page.htm"), kSharingViolation);
  WriteBytes("tmp.htm", "new");
  EXPECT_EQ(testDisk.Replace("tmp.htm", "page.htm"), kSharingViolation);
  EXPECT_EQ(ReadBytes("page.htm"), "page");
  reader.Close();
  EXPECT_EQ(testDisk.Delete("page.htm"), 0);

  CheckedTextFile writer(testDisk, "out.txt");
  writer.CreateNew(0644);
  // A writer shuts out even readers, unlike the open reader above, until it closes.
  EXPECT_EQ(CodeOf([&] { CheckedTextFile(testDisk, "out.txt").Reset(); }), kSharingViolation);
  writer.Close();
  EXPECT_EQ(CodeOf([&] { CheckedTextFile(testDisk, "out.txt").Reset(); }), 0);
}

TEST(CheckedTextFile, ReopeningClosesFirst) {
  TempFolder folder;
  CheckedTextFile file(testDisk, "a.txt");
  file.CreateNew(0644);
  file.WriteLn("written");
  file.Reset();  // closes (writing the buffer out), then reads
  EXPECT_EQ(file.ReadLine(), "written");
  file.Close();
}

TEST(CheckedTextFile, UncheckedOperationsLeaveTheirCode) {
  TempFolder folder;
  CheckedTextFile file(testDisk, "missing.txt");
  file.SetChecked(false);
  EXPECT_NO_THROW(file.Reset());
  EXPECT_EQ(file.TakeError(), kFileNotFound);
  // Taking the error also clears it, so a second call finds 0.
  EXPECT_EQ(file.TakeError(), 0);
  WriteBytes("missing.txt", "now here");
  // The same object can be opened again after a failed Reset.
  file.Reset();
  EXPECT_EQ(file.TakeError(), 0);
  EXPECT_EQ(file.ReadLine(), "now here");
  file.Close();
}

TEST(CheckedTextFile, AFullDiskRaisesDiskFull) {
  TempFolder folder;
  FaultyDisk disk;
  disk.FillAfter(0);
  CheckedTextFile file(disk, "out.txt");
  file.CreateNew(0644);
  // More than a buffer: it is written out while writing, and that fails.
  EXPECT_EQ(CodeOf([&] { file.Write(std::string(100000, 'x')); }), kDiskFull);
  // Write has already raised the failure; Close doesn't raise it a second time, and still closes
  // the file.
  EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
  EXPECT_FALSE(file.IsOpen());
  // A device is no file to write to, whatever it would do.
  EXPECT_EQ(CodeOf([] { OpenForWriting(testDisk, "/dev/full"); }), kAccessDenied);
}

TEST(CheckedTextFile, EveryStepGoesThroughItsDisk) {
  TempFolder folder;
  FaultyDisk disk;
  // The function is asked at each step and returns the code to fail with, or 0 to let the step
  // through.
  disk.FailWhen([](DiskStep step, const std::string& name) {
    return step == DiskStep::Write && name == "b.txt" ? kDiskFull : 0;
  });
  CheckedTextFile a(disk, "a.txt");
  a.CreateNew(0644);
  a.WriteLn("fine");
  a.Close();
  CheckedTextFile b(disk, "b.txt");
  b.CreateNew(0644);
  b.WriteLn("refused");  // buffered: the write to the disk comes with the close
  EXPECT_EQ(CodeOf([&] { b.Close(); }), kDiskFull);
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(ReadBytes("a.txt"), "fine\r\n");
  EXPECT_EQ(ReadBytes("b.txt"), "");
  std::vector<DiskStep> steps;
  for (const auto& step : disk.steps()) steps.push_back(step.step);
  // Text and CRLF reach the disk in a single Write, and the refused Write of b.txt is still
  // followed by its Close.
  EXPECT_EQ(steps, (std::vector<DiskStep>{DiskStep::CreateNew, DiskStep::Write, DiskStep::Close, DiskStep::CreateNew,
                                          DiskStep::Write, DiskStep::Close}));
}

TEST(CheckedTextFile, AFillingDiskKeepsWhatFitAndRaisesDiskFull) {
  TempFolder folder;
  FaultyDisk disk;
  disk.FillAfter(10);
  CheckedTextFile file(disk, "out.txt");
  file.CreateNew(0644);
  file.Write("0123456789abcdef");
  // The 16 characters wait in the buffer until Sync; 10 fit, and the other 6 are not written by
  // the later Close.
  EXPECT_EQ(CodeOf([&] { file.Sync(); }), kDiskFull);
  EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
  EXPECT_EQ(ReadBytes("out.txt"), "0123456789");
}

TEST(CheckedTextFile, CreateNewNeverTakesAnExistingName) {
  TempFolder folder;
  WriteBytes("s.txt", "the user's");
  // A name that differs only in case counts as taken.
  CheckedTextFile taken(testDisk, "S.TXT");
  EXPECT_EQ(CodeOf([&] { taken.CreateNew(0600); }), kAlreadyExists);
  EXPECT_EQ(ReadBytes("s.txt"), "the user's");
  CheckedTextFile fresh(testDisk, "work.txt");
  fresh.CreateNew(0600);
  fresh.WriteLn("new");
  fresh.Sync();
  EXPECT_EQ(ReadBytes("work.txt"), "new\r\n");
  fresh.Close();
  EXPECT_EQ(PermissionsOf("work.txt"), 0600u);
}

// Flush hands what is buffered to the system: readers see it while the file
// is still open for writing; a write that fails there is raised.
TEST(CheckedTextFile, FlushWritesOutTheBufferBeforeTheClose) {
  TempFolder folder;
  CheckedTextFile file(testDisk, "out.txt");
  file.CreateNew(0644);
  file.WriteLn("line");
  // The line is still only in the buffer, so the file exists but is empty.
  EXPECT_EQ(ReadBytes("out.txt"), "");
  file.Flush();
  EXPECT_EQ(ReadBytes("out.txt"), "line\r\n");
  file.Close();
  EXPECT_EQ(CodeOf([&] { file.Flush(); }), kFileNotOpen);
  FaultyDisk full;
  full.FillAfter(2);
  CheckedTextFile small(full, "small.txt");
  small.CreateNew(0644);
  small.Write("abc");
  // Two of the three bytes fit, and they stay in the file although the flush fails.
  EXPECT_EQ(CodeOf([&] { small.Flush(); }), kDiskFull);
  EXPECT_EQ(ReadBytes("small.txt"), "ab");
}

TEST(CheckedTextFile, AFileLeftOpenIsWrittenOutQuietlyWhenDropped) {
  TempFolder folder;
  {
    // Leaving the scope without Close makes the destructor write the buffer out.
    CheckedTextFile file(testDisk, "kept.txt");
    file.CreateNew(0644);
    file.WriteLn("kept");
  }
  EXPECT_EQ(ReadBytes("kept.txt"), "kept\r\n");
  EXPECT_EQ(testDisk.Delete("kept.txt"), 0);  // no longer counted as open
  FaultyDisk full;
  full.FillAfter(0);
  // The file is declared inside the macro so that its destructor runs there too: the buffered text
  // can't be written, and that failure must not escape as an exception.
  EXPECT_NO_THROW({
    CheckedTextFile file(full, "lost.txt");
    file.CreateNew(0644);
    file.WriteLn("lost");
  });
}
