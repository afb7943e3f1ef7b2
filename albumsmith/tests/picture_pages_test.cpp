#include "picture_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "common/io_error.h"
#include "faulty_disk.h"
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

// lineCounts needs one entry for each of the n pages, in catalogue order, since the test indexes
// it without a check.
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

// A lone picture's page has 37 lines, and each neighbour adds two: 39 at either end of the album,
// 41 in between.
INSTANTIATE_TEST_SUITE_P(Counts, PicturePagesByCount,
                         ::testing::Values(CountCase{1, {37}}, CountCase{2, {39, 39}}, CountCase{3, {39, 41, 39}},
                                           CountCase{6, {39, 41, 41, 41, 41, 39}}),
                         [](const auto& info) { return "N" + std::to_string(info.param.n); });

TEST(PicturePages, EmptyCatalogueWritesNothing) {
  TempFolder folder;
  WritePicturePages(albumsmith::PictureCatalogue(), "x", testDisk);
  // The images folder wasn't made beforehand, so this also shows that an empty catalogue doesn't
  // create it.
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
  // The first picture takes cat.html. The second would get the same name, so it keeps its full
  // name and becomes cat.jpg.html. CAT.png collides too, as case is ignored in the comparison, and
  // gets CAT.png.html.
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
  // These are the names as links spell them: & stays, while quotes, angle brackets, #, %, ? and
  // control bytes are percent-coded.
  const std::vector<expected::Pic> pics = {
      {"a&b.jpg", "", "a&b.html"}, {"x%22%3Cy%3E%23%25%3F.jpg", "", "x%22%3Cy%3E%23%25%3F.html"},
      {"z%1F%7F.png", "", "z%1F%7F.html"}};
  const char* files[] = {"images/a&b.html", "images/x\"<y>#%?.html", "images/z\x1f\x7f.html"};
  // Captions follow other rules than links: &, quotes and angle brackets become entities, and #,
  // %, ? and control bytes stay. They are therefore passed apart from the picture list.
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
  common::RealDisk disk;  // of its own, as below: the folder is made anew
  try {
    WritePicturePages(testdata::Catalogue(testdata::JpgNames(3)), "h", disk);
    FAIL() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File access denied");
  }
  EXPECT_EQ(ReadBytes("images/p1.html"), expected::PicturePage(testdata::JpgPics(3), 1, "h"));
  EXPECT_EQ(ReadBytes("images/p2.html"), "locked");
  EXPECT_FALSE(FileExists("images/p3.html"));
}

// Pages made on worker threads ahead of the one being named: every page
// whole, each told done in catalogue order on the caller's thread, and
// nothing else left in the folder, with one thread, with as many as the
// processors allow, and with more threads than pages ahead.
TEST(PicturePages, PagesMadeOnThreadsAreWholeAndToldInOrder) {
  constexpr std::size_t n = 300;
  const auto pics = testdata::JpgPics(n);
  std::vector<std::string> pages;
  for (const auto& pic : pics) pages.push_back(pic.page);
  std::sort(pages.begin(), pages.end());
  for (const unsigned threads : {1u, 0u, 80u}) {
    TempFolder folder;
    MakeFolder("images");
    // A disk of its own: the folder before was just deleted, and the new
    // one may have its number (the lookups' index is told folders apart by
    // it, and by times too coarse for a test's speed).
    common::RealDisk disk;
    std::vector<std::size_t> told;
    const auto caller = std::this_thread::get_id();
    bool onCaller = true;
    WritePicturePages(testdata::Catalogue(testdata::JpgNames(n)), "h", disk, [&](std::size_t k) {
      told.push_back(k);
      onCaller = onCaller && std::this_thread::get_id() == caller;
    }, threads);
    std::vector<std::size_t> inOrder(n);
    std::iota(inOrder.begin(), inOrder.end(), 1);
    EXPECT_EQ(told, inOrder) << threads << " threads";
    EXPECT_TRUE(onCaller) << threads << " threads";
    for (std::size_t k = 1; k <= n; ++k) {
      ASSERT_EQ(ReadBytes("images/" + pics[k - 1].page), expected::PicturePage(pics, k, "h")) << k;
    }
    std::vector<std::string> listed = common::testing::FolderNames("images");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, pages) << threads << " threads";
  }
}

