// The button images: the program's set, and what the run puts into
// `restools`.
#include "buttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "album_run.h"
#include "common/io_error.h"
#include "faulty_disk.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::SuiteButtonImages;
using albumsmith::WriteMissingButtons;
using common::testing::FileExists;
using common::testing::FolderNames;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

std::vector<std::string> SuiteNames() {
  std::vector<std::string> names;
  for (const auto& image : SuiteButtonImages()) names.emplace_back(image.name);
  return names;
}

std::string SuiteBytes(std::string_view name) {
  for (const auto& image : SuiteButtonImages()) {
    if (image.name == name) return std::string(image.bytes);
  }
  return {};
}

// Twenty images, each a 30x30 GIF, enabled and disabled of each button.
TEST(SuiteButtonImages, TwentyGifsOf30By30) {
  std::vector<std::string> expected;
  for (const char* button : {"home", "slideshow", "index", "videoplay", "first", "prev", "next", "last", "left", "right"}) {
    expected.push_back(std::string(button) + ".gif");
    expected.push_back(std::string("_") + button + ".gif");
  }
  EXPECT_EQ(SuiteNames(), expected);
  for (const auto& image : SuiteButtonImages()) {
    const std::string_view bytes = image.bytes;
    ASSERT_GT(bytes.size(), 13u) << image.name;
    EXPECT_TRUE(bytes.substr(0, 6) == "GIF89a" || bytes.substr(0, 6) == "GIF87a") << image.name;
    EXPECT_EQ(bytes.substr(6, 4), std::string_view("\x1e\x00\x1e\x00", 4)) << image.name << " is not 30x30";
  }
}

// Every button image a page of the album links to is in `restools` after
// the run, with its own bytes where the folder had none.
TEST(ButtonImages, EveryImageThePagesLinkIsThereAfterTheRun) {
  TempFolder folder;
  MakeFolder("images");
  for (const char* name : {"a.gif", "b.jpg", "c.png"}) WriteBytes(std::string("images/") + name, "x");
  expected::Fields fields;
  fields.album2 = "x";
  albumsmith::RunAlbum(testdata::Fields(fields), [] { return 2222; }, [](const std::string&) {}, testDisk);
  std::set<std::string> linked;
  const std::regex link("restools/([A-Za-z_]+\\.gif)");
  for (const char* page : {"index.html", "slideshow.html", "index_2.html", "slideshow_2.html", "images/a.html",
                           "images/b.html", "images/c.html"}) {
    const std::string text = ReadBytes(page);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) linked.insert((*it)[1]);
  }
  EXPECT_GE(linked.size(), 18u);
  for (const std::string& name : linked) {
    ASSERT_TRUE(FileExists("restools/" + name)) << name;
    EXPECT_EQ(ReadBytes("restools/" + name), SuiteBytes(name)) << name;
  }
  EXPECT_EQ(FolderNames("restools").size(), 20u);
}

// Images that are there, of any kind, stay untouched; the others are written.
TEST(ButtonImages, OnlyTheMissingOnesAreWritten) {
  TempFolder folder;
  MakeFolder("restools");
  MakeFolder("restools/next.gif");
  WriteBytes("restools/home.gif", "mine");
  WriteBytes("restools/_prev.gif", "locked");
  common::testing::SetReadOnly("restools/_prev.gif", true);
  const auto old = std::filesystem::last_write_time("restools/home.gif") - std::chrono::hours(24);
  std::filesystem::last_write_time("restools/home.gif", old);

  std::vector<std::string> written = WriteMissingButtons(testDisk);
  std::vector<std::string> expected = SuiteNames();
  std::erase_if(expected, [](const std::string& name) { return name == "home.gif" || name == "next.gif" || name == "_prev.gif"; });
  EXPECT_EQ(written, expected);
  EXPECT_EQ(ReadBytes("restools/home.gif"), "mine");
  EXPECT_EQ(std::filesystem::last_write_time("restools/home.gif"), old);
  EXPECT_EQ(ReadBytes("restools/_prev.gif"), "locked");
  EXPECT_TRUE(common::testing::IsFolder("restools/next.gif"));
  for (const std::string& name : expected) EXPECT_EQ(ReadBytes("restools/" + name), SuiteBytes(name)) << name;
  EXPECT_EQ(FolderNames("restools").size(), 20u);

  EXPECT_TRUE(WriteMissingButtons(testDisk).empty());
  common::testing::SetReadOnly("restools/_prev.gif", false);
}

// An image is there only under exactly the name the pages link: `Home.GIF`
// is not `home.gif`; it stays as it is, and home.gif is written beside it.
TEST(ButtonImages, AnImageOfAnotherCaseDoesNotCountAndStays) {
  TempFolder folder;
  MakeFolder("restools");
  WriteBytes("restools/Home.GIF", "theirs");
  WriteBytes("restools/_PREV.gif", "theirs");
  WriteBytes("restools/next.gif", "mine");
  const std::vector<std::string> written = WriteMissingButtons(testDisk);
  EXPECT_EQ(written.size(), 19u);
  EXPECT_EQ(std::count(written.begin(), written.end(), "home.gif"), 1);
  EXPECT_EQ(std::count(written.begin(), written.end(), "_prev.gif"), 1);
  EXPECT_EQ(ReadBytes("restools/Home.GIF"), "theirs");
  EXPECT_EQ(ReadBytes("restools/_PREV.gif"), "theirs");
  EXPECT_EQ(ReadBytes("restools/home.gif"), SuiteBytes("home.gif"));
  EXPECT_EQ(ReadBytes("restools/_prev.gif"), SuiteBytes("_prev.gif"));
  EXPECT_EQ(ReadBytes("restools/next.gif"), "mine");
  EXPECT_EQ(FolderNames("restools").size(), 22u);
}

