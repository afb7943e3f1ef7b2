#include "picture_pages.h"

#include <gtest/gtest.h>

#include "common/io_error.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::WritePicturePages;
using common::testing::FileExists;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::TempFolder;

struct CountCase {
  std::size_t n;
  std::vector<std::size_t> lineCounts;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << "N=" << c.n; }

class PicturePagesByCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(PicturePagesByCount, WholePages) {
  TempFolder folder;
  MakeFolder("images");
  const auto& [n, lineCounts] = GetParam();
  const std::string home = "http://h.example";
  WritePicturePages(testdata::Catalogue(testdata::JpgNames(n)), home, testDisk);
  const auto pics = testdata::JpgPics(n);
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string page = ReadBytes("images/" + pics[k - 1].page);
    EXPECT_EQ(page, expected::PicturePage(pics, k, home)) << "page " << k;
    EXPECT_EQ(testdata::Lines(page).size(), lineCounts[k - 1]) << "page " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, PicturePagesByCount,
                         ::testing::Values(CountCase{1, {37}}, CountCase{2, {39, 39}}, CountCase{3, {39, 41, 39}},
                                           CountCase{6, {39, 41, 41, 41, 41, 39}}),
                         [](const auto& info) { return "N" + std::to_string(info.param.n); });

TEST(PicturePages, EmptyCatalogueWritesNothing) {
  TempFolder folder;
  WritePicturePages(albumsmith::PictureCatalogue(), "x", testDisk);
  EXPECT_FALSE(FileExists("images"));
  EXPECT_FALSE(FileExists(".html"));
}

TEST(PicturePages, EmptyHomeAddressAndMixedFormats) {
  TempFolder folder;
  MakeFolder("images");
  WritePicturePages(testdata::Catalogue({"Cat.GIF", "beach.png"}), "", testDisk);
  const std::vector<expected::Pic> pics = {{"Cat.GIF", "", "Cat.html"}, {"beach.png", "", "beach.html"}};
  EXPECT_EQ(ReadBytes("images/Cat.html"), expected::PicturePage(pics, 1, ""));
  EXPECT_EQ(ReadBytes("images/beach.html"), expected::PicturePage(pics, 2, ""));
}

// Colliding first-dot names: each picture keeps a page of its own, and the
// links name the distinct pages.
TEST(PicturePages, CollidingNamesGetPagesOfTheirOwn) {
  TempFolder folder;
  MakeFolder("images");
  WritePicturePages(testdata::Catalogue({"cat.gif", "cat.jpg", "CAT.png"}), "h", testDisk);
  const std::vector<expected::Pic> pics = {
      {"cat.gif", "", "cat.html"}, {"cat.jpg", "", "cat.jpg.html"}, {"CAT.png", "", "CAT.png.html"}};
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(ReadBytes("images/" + pics[k - 1].page), expected::PicturePage(pics, k, "h")) << k;
  }
}

// Names from the disk: escaped in links and the picture's source, written as
// page text in the caption; the page file itself has the plain name.
TEST(PicturePages, NamesAreEscapedInLinksAndCaption) {
  TempFolder folder;
  MakeFolder("images");
  WritePicturePages(testdata::Catalogue({"a&b.jpg", "x\"<y>#%?.jpg", "z\x1f\x7f.png"}), "h", testDisk);
  const std::vector<expected::Pic> pics = {
      {"a&b.jpg", "", "a&b.html"}, {"x%22%3Cy%3E%23%25%3F.jpg", "", "x%22%3Cy%3E%23%25%3F.html"},
      {"z%1F%7F.png", "", "z%1F%7F.html"}};
  const char* files[] = {"images/a&b.html", "images/x\"<y>#%?.html", "images/z\x1f\x7f.html"};
  const char* captions[] = {"a&amp;b.jpg", "x&quot;&lt;y&gt;#%?.jpg", "z\x1f\x7f.png"};
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(ReadBytes(files[k - 1]), expected::Join(expected::PicturePageLines(pics, k, "h", captions[k - 1])))
        << k;
  }
}

TEST(PicturePages, PageThatCannotBeCreatedStopsWithAccessDenied) {
  TempFolder folder;
  MakeFolder("images");
  common::testing::WriteBytes("images/p2.html", "locked");
  common::testing::SetReadOnly("images/p2.html", true);
  try {
    WritePicturePages(testdata::Catalogue(testdata::JpgNames(3)), "h", testDisk);
    FAIL() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File access denied");
  }
  EXPECT_EQ(ReadBytes("images/p1.html"), expected::PicturePage(testdata::JpgPics(3), 1, "h"));
  EXPECT_EQ(ReadBytes("images/p2.html"), "locked");
  EXPECT_FALSE(FileExists("images/p3.html"));
}

}  // namespace