// A page that fails, at whichever of its steps, among pages made ahead on
// threads: its error is raised, the pages before it are whole, it and every
// later page stay as they were (absent, or the old page), and none after it
// was named or given a work file.
TEST(PicturePages, AFailingPageAmongThreadsStopsTheRunAtThatPage) {
  constexpr std::size_t n = 200, failing = 120;
  const auto pics = testdata::JpgPics(n);
  const std::string failingPage = "images/p" + std::to_string(failing) + ".html";
  struct Case {
    const char* what;
    common::DiskStep step;  // failed with "Disk full" on the failing page
    bool existing;          // the failing page is there already, read-only
  };
  const Case cases[] = {
      {"its file without a name", common::DiskStep::CreateUnnamed, false},
      {"its write", common::DiskStep::Write, false},
      {"its naming", common::DiskStep::GiveName, false},
      {"its look", common::DiskStep::Status, false},
      {"a read-only page of its name", common::DiskStep::OpenWrite, true},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 2u}) {
      const std::string context = std::string(c.what) + ", " + std::to_string(threads) + " threads";
      TempFolder folder;
      MakeFolder("images");
      if (c.existing) {
        common::testing::WriteBytes(failingPage, "locked");
        common::testing::SetReadOnly(failingPage, true);
      }
      common::testing::FaultyDisk disk;  // over a real disk of its own (see above)
      if (!c.existing) {
        disk.FailWhen([&](common::DiskStep step, const std::string& name) {
          return step == c.step && name == failingPage ? common::kDiskFull : 0;
        });
      }
      std::size_t told = 0;
      try {
        WritePicturePages(testdata::Catalogue(testdata::JpgNames(n)), "h", disk, [&](std::size_t k) { told = k; },
                          threads);
        ADD_FAILURE() << "no error, " << context;
      } catch (const common::IoError& error) {
        EXPECT_EQ(error.code(), c.existing ? common::kAccessDenied : common::kDiskFull) << context;
        EXPECT_EQ(error.file(), failingPage) << context;
      }
      EXPECT_EQ(told, failing - 1) << context;
      for (std::size_t k = 1; k < failing; ++k) {
        ASSERT_EQ(ReadBytes("images/" + pics[k - 1].page), expected::PicturePage(pics, k, "h")) << k << ", " << context;
      }
      std::vector<std::string> expectedNames;
      for (std::size_t k = 1; k < failing; ++k) expectedNames.push_back(pics[k - 1].page);
      if (c.existing) expectedNames.push_back(failingPage.substr(7));
      std::sort(expectedNames.begin(), expectedNames.end());
      std::vector<std::string> listed = common::testing::FolderNames("images");
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, expectedNames) << context;
      if (c.existing) {
        EXPECT_EQ(ReadBytes(failingPage), "locked") << context;
      }
      for (const auto& step : disk.steps()) {
        const bool later = step.name.rfind("images/p", 0) == 0 &&
                           std::stoul(step.name.substr(8)) > failing;
        const bool naming = step.step == common::DiskStep::GiveName || step.step == common::DiskStep::Replace ||
                            step.step == common::DiskStep::CreateNew;
        EXPECT_FALSE(later && naming) << step.name << " named after the failure, " << context;
      }
    }
  }
}

// A progress callback that raises stops the pages there: no later page is
// named, and the threads are stopped before the error goes on.
TEST(PicturePages, AnErrorOfTheCallbackStopsThePagesThere) {
  TempFolder folder;
  MakeFolder("images");
  constexpr std::size_t n = 150;
  try {
    WritePicturePages(testdata::Catalogue(testdata::JpgNames(n)), "h", testDisk, [](std::size_t k) {
      if (k == 40) throw std::runtime_error("stopped");
    }, 2);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "stopped");
  }
  EXPECT_EQ(common::testing::FolderNames("images").size(), 40u);
  EXPECT_TRUE(FileExists("images/p40.html"));
  EXPECT_FALSE(FileExists("images/p41.html"));
}

}  // namespace
