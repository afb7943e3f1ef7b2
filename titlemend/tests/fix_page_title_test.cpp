// How one page is rewritten: title lines, dropped closing tags, line ends.
#include "fix_page_title.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "title_run.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace titlemend {
namespace {

using common::testing::FileExists;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

struct PageCase {
  const char* what;
  std::string name;
  std::string before;
  std::string after;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.what; }

class FixPageTitleTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(FixPageTitleTest, RewritesThePageAndASecondRunKeepsIt) {
  const PageCase& c = GetParam();
  TempFolder folder;
  WriteBytes(c.name, c.before);

  EXPECT_EQ(FixAllPages(testDisk), 1);
  EXPECT_EQ(ReadBytes(c.name), c.after);
  EXPECT_EQ(common::testing::FolderNames(), std::vector<std::string>{c.name});  // no work file stays

  EXPECT_EQ(FixAllPages(testDisk), 1);
  EXPECT_EQ(ReadBytes(c.name), c.after);
}

const std::string kCtrlZ(1, '\x1a');

INSTANTIATE_TEST_SUITE_P(
    Pages, FixPageTitleTest,
    ::testing::Values(
        PageCase{"a page on one line keeps all but its old title", "one.htm",
                 "<html><head><title>X</title></head><body>b</body></html>",
                 "<html><head><title>one</title></head><body>b</body></html>\r\n"},
        PageCase{"a title alone on its line, blanks around it", "a.htm", "  <title>Old</title>  \r\n",
                 "<title>a</title>\r\n"},
        PageCase{"tabs and blanks around the title go too", "tab.htm", "\t \t<title>Old</title>\t\r\n",
                 "<title>tab</title>\r\n"},
        PageCase{"text before the opening tag stays, with its indent", "news.htm",
                 "<html>\r\n  <head><title>Old news</title>\r\n<body>x</body>\r\n",
                 "<html>\r\n  <head><title>news</title>\r\n<body>x</body>\r\n"},
        PageCase{"text after the first closing tag stays, with its blanks", "after.htm",
                 "<title>Old</title> </head></title>x\r\n", "<title>after</title> </head></title>x\r\n"},
        PageCase{"title on three lines: the text stays, the closing line keeps what follows it", "page.htm",
                 "<head>\r\n<title>\r\nOld title\r\n  </title></head>\r\n<body>\r\n",
                 "<head>\r\n<title>page</title>\r\nOld title\r\n</head>\r\n<body>\r\n"},
        PageCase{"a closing line of blanks only is dropped", "drop.htm", "<title>Old\r\nmore</title> \t\r\nb\r\n",
                 "<title>drop</title>\r\nb\r\n"},
        PageCase{"a closing line keeps what follows its last closing tag", "last.htm",
                 "<title>Old\r\nx</title>y</TITLE></head>\r\n", "<title>last</title>\r\n</head>\r\n"},
        PageCase{"two title lines give the title line twice", "twice.htm",
                 "<title>A</title>\r\nmiddle\r\n<p><title>B\r\n",
                 "<title>twice</title>\r\nmiddle\r\n<p><title>twice</title>\r\n"},
        PageCase{"no title: lines copied, the last one gains its line end", "plain.htm",
                 "<html>\r\n\r\n<body>text</body>\r\n</html>", "<html>\r\n\r\n<body>text</body>\r\n</html>\r\n"},
        PageCase{"tags in capitals or mixed case are found; the title line is in lower case", "caps.htm",
                 "<HEAD><TITLE>Old</TITLE></HEAD>\r\n<Title>Old</tItLe>\r\n</TITLE>\r\n",
                 "<HEAD><title>caps</title></HEAD>\r\n<title>caps</title>\r\n"},
        PageCase{"what only looks like a tag is copied", "near.htm",
                 "< title>x</ title>\r\n<titles>y\r\n<title\r\n</title\r\n",
                 "< title>x</ title>\r\n<titles>y\r\n<title\r\n</title\r\n"},
        PageCase{"several dots: the base name ends at the first", "news.2008.old.htm", "<title>x</title>\r\n",
                 "<title>news</title>\r\n"},
        PageCase{"a leading dot gives an empty base name", ".hidden.htm", "<title>x</title>\r\nbody\r\n",
                 "<title></title>\r\nbody\r\n"},
        PageCase{"a page in capitals keeps its name's case", "PAGE.HTM", "<title>x</title>\r\n",
                 "<title>PAGE</title>\r\n"},
        PageCase{"a name holding a tag", "<title>.htm", "<title>x</title>\r\n",
                 "<title><title></title>\r\n"},
        PageCase{"an empty page stays empty", "empty.htm", "", ""},
        PageCase{"lines ending in CR alone", "cr.htm", "a\r<title>x</title>\r\rb",
                 "a\r\n<title>cr</title>\r\n\r\nb\r\n"},
        PageCase{"lines ending in LF alone", "lf.htm", "<html>\n<title>x</title>\n\n</head>\nb\n",
                 "<html>\r\n<title>lf</title>\r\n\r\n</head>\r\nb\r\n"},
        PageCase{"mixed line ends", "mixed.htm", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
        PageCase{"a Ctrl-Z is an ordinary byte", "ctrlz.htm", "a" + kCtrlZ + "b\r\n<title>x</title>\r\n" + kCtrlZ + "\r\nc",
                 "a" + kCtrlZ + "b\r\n<title>ctrlz</title>\r\n" + kCtrlZ + "\r\nc\r\n"},
        PageCase{"8-bit bytes pass unchanged", "bytes.htm", "\xe0\xff\x01 <b>\r\n\xe2<title>\xe2</title>\xe3\r\n",
                 "\xe0\xff\x01 <b>\r\n\xe2<title>bytes</title>\xe3\r\n"}));

// The rule on its own, without files: where the kept text goes.
TEST(FixedPageTextTest, KeepsTheTextAroundTheOldTitleOnTheTitleLine) {
  EXPECT_EQ(FixedPageText("</title></head>", "x"), "</head>\r\n");
  EXPECT_EQ(FixedPageText("<head><title>X</title>", "x"), "<head><title>x</title>\r\n");
  EXPECT_EQ(FixedPageText("<title>X</title></head>", "x"), "<title>x</title></head>\r\n");
  // No closing tag after the opening one: the rest of the line is old title.
  EXPECT_EQ(FixedPageText("a<title>Old</p>\r\nb", "x"), "a<title>x</title>\r\nb\r\n");
  // A closing tag before the opening one is text before it.
  EXPECT_EQ(FixedPageText("</title><title>Old</title>", "x"), "</title><title>x</title>\r\n");
}

TEST(BaseNameTest, IsTheNameUpToItsFirstDot) {
  EXPECT_EQ(BaseName("index.htm"), "index");
  EXPECT_EQ(BaseName("a.b.c.htm"), "a");
  EXPECT_EQ(BaseName(".htm"), "");
  EXPECT_EQ(BaseName("nodot"), "");
}

}  // namespace
}  // namespace titlemend
