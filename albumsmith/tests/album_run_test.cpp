#include "album_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/io_error.h"
#include "test_catalogues.h"
#include "test_support.h"

namespace {

using albumsmith::kMainReminder;
using albumsmith::kSecondaryReminder;
using albumsmith::RunAlbum;
using common::testing::FileExists;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

class AlbumRun : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder("images");
    for (const char* name : {"b.png", "a.gif", "c.jpg"}) WriteBytes(std::string("images/") + name, "picture");
  }

  void Run(const std::function<std::int32_t()>& speed = [] { return 2222; }) {
    RunAlbum(testdata::Fields(fields_), speed, [this](const std::string& status) { statuses_.push_back(status); });
  }

  // The pictures in catalogue order: GIF, JPG, PNG.
  const std::vector<expected::Pic> pics_ = {
      {"a.gif", "a.jpg", "a.html"}, {"c.jpg", "c.jpg", "c.html"}, {"b.png", "b.png", "b.html"}};
  TempFolder folder_;
  expected::Fields fields_;
  std::vector<std::string> statuses_;
};

TEST_F(AlbumRun, WritesTheMainPagesAndTheFirstReminder) {
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, pics_, fields_, "2222"));
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(ReadBytes("images/" + pics_[k - 1].page), expected::PicturePage(pics_, k, fields_.home));
  }
  EXPECT_FALSE(FileExists("index_2.html"));
  EXPECT_FALSE(FileExists("slideshow_2.html"));
  EXPECT_EQ(statuses_, std::vector<std::string>{std::string(kMainReminder)});
}

TEST_F(AlbumRun, ABlankSecondaryAddressWritesTheSecondaryPages) {
  fields_.album2 = " ";
  fields_.video2 = "v2";
  Run();
  EXPECT_EQ(ReadBytes("index_2.html"), expected::Index(false, pics_, fields_));
  EXPECT_EQ(ReadBytes("slideshow_2.html"), expected::Slideshow(false, pics_, fields_, "2222"));
  EXPECT_EQ(statuses_, (std::vector<std::string>{std::string(kMainReminder), std::string(kSecondaryReminder)}));
}

TEST_F(AlbumRun, ASecondRunWritesTheSameBytes) {
  fields_.album2 = "x";
  Run();
  const char* files[] = {"index.html", "slideshow.html", "index_2.html", "slideshow_2.html", "images/a.html",
                         "images/c.html", "images/b.html"};
  std::vector<std::string> first;
  for (const char* file : files) first.push_back(ReadBytes(file));
  Run();
  for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(ReadBytes(files[i]), first[i]) << files[i];
}

// The conversion error strikes at the speed line: index.html is complete,
// slideshow.html has 26 lines, nothing after it is written.
TEST_F(AlbumRun, ConversionErrorEndsTheRunAtTheSpeedLine) {
  fields_.album2 = "x";
  EXPECT_THROW(Run([] { return albumsmith::ChooseSpeed(false, false, false, "abc"); }), common::ConvertError);
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics_, fields_));
  EXPECT_EQ(testdata::Lines(ReadBytes("slideshow.html")).size(), 26u);
  EXPECT_FALSE(FileExists("images/a.html"));
  EXPECT_FALSE(FileExists("index_2.html"));
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(AlbumRun, PicturePageThatCannotBeCreatedEndsTheRunBeforeTheReminder) {
  WriteBytes("images/c.html", "mine");
  SetReadOnly("images/c.html", true);
  fields_.album2 = "x";
  try {
    Run();
    FAIL() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File access denied");
  }
  EXPECT_EQ(ReadBytes("images/a.html"), expected::PicturePage(pics_, 1, fields_.home));
  EXPECT_EQ(ReadBytes("images/c.html"), "mine");
  EXPECT_FALSE(FileExists("images/b.html"));
  EXPECT_FALSE(FileExists("index_2.html"));
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(AlbumRun, FailureInASecondaryPageKeepsTheFirstReminder) {
  WriteBytes("slideshow_2.html", "mine");
  SetReadOnly("slideshow_2.html", true);
  fields_.album2 = "x";
  EXPECT_THROW(Run(), common::IoError);
  EXPECT_EQ(ReadBytes("index_2.html"), expected::Index(false, pics_, fields_));
  EXPECT_EQ(statuses_, std::vector<std::string>{std::string(kMainReminder)});
}

TEST_F(AlbumRun, NoPicturesGivesTheEmptyAlbum) {
  std::filesystem::remove_all("images");
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, {}, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, {}, fields_, "2222"));
  EXPECT_EQ(statuses_, std::vector<std::string>{std::string(kMainReminder)});
}

// Beyond 999 pictures every picture still gets its cell, its slideshow line
// and its page.
TEST_F(AlbumRun, MoreThan999Pictures) {
  std::filesystem::remove_all("images");
  MakeFolder("images");
  const std::size_t n = 1004;
  std::vector<expected::Pic> pics;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string base = "img" + std::to_string(10000 + k);
    WriteBytes("images/" + base + ".jpg", "");
    pics.push_back({base + ".jpg", base + ".jpg", base + ".html"});
  }
  Run();
  EXPECT_EQ(ReadBytes("index.html"), expected::Index(true, pics, fields_));
  EXPECT_EQ(ReadBytes("slideshow.html"), expected::Slideshow(true, pics, fields_, "2222"));
  for (std::size_t k : {std::size_t{1}, std::size_t{999}, std::size_t{1000}, n}) {
    EXPECT_EQ(ReadBytes("images/" + pics[k - 1].page), expected::PicturePage(pics, k, fields_.home)) << k;
  }
}

}  // namespace
