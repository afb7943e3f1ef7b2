/*
 * Writes the album's index page into a temporary folder, reads it back as bytes and compares it
 * with a page built by the expected helpers or with single lines of it. The Main variant goes to
 * index.html and Secondary to index_2.html, both relative to the working folder. A TempFolder
 * switches that folder, so it has to be made before the first write and live until the last read.
 * Line checks index the split page from zero.
 */
#include "index_page.h"

#include <gtest/gtest.h>

#include "common/io_error.h"
#include "common/text_file.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::Variant;
using albumsmith::WriteIndexPage;
using common::testing::ReadBytes;
using common::testing::TempFolder;

struct CountCase {
  std::size_t n;
  // One for every fifth picture that has another behind it: 5 pictures give 0, 6 give 1, 11 give
  // 2.
  std::size_t rowBreaks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CountCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const CountCase& c, std::ostream* os) { *os << "N=" << c.n; }

class IndexPageByCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(IndexPageByCount, WholePage) {
  TempFolder folder;
  const auto [n, rowBreaks] = GetParam();
  const expected::Fields f;
  WriteIndexPage(Variant::Main, testdata::Catalogue(testdata::JpgNames(n)), testdata::Fields(f), testDisk);
  const std::string page = ReadBytes("index.html");
  EXPECT_EQ(page, expected::Index(true, testdata::JpgPics(n), f));
  // With 6 pictures this is 31 + 12 + 1 + 16 = 60 lines. The count also guards the expected
  // helper, which could otherwise drift together with the page.
  EXPECT_EQ(testdata::Lines(page).size(), 31 + 2 * n + rowBreaks + 16);
}

// The counts sit on both sides of a full row. Test names come from n alone and must be unique, so
// a count can be listed only once.
INSTANTIATE_TEST_SUITE_P(Counts, IndexPageByCount,
                         ::testing::Values(CountCase{0, 0}, CountCase{1, 0}, CountCase{2, 0}, CountCase{5, 0},
                                           CountCase{6, 1}, CountCase{10, 1}, CountCase{11, 2}, CountCase{12, 2}),
                         [](const auto& info) { return "N" + std::to_string(info.param.n); });

TEST(IndexPage, EmptyCatalogueLinksBareHtmlAndHasNoCell) {
  TempFolder folder;
  WriteIndexPage(Variant::Main, albumsmith::PictureCatalogue(), testdata::Fields({}), testDisk);
  const auto lines = testdata::Lines(ReadBytes("index.html"));
  // With no picture the name before ".html" is empty, but both links are still written.
  EXPECT_EQ(lines[21].substr(0, 27), "<a href=\"images/.html\"><img");
  EXPECT_EQ(lines[22].substr(0, 27), "<a href=\"images/.html\"><img");
  EXPECT_EQ(lines[30], "<tr>");
  EXPECT_EQ(lines[31], "</tr>");
}

TEST(IndexPage, GifThumbnailsAndMixedFormatsInCatalogueOrder) {
  TempFolder folder;
  const expected::Fields f;
  // The names are deliberately unsorted, so sorting would show. The page name stops at the first
  // dot, the thumbnail's only loses its last extension: "a.b.gif" gives a.html and a.b.jpg. The
  // gif match ignores case.
  const auto catalogue = testdata::Catalogue({"a.b.gif", "Cat.GIF", "c.jpg", "x.bmp", "beach.png"});
  WriteIndexPage(Variant::Main, catalogue, testdata::Fields(f), testDisk);
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true,
                                                     {
                                                         {"a.b.gif", "a.b.jpg", "a.html"},
                                                         {"Cat.GIF", "Cat.jpg", "Cat.html"},
                                                         {"c.jpg", "c.jpg", "c.html"},
                                                         {"x.bmp", "x.bmp", "x.html"},
                                                         {"beach.png", "beach.png", "beach.html"},
                                                     },
                                                     f));
}

// The secondary index has its own home, slideshow and video links, and
// nothing else differs.
TEST(IndexPage, SecondaryVariantDiffersOnlyInItsThreeLinks) {
  TempFolder folder;
  expected::Fields f;
  // A single space counts as an address and must reach the link as it is.
  f.album2 = " ";
  f.video2 = "http://other.example/v";
  const auto catalogue = testdata::Catalogue(testdata::JpgNames(7));
  WriteIndexPage(Variant::Main, catalogue, testdata::Fields(f), testDisk);
  WriteIndexPage(Variant::Secondary, catalogue, testdata::Fields(f), testDisk);
  const std::string main = ReadBytes("index.html");
  const std::string secondary = ReadBytes("index_2.html");
  EXPECT_EQ(secondary, expected::Index(false, testdata::JpgPics(7), f));
  const auto a = testdata::Lines(main);
  const auto b = testdata::Lines(secondary);
  ASSERT_EQ(a.size(), b.size());
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Collects line numbers from 1, so 17 here is b[16] below.
    if (a[i] != b[i]) differing.push_back(i + 1);
  }
  EXPECT_EQ(differing, (std::vector<std::size_t>{17, 18, 24}));
  EXPECT_EQ(b[16].substr(0, 12), "<a href=\" \">");
}

TEST(IndexPage, FieldTextsGoInUnchanged) {
  TempFolder folder;
  expected::Fields f;
  f.title = "Tom & Jerry <b>ảnh</b>";
  f.source = "\"quoted\"";
  f.album = "";
  f.home = "";
  WriteIndexPage(Variant::Main, testdata::Catalogue({"a.jpg"}), testdata::Fields(f), testDisk);
  const std::string page = ReadBytes("index.html");
  EXPECT_EQ(page, expected::Index(true, {{"a.jpg", "a.jpg", "a.html"}}, f));
  EXPECT_EQ(testdata::Lines(page)[16].substr(0, 11), "<a href=\"\">");
}

// Names read from the disk are escaped where they stand in links.
TEST(IndexPage, NamesAreEscapedInLinks) {
  TempFolder folder;
  const expected::Fields f;
  // Quote, #, %, ?, angle brackets and control bytes become %XX, while spaces, & and UTF-8 letters
  // stay. An unescaped # or ? would end the path of the link.
  const auto catalogue = testdata::Catalogue({"a\"b#c.gif", "50%?<x>\x01\x7f.jpg", "ảnh đẹp & co.png"});
  WriteIndexPage(Variant::Main, catalogue, testdata::Fields(f), testDisk);
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true,
                                                     {
                                                         {"", "a%22b%23c.jpg", "a%22b%23c.html"},
                                                         {"", "50%25%3F%3Cx%3E%01%7F.jpg", "50%25%3F%3Cx%3E%01%7F.html"},
                                                         {"", "ảnh đẹp & co.png", "ảnh đẹp & co.html"},
                                                     },
                                                     f));
}

TEST(IndexPage, PageThatCannotBeCreatedRaisesAccessDenied) {
  TempFolder folder;
  common::testing::WriteBytes("index.html", "old");
  common::testing::SetReadOnly("index.html", true);
  try {
    WriteIndexPage(Variant::Main, testdata::Catalogue({"a.jpg"}), testdata::Fields({}), testDisk);
    // FAIL returns from the test, so the check that the old page survived runs only after the
    // expected error.
    FAIL() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), 5);
    EXPECT_STREQ(error.what(), "File access denied");
  }
  EXPECT_EQ(ReadBytes("index.html"), "old");
}

}  // namespace