// The style sheet: written as res/st.css, with `res`, where the album has
// none under exactly that name; one that is there, of any kind, stays
// untouched, and one of another case does not count.
TEST(StyleSheet, WrittenOnlyWhereMissing) {
  TempFolder folder;
  EXPECT_TRUE(albumsmith::WriteMissingStyleSheet(testDisk));
  EXPECT_EQ(ReadBytes("res/st.css"), std::string(albumsmith::SuiteStyleSheet()));
  EXPECT_FALSE(albumsmith::WriteMissingStyleSheet(testDisk));

  WriteBytes("res/st.css", "mine");
  const auto old = std::filesystem::last_write_time("res/st.css") - std::chrono::hours(24);
  std::filesystem::last_write_time("res/st.css", old);
  EXPECT_FALSE(albumsmith::WriteMissingStyleSheet(testDisk));
  EXPECT_EQ(ReadBytes("res/st.css"), "mine");
  EXPECT_EQ(std::filesystem::last_write_time("res/st.css"), old);

  std::filesystem::remove("res/st.css");
  MakeFolder("res/st.css");
  EXPECT_FALSE(albumsmith::WriteMissingStyleSheet(testDisk));
  EXPECT_TRUE(common::testing::IsFolder("res/st.css"));

  std::filesystem::remove("res/st.css");
  WriteBytes("res/ST.CSS", "theirs");
  EXPECT_TRUE(albumsmith::WriteMissingStyleSheet(testDisk));
  EXPECT_EQ(ReadBytes("res/ST.CSS"), "theirs");
  EXPECT_EQ(ReadBytes("res/st.css"), std::string(albumsmith::SuiteStyleSheet()));
}

// The program's sheet styles the classes the pages name and keeps the
// pictures within the window; it sets no colour, font or background, which
// the pages' attributes give. (What it does in a browser is checked in
// Chromium by check_album.sh.)
TEST(StyleSheet, StylesThePagesClassesAndLeavesTheirLook) {
  // The rules, without the comments.
  const std::string sheet = std::regex_replace(std::string(albumsmith::SuiteStyleSheet()),
                                               std::regex("/\\*[^*]*\\*+([^/*][^*]*\\*+)*/"), "");
  for (const char* selector : {"table.index_table", ".pcp", ".bott", "a.copyr", "img[name=\"slide\"]"}) {
    EXPECT_NE(sheet.find(selector), std::string::npos) << selector;
  }
  EXPECT_GE(std::count(sheet.begin(), sheet.end(), '{'), 5);
  EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '{'), std::count(sheet.begin(), sheet.end(), '}'));
  EXPECT_NE(sheet.find("max-width: 100%;"), std::string::npos);
  EXPECT_NE(sheet.find("height: auto;"), std::string::npos);
  for (const char* property : {"color:", "font", "background"}) {
    EXPECT_EQ(sheet.find(property), std::string::npos) << property;
  }
}

// The run writes the style sheet that the index and slideshow link.
TEST(StyleSheet, TheRunWritesTheSheetThePagesLink) {
  TempFolder folder;
  albumsmith::RunAlbum(testdata::Fields(expected::Fields{}), [] { return 2222; }, [](const std::string&) {}, testDisk);
  for (const char* page : {"index.html", "slideshow.html"}) {
    EXPECT_NE(ReadBytes(page).find("<link rel=\"stylesheet\" type=\"text/css\" href=\"res/st.css\">"),
              std::string::npos) << page;
  }
  EXPECT_EQ(ReadBytes("res/st.css"), std::string(albumsmith::SuiteStyleSheet()));
}

// Every disk step failing in turn: the failure is raised, and every image in
// `restools` is whole; no work file stays.
TEST(ButtonImages, AFailingDiskRaisesAndLeavesNoHalfImage) {
  TempFolder folder;
  const auto prepare = [] {
    MakeFolder("restools");
    WriteBytes("restools/home.gif", "mine");
  };
  const auto run = [](common::Disk& disk) { WriteMissingButtons(disk); };
  const auto check = [](const common::testing::FaultyRun& failed) {
    EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    for (const std::string& name : FolderNames("restools")) {
      const std::string bytes = ReadBytes("restools/" + name);
      EXPECT_EQ(bytes, name == "home.gif" ? "mine" : SuiteBytes(name)) << name << " " << failed.context;
    }
  };
  EXPECT_GE(common::testing::SweepFailingSteps(prepare, run, check), 19u * 4u);
  common::testing::SweepFillingDisk({0, 100, 1000}, prepare, run, check);
}

}  // namespace
