// The run over the folder: the count, failures that end it, and that no page
// is ever lost whichever file step fails.
#include "title_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/text_file.h"
#include "fix_page_title.h"
#include "test_support.h"

namespace titlemend {
namespace {

using common::testing::FileExists;
using common::testing::IsFolder;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

const std::string kWork(kWorkFile);

// A page before the run and what a successful run makes of it.
struct Page {
  std::string before;
  std::string after;
};

// Three pages; in listing order a.htm, b.htm, c.htm.
const std::map<std::string, Page>& ThreePages() {
  static const std::map<std::string, Page> pages{
      {"a.htm", {"<head><title>Old</title></head>\r\n<body>a</body>\r\n", "<title>a</title>\r\n<body>a</body>\r\n"}},
      {"b.htm", {"<title>\nOld\n</title>\nb\n", "<title>b</title>\r\nOld\r\nb\r\n"}},
      {"c.htm", {"no title\r\n", "no title\r\n"}},
  };
  return pages;
}

void WritePages(const std::map<std::string, Page>& pages) {
  for (const auto& [name, page] : pages) WriteBytes(name, page.before);
}

// Every page is present and holds either its old text or its whole new text.
void ExpectNoPageLost(const std::map<std::string, Page>& pages, const std::string& context) {
  for (const auto& [name, page] : pages) {
    ASSERT_TRUE(FileExists(name)) << name << " is gone " << context;
    const std::string bytes = ReadBytes(name);
    EXPECT_TRUE(bytes == page.before || bytes == page.after) << name << " is damaged " << context;
  }
}

TEST(TitleRunTest, NoPageGivesZeroAndChangesNothing) {
  TempFolder folder;
  WriteBytes("page.html", "<title>x</title>\n");
  WriteBytes("notes.txt", "<title>x</title>\n");
  MakeFolder("sub");
  WriteBytes("sub/inner.htm", "<title>x</title>\n");

  EXPECT_EQ(FixAllPages(), 0);
  EXPECT_EQ(ReadBytes("page.html"), "<title>x</title>\n");
  EXPECT_EQ(ReadBytes("notes.txt"), "<title>x</title>\n");
  EXPECT_EQ(ReadBytes("sub/inner.htm"), "<title>x</title>\n");
  EXPECT_FALSE(FileExists(kWork));
}

TEST(TitleRunTest, CountsEveryMatchingEntryHiddenAndCapitalsIncluded) {
  TempFolder folder;
  WritePages(ThreePages());
  WriteBytes(".hidden.htm", "x\n");
  WriteBytes("UPPER.HTM", "<title>x</title>\n");
  WriteBytes("other.html", "<title>x</title>\n");

  std::vector<std::string> seen;
  EXPECT_EQ(FixAllPages([&](const std::string& entry) { seen.push_back(entry); }), 5);
  EXPECT_EQ(seen, (std::vector<std::string>{".hidden.htm", "a.htm", "b.htm", "c.htm", "UPPER.HTM"}));

  EXPECT_EQ(FixAllPages(), 5);
  for (const auto& [name, page] : ThreePages()) {
    EXPECT_EQ(ReadBytes(name), page.after) << name;
  }
  EXPECT_EQ(ReadBytes(".hidden.htm"), "x\r\n");
  EXPECT_EQ(ReadBytes("UPPER.HTM"), "<title>UPPER</title>\r\n");
  EXPECT_EQ(ReadBytes("other.html"), "<title>x</title>\n");
  EXPECT_FALSE(FileExists(kWork));
}

TEST(TitleRunTest, CountWrapsPast65535) {
  TempFolder folder;
  constexpr int kEntries = 65'537;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = std::to_string(i) + ".htm";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  int steps = 0;
  EXPECT_EQ(FixAllPages([&](const std::string&) { ++steps; }), 1);
  EXPECT_EQ(steps, kEntries);
}

// A failure ends the run with its message; pages before it stay rewritten,
// the page at hand and those after it keep their old text.
struct FailureCase {
  const char* what;
  std::function<void()> arrange;  // after the pages are written
  std::string message;
  std::map<std::string, Page> pages;  // and what each holds afterwards
  std::vector<std::string> rewritten;
  std::function<void()> check;        // further checks, may be empty
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class TitleRunFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A page held open by another part of the program while the run goes on.
std::unique_ptr<common::CheckedTextFile> gHeld;

TEST_P(TitleRunFailureTest, EndsTheRunAndKeepsEveryPage) {
  const FailureCase& c = GetParam();
  TempFolder folder;
  WritePages(c.pages);
  c.arrange();

  try {
    FixAllPages();
    ADD_FAILURE() << "the run did not fail";
  } catch (const common::IoError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
  gHeld.reset();

  for (const auto& [name, page] : c.pages) {
    const bool rewritten = std::find(c.rewritten.begin(), c.rewritten.end(), name) != c.rewritten.end();
    EXPECT_EQ(ReadBytes(name), rewritten ? page.after : page.before) << name;
  }
  if (c.check) c.check();
}

const Page kPageA{"<title>Old</title>\n", "<title>a</title>\r\n"};
const Page kPageB{"<title>Old</title>\r\nb\r\n", "<title>b</title>\r\nb\r\n"};
const Page kPageC{"c\n", "c\r\n"};

INSTANTIATE_TEST_SUITE_P(
    Failures, TitleRunFailureTest,
    ::testing::Values(
        FailureCase{"a read-only page",
                    [] { SetReadOnly("b.htm", true); },
                    "File access denied",
                    {{"a.htm", kPageA}, {"b.htm", kPageB}, {"c.htm", kPageC}},
                    {"a.htm"},
                    // The work file holds the whole new text of the page it could not replace.
                    [] { EXPECT_EQ(ReadBytes(kWork), kPageB.after); }},
        FailureCase{"a folder named like a page",
                    [] { MakeFolder("b.htm"); },
                    "File access denied",
                    {{"a.htm", kPageA}, {"c.htm", kPageC}},
                    {"a.htm"},
                    [] { EXPECT_TRUE(IsFolder("b.htm")); }},
        FailureCase{"a work file left by an earlier run, first in the listing",
                    [] { WriteBytes(kWork, "left over\r\n"); },
                    "I/O error 32",
                    {{"x.htm", kPageA}, {"y.htm", kPageB}},
                    {},
                    [] { EXPECT_EQ(ReadBytes(kWork), "left over\r\n"); }},
        FailureCase{"a work file left by an earlier run, after a page in the listing",
                    // The first page's rewrite uses up the old work file, so
                    // its own entry no longer names a file.
                    [] { WriteBytes(kWork, "left over\r\n"); },
                    "File not found",
                    {{"a.htm", kPageA}, {"x.htm", kPageB}},
                    {"a.htm"},
                    [] { EXPECT_FALSE(FileExists(kWork)); }},
        FailureCase{"a read-only work file",
                    [] {
                      WriteBytes(kWork, "left over\r\n");
                      SetReadOnly(kWork, true);
                    },
                    "File access denied",
                    {{"a.htm", kPageA}, {"b.htm", kPageB}},
                    {},
                    [] { EXPECT_EQ(ReadBytes(kWork), "left over\r\n"); }},
        FailureCase{"a page held open for reading",
                    [] {
                      gHeld = std::make_unique<common::CheckedTextFile>("b.htm");
                      gHeld->Reset();
                    },
                    "I/O error 32",
                    {{"a.htm", kPageA}, {"b.htm", kPageB}, {"c.htm", kPageC}},
                    {"a.htm"},
                    {}},
        FailureCase{"a page held open for writing",
                    [] {
                      // Opening for writing empties it: its old text is now empty.
                      gHeld = std::make_unique<common::CheckedTextFile>("b.htm");
                      gHeld->Rewrite();
                    },
                    "I/O error 32",
                    {{"a.htm", kPageA}, {"b.htm", {"", ""}}, {"c.htm", kPageC}},
                    {"a.htm"},
                    [] { EXPECT_FALSE(FileExists(kWork)); }}));

// Every file step of a run fails in turn; whichever it is, the run ends with
// that failure and every page is either untouched or completely rewritten.
TEST(TitleRunFaultTest, NoPageIsLostWhicheverStepFails) {
  struct Step {
    common::FileStep step;
    std::string name;
  };
  std::vector<Step> steps;
  {
    TempFolder folder;
    WritePages(ThreePages());
    common::SetFaultHook([&](common::FileStep step, const std::string& name) {
      steps.push_back({step, name});
      return 0;
    });
    EXPECT_EQ(FixAllPages(), 3);
    common::SetFaultHook({});
  }
  // Per page at least: open both, an end test, close both, replace.
  ASSERT_GE(steps.size(), 3u * 6u);

  constexpr int kCode = 101;  // disk full
  for (std::size_t failing = 0; failing < steps.size(); ++failing) {
    const std::string context = "when step " + std::to_string(failing + 1) + " (" +
                                std::to_string(static_cast<int>(steps[failing].step)) + " on " +
                                steps[failing].name + ") fails";
    TempFolder folder;
    WritePages(ThreePages());
    std::size_t call = 0;
    common::SetFaultHook([&](common::FileStep, const std::string&) { return call++ == failing ? kCode : 0; });
    try {
      FixAllPages();
      ADD_FAILURE() << "the run did not fail " << context;
    } catch (const common::IoError& error) {
      EXPECT_EQ(error.code(), kCode) << context;
    }
    common::SetFaultHook({});
    ExpectNoPageLost(ThreePages(), context);

    // Without the fault (and without the work file it left) the run finishes.
    if (FileExists(kWork)) {
      ASSERT_EQ(::unlink(kWork.c_str()), 0);
    }
    EXPECT_EQ(FixAllPages(), 3) << context;
    for (const auto& [name, page] : ThreePages()) {
      EXPECT_EQ(ReadBytes(name), page.after) << name << " " << context;
    }
  }
}

}  // namespace
}  // namespace titlemend
