// How one page is rewritten: title lines, dropped closing tags, line ends.
#include "fix_page_title.h"

#include <gtest/gtest.h>

#include <string>

#include "faulty_disk.h"
#include "test_support.h"
#include "title_run.h"
#include "common/io_error.h"
#include "common/real_disk.h"

namespace {

// Checks the rewriting of pages at three levels: FixAllPages on files in a temporary folder,
// TitleFixer fed a page in pieces, and FixedPageText on a string. The table in Pages() drives the
// first two, so one case proves both the file result and that the cuts between pieces don't
// matter. The tests after it cover what small pages can't: the limit on held-back text, pages of
// several hundred thousand bytes, and a copy that fails. Tests on files use this shared real disk,
// except the failing copy, which brings its own faulty one.
common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace titlemend {
namespace {

using common::testing::FileExists;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// One page and its expected result. The name matters as much as the text, since its part before
// the first dot becomes the title. The texts are whole files, line ends included: each after text
// ends in CR LF, except that of the empty page. It must also be its own fixed text, because the
// fixer is run on it again.
struct PageCase {
  const char* what;
  std::string name;
  std::string before;
  std::string after;
};

// GoogleTest finds this by the type's namespace and prints the description of a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.what; }

// Holds no state: it ties the table to the two TEST_P bodies below, and the one that needs files
// opens its own folder.
class FixPageTitleTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(FixPageTitleTest, RewritesThePageAndASecondRunKeepsIt) {
  const PageCase& c = GetParam();
  TempFolder folder;
  WriteBytes(c.name, c.before);

  // The result counts the pages gone through, not the pages changed: near.htm comes out as it went
  // in and still gives 1. The match on the extension ignores case, as PAGE.HTM shows, and takes
  // names with a leading dot.
  EXPECT_EQ(FixAllPages(testDisk), 1);
  EXPECT_EQ(ReadBytes(c.name), c.after);
  EXPECT_EQ(common::testing::FolderNames(), std::vector<std::string>{c.name});  // no work file stays

  // The second run meets a page that already has its new title. It must find that title and put
  // the same one in its place, without dropping or adding a line, and the page still counts.
  EXPECT_EQ(FixAllPages(testDisk), 1);
  EXPECT_EQ(ReadBytes(c.name), c.after);
}

// Kept as a string of its own because a hex escape takes in every hex digit after it: written in
// one literal, "\x1ab" would not be the byte 0x1a followed by the letter b.
const std::string kCtrlZ(1, '\x1a');

// The head of a page whose title the fixer must find, with one line of body.
std::string Head(const std::string& title) { return "<html>\r\n<head>\r\n" + title + "\r\n</head>\r\n<body>b</body>\r\n"; }

// Built at the first call and kept for the whole run, so the reference handed out stays valid. A
// new case needs a name ending in .htm, in either case, or FixAllPages would not count it.
const std::vector<PageCase>& Pages() {
  // Two cases worth tracing. In later.htm the title opened before B has no end on its line, but
  // the next line holds one after C; all from the first opening tag to there is one title, and D
  // is a second, which gives two title lines side by side. In quote.htm the quote never closes, so
  // the opening tag is left open: its first line becomes the title line, and reading goes on at
  // the next line, where the title is found and replaced in turn.
  static const std::vector<PageCase> pages{
        // A title as the pages of generators write it.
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
        PageCase{"text after the closing tag stays, with its blanks and a later closing tag", "after.htm",
                 "<title>Old</title> </head></title>x\r\n", "<title>after</title> </head></title>x\r\n"},
        PageCase{"a title on three lines alone becomes the title line", "three.htm",
                 "<head>\r\n<title>\r\nOld title\r\n</title>\r\n</head>\r\n",
                 "<head>\r\n<title>three</title>\r\n</head>\r\n"},
        PageCase{"a title on three lines, something after it: the lines join around the title line", "page.htm",
                 "<head>\r\n<title>\r\nOld title\r\n  </title></head>\r\n<body>\r\n",
                 "<head>\r\n<title>page</title></head>\r\n<body>\r\n"},
        PageCase{"GCC's news: a title whose text runs over two lines", "NEWS.htm",
                 "<head>\n<meta charset=\"utf-8\">\n<title>GCC 12 Release Series &mdash;\n"
                 "Changes, New Features, and Fixes\n- GNU Project</title>\n</head>\n",
                 "<head>\r\n<meta charset=\"utf-8\">\r\n<title>NEWS</title>\r\n</head>\r\n"},
        PageCase{"DocBook's tags across line ends", "users.htm",
                 "<HTML\n><HEAD\n><TITLE\n>Users and Groups in the Debian System</TITLE\n><META\n"
                 "NAME=\"GENERATOR\"\nCONTENT=\"Modular DocBook HTML Stylesheet Version 1.79\"></HEAD\n><BODY\n>",
                 "<HTML\r\n><HEAD\r\n><title>users</title><META\r\n"
                 "NAME=\"GENERATOR\"\r\nCONTENT=\"Modular DocBook HTML Stylesheet Version 1.79\"></HEAD\r\n><BODY\r\n>\r\n"},
        PageCase{"an opening tag with attributes", "attr.htm",
                 "<html><head><title lang=\"en\" id=\"t\">Attr title</title></head>\r\n",
                 "<html><head><title>attr</title></head>\r\n"},
        PageCase{"an opening tag ended by a slash, a tab or a line end", "ends.htm",
                 "<title/>A</title>\r\n<p><title\tid=x>B</title>\r\n<p><title\r\n>C</title>\r\n",
                 "<title>ends</title>\r\n<p><title>ends</title>\r\n<p><title>ends</title>\r\n"},
        PageCase{"a closing tag with blanks and a line end before its >", "close.htm",
                 "<p><title>A</title >\r\n<p><title>B</title\r\n>x\r\n",
                 "<p><title>close</title>\r\n<p><title>close</title>x\r\n"},
        PageCase{"a closing tag with more in it closes nothing: the title is open", "more.htm",
                 "<title>Old</title foo>\r\n<p>kept</p>\r\n", "<title>more</title>\r\n<p>kept</p>\r\n"},
        PageCase{"an element whose name begins with title is no title", "near.htm",
                 "< title>x</ title>\r\n<titles>y</titles>\r\n<titlex>\r\n",
                 "< title>x</ title>\r\n<titles>y</titles>\r\n<titlex>\r\n"},
        // What is no page title.
        PageCase{"a textarea that shows a closing tag", "area.htm",
                 Head("<title>Old</title>") + "<textarea></title>oops</textarea>\r\n<TEXTAREA>\r\n<title>t</title>\r\n</TEXTAREA>\r\n",
                 Head("<title>area</title>") + "<textarea></title>oops</textarea>\r\n<TEXTAREA>\r\n<title>t</title>\r\n</TEXTAREA>\r\n"},
        PageCase{"titles in a script's strings and in a style", "script.htm",
                 "<script>var t = \"<title>x</title>\";\r\n</title>\r\n</script >\r\n<style>/* <title> */</style>\r\n<title>Old</title>\r\n",
                 "<script>var t = \"<title>x</title>\";\r\n</title>\r\n</script >\r\n<style>/* <title> */</style>\r\n<title>script</title>\r\n"},
        PageCase{"titles in comments", "comment.htm",
                 "<!-- <title>old</title> -->\r\n<!--\r\n<title>old</title>\r\n-- -->\r\n<title>Old</title>\r\n",
                 "<!-- <title>old</title> -->\r\n<!--\r\n<title>old</title>\r\n-- -->\r\n<title>comment</title>\r\n"},
        PageCase{"comments that end at once, or with --!>", "short.htm",
                 "<!--><title>A</title>\r\n<!---><title>B</title>\r\n<!-- x --!><title>C</title>\r\n",
                 "<!--><title>short</title>\r\n<!---><title>short</title>\r\n<!-- x --!><title>short</title>\r\n"},
        PageCase{"inline SVG icons and MathML keep their titles", "icons.htm",
                 Head("<title>Old</title>") +
                     "<button><svg viewBox=\"0 0 8 8\"><title>Close</title><svg><title>In</title></svg>\r\n"
                     "<title>Still in</title><path d=\"M0 0\"/></svg></button>\r\n<svg/><math><title>m</title></math>\r\n",
                 Head("<title>icons</title>") +
                     "<button><svg viewBox=\"0 0 8 8\"><title>Close</title><svg><title>In</title></svg>\r\n"
                     "<title>Still in</title><path d=\"M0 0\"/></svg></button>\r\n<svg/><math><title>m</title></math>\r\n"},
        PageCase{"a title in an attribute's value, in a doctype and in an SVG's CDATA", "value.htm",
                 "<!DOCTYPE x \"<title>\"><meta content=\"<title>x</title>\"><a title='<title>'>\r\n"
                 "<svg><![CDATA[<title>]]></svg><title>Old</title>\r\n",
                 "<!DOCTYPE x \"<title>\"><meta content=\"<title>x</title>\"><a title='<title>'>\r\n"
                 "<svg><![CDATA[<title>]]></svg><title>value</title>\r\n"},
        PageCase{"a minified page: one line, a script, an SVG and the title after them", "min.htm",
                 "<!doctype html><html><head><script>if(a<b)document.write('<title>x</title>')</script>"
                 "<style>p{}</style><title data-x=\">\">Old</title></head><body><svg><title>i</title></svg></body></html>",
                 "<!doctype html><html><head><script>if(a<b)document.write('<title>x</title>')</script>"
                 "<style>p{}</style><title>min</title></head><body><svg><title>i</title></svg></body></html>\r\n"},
        // Closing tags with no title open, and titles left open.
        PageCase{"a line of blanks and a lone closing tag is dropped", "drop.htm",
                 "<title>Old</title>\r\n  </title> \t\r\nb\r\n</TITLE\r\n>\r\nc\r\n", "<title>drop</title>\r\nb\r\nc\r\n"},
        PageCase{"a lone closing tag with more on its line stays", "stray.htm",
                 "</title></head>\r\n<p></title>\r\n</title>x\r\n", "</title></head>\r\n<p></title>\r\n</title>x\r\n"},
        PageCase{"a title alone over several lines goes with its blanks", "lines.htm",
                 "<title>Old\r\nmore</title> \t\r\nb\r\n", "<title>lines</title>\r\nb\r\n"},
        PageCase{"a closing tag ends the title, later ones stay", "last.htm",
                 "<title>Old\r\nx</title>y</TITLE></head>\r\n", "<title>last</title>y</TITLE></head>\r\n"},
        PageCase{"a title left open loses the rest of its first line only", "open.htm",
                 "a<title>Old</p>\r\n<p>kept</p>\r\n", "a<title>open</title>\r\n<p>kept</p>\r\n"},
        PageCase{"an opening tag left open: its first line becomes the title line", "tag.htm",
                 "<title\r\n</title\r\n", "<title>tag</title>\r\n</title\r\n"},
        PageCase{"an opening tag left open in a quoted value: a title in that value goes too", "quote.htm",
                 "<title a='x\r\n<title>Old</title>\r\n", "<title>quote</title>\r\n<title>quote</title>\r\n"},
        PageCase{"a title open to the end whose opening tag held a title in a value over lines", "value2.htm",
                 "<title a=\"x\r\n<title>In</title>\r\n\">\r\nnext\r\n",
                 "<title>value2</title>\r\n<title>value2</title>\r\n\">\r\nnext\r\n"},
        PageCase{"two titles both become the title line", "twice.htm",
                 "<title>A</title>\r\nmiddle\r\n<title>C</title><title>D</title>\r\n<p><title>B\r\nend\r\n",
                 "<title>twice</title>\r\nmiddle\r\n<title>twice</title><title>twice</title>\r\n<p><title>twice</title>\r\nend\r\n"},
        PageCase{"an open title's later lines hold its end: it is a title over those lines", "later.htm",
                 "<p><title>B\r\n<title>C</title><title>D</title>\r\n",
                 "<p><title>later</title><title>later</title>\r\n"},
        PageCase{"no title: lines copied, the last one gains its line end", "plain.htm",
                 "<html>\r\n\r\n<body>text</body>\r\n</html>", "<html>\r\n\r\n<body>text</body>\r\n</html>\r\n"},
        PageCase{"tags in capitals or mixed case are found; the title line is in lower case", "caps.htm",
                 "<HEAD><TITLE>Old</TITLE></HEAD>\r\n<Title>Old</tItLe>\r\n</TITLE>\r\n",
                 "<HEAD><title>caps</title></HEAD>\r\n<title>caps</title>\r\n"},
        // Names.
        PageCase{"several dots: the base name ends at the first", "news.2008.old.htm", "<title>x</title>\r\n",
                 "<title>news</title>\r\n"},
        PageCase{"a leading dot gives an empty base name", ".hidden.htm", "<title>x</title>\r\nbody\r\n",
                 "<title></title>\r\nbody\r\n"},
        PageCase{"a page in capitals keeps its name's case", "PAGE.HTM", "<title>x</title>\r\n",
                 "<title>PAGE</title>\r\n"},
        PageCase{"a name holding a tag", "<title>.htm", "<title>x</title>\r\n",
                 "<title><title></title>\r\n"},
        // Bytes and line ends.
        PageCase{"an empty page stays empty", "empty.htm", "", ""},
        PageCase{"lines ending in CR alone", "cr.htm", "a\r<title>x</title>\r\rb",
                 "a\r\n<title>cr</title>\r\n\r\nb\r\n"},
        PageCase{"lines ending in LF alone", "lf.htm", "<html>\n<title>x</title>\n\n</head>\nb\n",
                 "<html>\r\n<title>lf</title>\r\n\r\n</head>\r\nb\r\n"},
        PageCase{"mixed line ends", "mixed.htm", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
        PageCase{"a Ctrl-Z is an ordinary byte", "ctrlz.htm", "a" + kCtrlZ + "b\r\n<title>x</title>\r\n" + kCtrlZ + "\r\nc",
                 "a" + kCtrlZ + "b\r\n<title>ctrlz</title>\r\n" + kCtrlZ + "\r\nc\r\n"},
        PageCase{"8-bit bytes pass unchanged", "bytes.htm", "\xe0\xff\x01 <b>\r\n\xe2<title>\xe2</title>\xe3\r\n",
                 "\xe0\xff\x01 <b>\r\n\xe2<title>bytes</title>\xe3\r\n"}};
  return pages;
}

// Gives each case to both tests of the fixture, also to the one defined below, since GoogleTest
// pairs cases and tests when the program starts.
INSTANTIATE_TEST_SUITE_P(Pages, FixPageTitleTest, ::testing::ValuesIn(Pages()));

// Each page fed in pieces of one byte and up gives the same text, and the
// fixer tells a change exactly when there is one.
TEST_P(FixPageTitleTest, FedInPiecesGivesTheSameText) {
  const PageCase& c = GetParam();
  // The sizes run from one byte to more than the whole page. Pieces of one byte cut every tag,
  // comment mark and CR LF pair in two, so the fixer has to carry its state from one Feed to the
  // next; a CR at the end of a piece, for instance, must not count as a line end of its own when
  // LF comes next. The largest sizes pass the page in one call.
  for (std::size_t piece = 1; piece <= c.before.size() + 1; ++piece) {
    TitleFixer fixer(BaseName(c.name));
    std::string out;
    // For the empty page this loop does not run at all: Finish alone must then give no text and
    // report no change.
    for (std::size_t at = 0; at < c.before.size(); at += piece) {
      // Feed adds to what out holds, so the text of all pieces gathers in one string; substr
      // shortens the last piece to what is left.
      fixer.Feed(std::string_view(c.before).substr(at, piece), out);
    }
    // Feed can't know which piece is the last, so what is still open is settled here: a title
    // without its end, held-back text, and the line end that a last line lacks.
    fixer.Finish(out);
    EXPECT_EQ(out, c.after) << "in pieces of " << piece;
    // Asked after Finish, because the missing last line end may be the sole change, as in
    // plain.htm.
    EXPECT_EQ(fixer.changed(), c.after != c.before) << "in pieces of " << piece;
  }
}

// The rule on its own, without files: where the kept text goes.
TEST(FixedPageTextTest, KeepsTheTextAroundTheOldTitleOnTheTitleLine) {
  // A closing tag with no open title is dropped when it stands alone on its line; here </head>
  // follows it, so the line is kept and gains its CR LF.
  EXPECT_EQ(FixedPageText("</title></head>", "x"), "</title></head>\r\n");
  EXPECT_EQ(FixedPageText("<head><title>X</title>", "x"), "<head><title>x</title>\r\n");
  EXPECT_EQ(FixedPageText("<title>X</title></head>", "x"), "<title>x</title></head>\r\n");
  // No closing tag after the opening one: the rest of the line is old title.
  EXPECT_EQ(FixedPageText("a<title>Old</p>\r\nb", "x"), "a<title>x</title>\r\nb\r\n");
  // A closing tag before the opening one is text before it.
  EXPECT_EQ(FixedPageText("</title><title>Old</title>", "x"), "</title><title>x</title>\r\n");
}

// A title whose end comes later than the fixer holds back is taken as left
// open; the page then keeps all of it but its first line, and that is its
// own fixed text.
TEST(TitleFixerTest, ATitleLongerThanWhatIsHeldBackIsTakenAsOpen) {
  // Ten bytes over the limit, so the closing tag can't be reached while the title is held back.
  const std::string longText(TitleFixer::kHeldLimit + 10, 'x');
  const std::string page = "<title>Old\r\n" + longText + "</title>\r\nb\r\n";
  const std::string fixed = FixedPageText(page, "p");
  // The first line loses "Old" and becomes the title line. The long line stays with its closing
  // tag, which has text before it and so is not a lone one to drop.
  EXPECT_EQ(fixed, "<title>p</title>\r\n" + longText + "</title>\r\nb\r\n");
  // Fixing the result again must change nothing: the title now ends on its first line, and the
  // later closing tag is plain text to the fixer.
  EXPECT_EQ(FixedPageText(fixed, "p"), fixed);
  // Just within it, the title is whole and goes.
  const std::string within(TitleFixer::kHeldLimit - 100, 'x');
  // The 100 bytes spared leave room for the rest of the title: the opening tag, "Old" and CR LF
  // take 12 bytes and the closing tag 8, so the whole title is 80 bytes below the limit.
  EXPECT_EQ(FixedPageText("<title>Old\r\n" + within + "</title>\r\nb\r\n", "p"), "<title>p</title>\r\nb\r\n");
}

// Blanks longer than what the fixer holds back stay with the title or the
// closing tag they stand beside.
TEST(TitleFixerTest, BlanksLongerThanWhatIsHeldBackStay) {
  // Blanks around a title that is alone on its line normally go with it, which means holding them
  // back until the rest of the line is known. Past the limit they have to be let out.
  const std::string blanks(TitleFixer::kHeldLimit + 10, ' ');
  EXPECT_EQ(FixedPageText(blanks + "<title>Old</title>\r\n", "p"), blanks + "<title>p</title>\r\n");
  EXPECT_EQ(FixedPageText("<title>Old</title>" + blanks + "\r\n", "p"), "<title>p</title>" + blanks + "\r\n");
  // With fewer blanks this whole line would be dropped, as in drop.htm; here the blanks are
  // already out, so the closing tag stays with them.
  EXPECT_EQ(FixedPageText(blanks + "</title>\r\n", "p"), blanks + "</title>\r\n");
}

// Pages of many read blocks: the new text is made as the page is read, and
// the part before the first change is copied from the page itself.
TEST(BigPageTest, IsFixedWhereverItsFirstChangeLies) {
  std::string body;
  // The number in each line makes the lines differ, so a block that is lost, doubled or out of
  // place shows in the comparison. The body has no title and ends its lines in CR LF, so by itself
  // it is left as it is.
  for (int i = 0; body.size() < 300'000; ++i) body += "<p>line " + std::to_string(i) + "</p>\r\n";
  struct Big {
    std::string before, after;
  };
  // The first change lies in turn at the very start, after the whole body, far inside the page, at
  // the missing last line end, at a lone LF between two bodies, and nowhere. In the third page the
  // title opens at byte 327,002 and its line of 10,000 letters begins at byte 327,014, so the
  // fixer must hold back that line until the closing tag comes.
  const Big pages[] = {
      {"<title>Old</title>\r\n" + body, "<title>big</title>\r\n" + body},
      {body + "<title>Old</title>\r\n", body + "<title>big</title>\r\n"},
      // A title over two read blocks, its later lines held back across them.
      {std::string(327'000, 'x') + "\r\n<title>Old\r\n" + std::string(10'000, 'y') + "</title>\r\n" + body,
       std::string(327'000, 'x') + "\r\n<title>big</title>\r\n" + body},
      {body + "last line", body + "last line\r\n"},
      {body + "\n" + body, body + "\r\n" + body},
      {"<title>big</title>\r\n" + body, "<title>big</title>\r\n" + body},
  };
  for (const Big& page : pages) {
    TempFolder folder;
    WriteBytes("big.htm", page.before);
    EXPECT_EQ(FixAllPages(testDisk), 1);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not hundreds of
    // thousands of bytes of text.
    EXPECT_TRUE(ReadBytes("big.htm") == page.after) << page.before.size() << " bytes, after: " << page.after.size();
    EXPECT_EQ(common::testing::FolderNames(), std::vector<std::string>{"big.htm"});
  }
}

// When the copy of the unchanged part fails, the page keeps its old text and
// no work file stays.
TEST(BigPageTest, AFailingCopyKeepsThePage) {
  std::string body;
  while (body.size() < 300'000) body += "<p>a line of the page</p>\r\n";
  // The title comes last, so more than 300,000 unchanged bytes stand before the first change, and
  // these are what gets copied from the page.
  const std::string page = body + "<title>Old</title>\r\n";
  TempFolder folder;
  WriteBytes("big.htm", page);
  common::testing::FaultyDisk disk;
  // The function is asked at each step and answers with the error to raise, or 0 to let the step
  // go on. Only ReadAt fails, so the page can still be opened and read up to its title.
  disk.FailWhen([](common::DiskStep step, const std::string&) {
    return step == common::DiskStep::ReadAt ? common::kDiskFull : 0;
  });
  // FixAllPages raises the error to its caller and returns no count. That it is this very code
  // shows that the run did reach the copy, since no other step was made to fail.
  EXPECT_EQ(common::testing::CodeOf([&] { FixAllPages(disk); }), common::kDiskFull);
  // The old text must be whole: the new one may take the page's place only once it is complete.
  EXPECT_TRUE(ReadBytes("big.htm") == page);
  EXPECT_EQ(common::testing::FolderNames(), std::vector<std::string>{"big.htm"});
}

// The first dot decides, not the last, so a.b.c.htm gives "a". The result is empty when the name
// begins with a dot, and also when it has no dot at all: "nodot" gives an empty name and not the
// whole one.
TEST(BaseNameTest, IsTheNameUpToItsFirstDot) {
  EXPECT_EQ(BaseName("index.htm"), "index");
  EXPECT_EQ(BaseName("a.b.c.htm"), "a");
  EXPECT_EQ(BaseName(".htm"), "");
  EXPECT_EQ(BaseName("nodot"), "");
}

}  // namespace
}  // namespace titlemend
