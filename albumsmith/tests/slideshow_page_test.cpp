#include "slideshow_page.h"

#include <gtest/gtest.h>

#include "album_run.h"
#include "common/io_error.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::Variant;
using albumsmith::WriteSlideshowPage;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// Captures the speed by value, because the returned callback outlives the parameter.
albumsmith::SpeedSource Fixed(std::int32_t speed) {
  return [speed] { return speed; };
}

class SlideshowByCount : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SlideshowByCount, WholePage) {
  TempFolder folder;
  const std::size_t n = GetParam();
  const expected::Fields f;
  WriteSlideshowPage(Variant::Main, testdata::Catalogue(testdata::JpgNames(n)), testdata::Fields(f), Fixed(2222), testDisk);
  const std::string page = ReadBytes("slideshow.html");
  EXPECT_EQ(page, expected::Slideshow(true, testdata::JpgPics(n), f, "2222"));
  // The list of pictures takes one line even when there are none, so 0 and 1 pictures both give 80
  // lines, and 11 give 90.
  EXPECT_EQ(testdata::Lines(page).size(), 30 + std::max<std::size_t>(n, 1) + 49);
}

INSTANTIATE_TEST_SUITE_P(Counts, SlideshowByCount, ::testing::Values(0, 1, 2, 3, 5, 6, 11));

TEST(SlideshowPage, EmptyCatalogueNamesNoPicture) {
  TempFolder folder;
  WriteSlideshowPage(Variant::Main, albumsmith::PictureCatalogue(), testdata::Fields({}), Fixed(2222), testDisk);
  const auto lines = testdata::Lines(ReadBytes("slideshow.html"));
  // With no picture, the list still holds one entry, the bare folder prefix with the closing
  // bracket on the same line.
  EXPECT_EQ(lines[30], "\"images/\")");
  EXPECT_EQ(lines[30].size(), 10u);
  EXPECT_EQ(lines[45], "<img src=\"images/\" name=\"slide\" border=0 ");
}

TEST(SlideshowPage, SecondaryVariantDiffersOnlyInItsThreeLinks) {
  TempFolder folder;
  expected::Fields f;
  f.album2 = "http://second.example/a";
  f.video2 = "";
  const auto catalogue = testdata::Catalogue({"x.gif", "y.jpg", "z.png"});
  WriteSlideshowPage(Variant::Main, catalogue, testdata::Fields(f), Fixed(3113), testDisk);
  WriteSlideshowPage(Variant::Secondary, catalogue, testdata::Fields(f), Fixed(3113), testDisk);
  const std::vector<expected::Pic> pics = {{"x.gif", "", ""}, {"y.jpg", "", ""}, {"z.png", "", ""}};
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, pics, f, "3113"));
  EXPECT_EQ(ReadBytes("slideshow_2.html"), expected::Slideshow(false, pics, f, "3113"));
  const auto a = testdata::Lines(ReadBytes("slideshow.html"));
  const auto b = testdata::Lines(ReadBytes("slideshow_2.html"));
  // Must stop the test on a mismatch, since the loop below indexes both pages by the length of the
  // first.
  ASSERT_EQ(a.size(), b.size());
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) differing.push_back(i + 1);
  }
  EXPECT_EQ(differing, (std::vector<std::size_t>{11, 14, 19}));
}

TEST(SlideshowPage, PictureNamesAreEscapedInTheListAndTheFirstSlide) {
  TempFolder folder;
  const expected::Fields f;
  WriteSlideshowPage(Variant::Main, testdata::Catalogue({"a b#1.gif", "q?\"x\".jpg"}), testdata::Fields(f), Fixed(2222), testDisk);
  // The space stays as it is, while #, ? and the double quote become %23, %3F and %22.
  EXPECT_EQ(ReadBytes("slideshow.html"),
            expected::Slideshow(true, {{"a b%231.gif", "", ""}, {"q%3F%22x%22.jpg", "", ""}}, f, "2222"));
}

// The speed line for each choice of the window: the radio buttons in the
// order fast, medium, slow, then the typed number.
TEST(SlideshowPage, SpeedLineForEachChoice) {
  struct Case {
    bool fast, medium, slow;
    const char* typed;
    const char* line;
  };
  // A chosen radio button wins over the typed text: "abc" would fail to convert, yet the first
  // case gives 1331. Typed text may have a leading space, a minus sign or a $ for hexadecimal:
  // $5DC is 5*256 + 13*16 + 12 = 1500, and $FFFFFFFF fills all 32 bits and so reads as -1.
  const Case cases[] = {
      {true, false, false, "abc", "var slidespeed=1331"},
      {false, true, false, "", "var slidespeed=2222"},
      {false, false, true, "", "var slidespeed=3113"},
      {false, false, false, " 1500", "var slidespeed=1500"},
      {false, false, false, "$5DC", "var slidespeed=1500"},
      {false, false, false, "-200", "var slidespeed=-200"},
      {false, false, false, "0", "var slidespeed=0"},
      {false, false, false, "1331", "var slidespeed=1331"},
      {false, false, false, "$FFFFFFFF", "var slidespeed=-1"},
  };
  TempFolder folder;
  const auto catalogue = testdata::Catalogue({"a.jpg"});
  for (const Case& c : cases) {
    int asked = 0;
    WriteSlideshowPage(Variant::Main, catalogue, testdata::Fields({}), [&] {
      ++asked;
      return albumsmith::ChooseSpeed(c.fast, c.medium, c.slow, c.typed);
    }, testDisk);
    // The speed is asked for exactly once per page, so a source with side effects is not run
    // twice.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(testdata::Lines(ReadBytes("slideshow.html"))[26], c.line) << c.typed;
  }
}

TEST(ChooseSpeed, TypedTextThatIsNoWholeNumberFails) {
  // A trailing space fails although a leading one is accepted, as does a sign before the $.
  // 2147483648 is one more than a signed 32-bit number can hold.
  for (const char* typed : {"1500 ", "", "   ", "abc", "+$5DC", "2147483648"}) {
    try {
      albumsmith::ChooseSpeed(false, false, false, typed);
      ADD_FAILURE() << "converted: '" << typed << "'";
    } catch (const common::ConvertError& error) {
      // The message quotes the typed text unchanged, blanks included.
      EXPECT_EQ(std::string(error.what()), std::string("'") + typed + "' is not a valid integer value");
    }
  }
}

// A speed that fails when line 27 is due leaves the page as it was: an
// earlier page whole, no page where there was none, and no work file.
TEST(SlideshowPage, FailingSpeedLeavesThePageAsItWas) {
  // Each pass gets a fresh folder, so the page from the first pass can't be mistaken for one left
  // by the second.
  for (const bool earlier : {true, false}) {
    TempFolder folder;
    if (earlier) WriteBytes("slideshow.html", "the earlier slideshow\r\n");
    const expected::Fields f;
    EXPECT_THROW(WriteSlideshowPage(Variant::Main, testdata::Catalogue({"a.jpg", "b.jpg"}), testdata::Fields(f),
                                    [] { return albumsmith::ChooseSpeed(false, false, false, "abc"); }, testDisk),
                 common::ConvertError);
    // Compares the whole folder listing, so a leftover work file of any name would show up.
    EXPECT_EQ(common::testing::FolderNames(),
              earlier ? std::vector<std::string>{"slideshow.html"} : std::vector<std::string>{});
    if (earlier) {
      EXPECT_EQ(ReadBytes("slideshow.html"), "the earlier slideshow\r\n");
    }
  }
}

}  // namespace
