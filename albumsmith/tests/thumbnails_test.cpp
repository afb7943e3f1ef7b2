// The missing thumbnails: which pictures get one, where it goes, what stays
// untouched, and what a failing disk leaves. The pictures here are texts
// "picture WxH" that a stand-in maker "decodes"; the real decoding is tested
// in picture_thumbnail_maker_test.cpp.
#include "thumbnails.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "album_run.h"
#include "common/io_error.h"
#include "common/replacement_file.h"
#include "faulty_disk.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::MakeMissingThumbnails;
using albumsmith::ThumbnailFormat;
using common::testing::FaultyRun;
using common::testing::FileExists;
using common::testing::FolderNames;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

const char* FormatName(ThumbnailFormat format) {
  switch (format) {
    case ThumbnailFormat::Jpeg: return "JPEG";
    case ThumbnailFormat::Png: return "PNG";
    case ThumbnailFormat::Bmp: return "BMP";
  }
  return "?";
}

// "picture 400x300" gives "JPEG 159x119"; "too big" is too big; anything
// else does not decode. Counts how many pictures it holds at once.
class StandInMaker : public albumsmith::ThumbnailMaker {
 public:
  albumsmith::ThumbnailOutcome MakeThumbnail(std::string_view picture, ThumbnailFormat format, int width,
                                             std::string& thumbnail) const override {
    if (picture == "too big") return albumsmith::ThumbnailOutcome::TooBig;
    return ThumbnailMaker::MakeThumbnail(picture, format, width, thumbnail);
  }
  bool Make(std::string_view picture, ThumbnailFormat format, int width, std::string& thumbnail) const override {
    const int now = ++busy_;
    int most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --busy_;
    int w = 0, h = 0;
    if (std::sscanf(std::string(picture).c_str(), "picture %dx%d", &w, &h) != 2 || w < 1 || h < 1) return false;
    const int height = static_cast<int>(std::round(static_cast<double>(width) * h / w));
    thumbnail = std::string(FormatName(format)) + " " + std::to_string(width) + "x" + std::to_string(height);
    return true;
  }
  int Most() const { return most_; }

 private:
  mutable std::atomic<int> busy_{0};
  mutable std::atomic<int> most_{0};
};

class Thumbnails : public ::testing::Test {
 protected:
  std::vector<std::string> Run(common::Disk& disk = testDisk, unsigned threads = 2) {
    progress_.clear();
    return MakeMissingThumbnails(albumsmith::ScanPictures(disk), maker_, disk,
                                 [this](std::size_t done, std::size_t total) { progress_.emplace_back(done, total); },
                                 threads);
  }

  TempFolder folder_;
  StandInMaker maker_;
  std::vector<std::pair<std::size_t, std::size_t>> progress_;
};

TEST(ThumbnailFormatFor, ByTheNamesExtensionInAnyCase) {
  const std::pair<const char*, ThumbnailFormat> cases[] = {
      {"a.jpg", ThumbnailFormat::Jpeg}, {"a.JPG", ThumbnailFormat::Jpeg}, {"a.png", ThumbnailFormat::Png},
      {"a.PnG", ThumbnailFormat::Png},  {"a.bmp", ThumbnailFormat::Bmp},  {"a.b.BMP", ThumbnailFormat::Bmp},
      {"png", ThumbnailFormat::Jpeg},   {".jpg", ThumbnailFormat::Jpeg}};
  for (const auto& [name, format] : cases) EXPECT_EQ(albumsmith::ThumbnailFormatFor(name), format) << name;
}

// Every kind of picture: a GIF's thumbnail is a JPEG of its base name, the
// others keep their name and format; `thumbs` is made; a picture that does
// not decode and a folder named like a picture get none and are named.
TEST_F(Thumbnails, MakesEveryMissingThumbnailInTheFormatItsNameSays) {
  MakeFolder("images");
  MakeFolder("images/old.jpg");
  const std::map<std::string, std::string> pictures = {{"a.gif", "picture 400x300"}, {"b.jpg", "picture 300x400"},
                                                       {"c.bmp", "picture 640x480"}, {"d.png", "picture 320x200"},
                                                       {"e.jpg", "garbage"},         {"F.JPG", "picture 159x1"}};
  for (const auto& [name, bytes] : pictures) WriteBytes("images/" + name, bytes);
  const std::vector<std::string> without = Run();

  EXPECT_EQ(without, (std::vector<std::string>{"e.jpg", "old.jpg"}));
  EXPECT_EQ(FolderNames("thumbs"), (std::vector<std::string>{"F.JPG", "a.jpg", "b.jpg", "c.bmp", "d.png"}));
  EXPECT_EQ(ReadBytes("thumbs/a.jpg"), "JPEG 159x119");
  EXPECT_EQ(ReadBytes("thumbs/b.jpg"), "JPEG 159x212");
  EXPECT_EQ(ReadBytes("thumbs/c.bmp"), "BMP 159x119");
  EXPECT_EQ(ReadBytes("thumbs/d.png"), "PNG 159x99");
  EXPECT_EQ(ReadBytes("thumbs/F.JPG"), "JPEG 159x1");
  for (const auto& [name, bytes] : pictures) EXPECT_EQ(ReadBytes("images/" + name), bytes) << name;
  // 7 pictures lack a thumbnail: after each, one more is done.
  ASSERT_EQ(progress_.size(), 8u);
  for (std::size_t k = 0; k < progress_.size(); ++k) {
    EXPECT_EQ(progress_[k], std::make_pair(k, std::size_t{7}));
  }
}

// A thumbnail that someone else writes while the run makes it (after the
// run looked for it, before its own took the name) is theirs: it stays, and
// the run goes on without an error.
TEST_F(Thumbnails, AThumbnailThatAppearsMeanwhileIsKept) {
  class Meanwhile : public common::DiskWrapper {
   public:
    using DiskWrapper::DiskWrapper;
    int CreateUnnamed(std::string_view target, std::unique_ptr<common::DiskFile>& file,
                      unsigned permissions) override {
      const int code = DiskWrapper::CreateUnnamed(target, file, permissions);
      if (target == common::ListedName("thumbs", "b.jpg")) WriteBytes("thumbs/b.jpg", "theirs");
      return code;
    }
  };
  MakeFolder("images");
  for (const char* name : {"a.jpg", "b.jpg"}) WriteBytes(std::string("images/") + name, "picture 40x30");
  common::RealDisk disk;
  Meanwhile meanwhile(disk);
  EXPECT_TRUE(Run(meanwhile).empty());
  EXPECT_EQ(ReadBytes("thumbs/b.jpg"), "theirs");
  EXPECT_EQ(ReadBytes("thumbs/a.jpg"), "JPEG 159x119");
  EXPECT_EQ(FolderNames("thumbs"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// An existing thumbnail of any kind is never replaced or touched: its bytes
// and its time stay; only the missing one is made.
TEST_F(Thumbnails, AnExistingThumbnailStaysAsItIs) {
  MakeFolder("images");
  MakeFolder("thumbs");
  MakeFolder("thumbs/c.png");
  for (const char* name : {"a.jpg", "b.gif", "c.png", "d.jpg", "!x.jpg", "-y.jpg"}) {
    WriteBytes(std::string("images/") + name, "picture 40x30");
  }
  WriteBytes("thumbs/a.jpg", "mine");
  WriteBytes("thumbs/b.jpg", "");
  // Also names that sort before "." and "..".
  for (const char* name : {"!x.jpg", "-y.jpg"}) WriteBytes(std::string("thumbs/") + name, "mine");
  const auto old = std::filesystem::last_write_time("thumbs/a.jpg") - std::chrono::hours(24);
  std::filesystem::last_write_time("thumbs/a.jpg", old);
  std::filesystem::last_write_time("thumbs/b.jpg", old);

  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(ReadBytes("thumbs/a.jpg"), "mine");
  EXPECT_EQ(ReadBytes("thumbs/b.jpg"), "");
  EXPECT_EQ(ReadBytes("thumbs/!x.jpg"), "mine");
  EXPECT_EQ(std::filesystem::last_write_time("thumbs/a.jpg"), old);
  EXPECT_EQ(std::filesystem::last_write_time("thumbs/b.jpg"), old);
  EXPECT_TRUE(common::testing::IsFolder("thumbs/c.png"));
  EXPECT_EQ(ReadBytes("thumbs/d.jpg"), "JPEG 159x119");
  EXPECT_EQ(FolderNames("thumbs"), (std::vector<std::string>{"!x.jpg", "-y.jpg", "a.jpg", "b.jpg", "c.png", "d.jpg"}));
  EXPECT_EQ(progress_.back(), std::make_pair(std::size_t{1}, std::size_t{1}));
}

// A thumbnail is there only under exactly the name the index links: one that
// differs in case (made by a tool that lowercases) does not count and stays
// as it is, bytes and time; the thumbnail is made as a new file beside it.
TEST_F(Thumbnails, AThumbnailOfAnotherCaseDoesNotCountAndStays) {
  MakeFolder("images");
  MakeFolder("thumbs");
  for (const char* name : {"Cat.gif", "IMG_0005.JPG", "Beach.jpg", "beach.jpg", "!x.jpg", "-Y.jpg"}) {
    WriteBytes(std::string("images/") + name, std::string("picture 40x") + (name[0] == 'B' ? "40" : "30"));
  }
  const std::vector<std::string> variants = {"cat.jpg", "IMG_0005.jpg", "!X.JPG", "-y.jpg"};
  for (const std::string& name : variants) WriteBytes("thumbs/" + name, "theirs");
  WriteBytes("thumbs/beach.jpg", "mine");
  const auto old = std::filesystem::last_write_time("thumbs/beach.jpg") - std::chrono::hours(24);
  for (const std::string& name : variants) std::filesystem::last_write_time("thumbs/" + name, old);

  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(FolderNames("thumbs"), (std::vector<std::string>{"!X.JPG", "!x.jpg", "-Y.jpg", "-y.jpg", "Beach.jpg",
                                                              "Cat.jpg", "IMG_0005.JPG", "IMG_0005.jpg",
                                                              "beach.jpg", "cat.jpg"}));
  for (const char* made : {"Cat.jpg", "IMG_0005.JPG", "!x.jpg", "-Y.jpg"}) {
    EXPECT_EQ(ReadBytes(std::string("thumbs/") + made), "JPEG 159x119") << made;
  }
  EXPECT_EQ(ReadBytes("thumbs/Beach.jpg"), "JPEG 159x159");
  EXPECT_EQ(ReadBytes("thumbs/beach.jpg"), "mine");
  for (const std::string& name : variants) {
    EXPECT_EQ(ReadBytes("thumbs/" + name), "theirs") << name;
    EXPECT_EQ(std::filesystem::last_write_time("thumbs/" + name), old) << name;
  }
  EXPECT_EQ(progress_.back(), std::make_pair(std::size_t{5}, std::size_t{5}));
  // A second run finds them all.
  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(progress_, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
}

// A picture the maker finds too big is named among those without a
// thumbnail, and in the list of the too big; the others are made.
TEST_F(Thumbnails, TooBigPicturesAreNamedAsSuch) {
  MakeFolder("images");
  WriteBytes("images/a.jpg", "picture 40x30");
  WriteBytes("images/b.jpg", "too big");
  WriteBytes("images/c.jpg", "garbage");
  WriteBytes("images/d.png", "too big");
  std::vector<std::string> tooBig;
  const std::vector<std::string> without =
      MakeMissingThumbnails(albumsmith::ScanPictures(testDisk), maker_, testDisk, {}, 2, &tooBig);
  EXPECT_EQ(without, (std::vector<std::string>{"b.jpg", "c.jpg", "d.png"}));
  EXPECT_EQ(tooBig, (std::vector<std::string>{"b.jpg", "d.png"}));
  EXPECT_EQ(FolderNames("thumbs"), std::vector<std::string>{"a.jpg"});
}

// A picture that takes long keeps no other thread waiting: while the first
// picture is being decoded, the other threads go on with the pictures after
// it, many more than two a thread.
TEST_F(Thumbnails, ASlowPictureKeepsNoThreadWaiting) {
  class SlowFirst : public albumsmith::ThumbnailMaker {
   public:
    bool Make(std::string_view picture, ThumbnailFormat, int, std::string& thumbnail) const override {
      if (picture == "slow") {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, std::chrono::seconds(20), [this] { return made_ >= 60; });
        seen_ = made_;
      } else {
        std::lock_guard lock(mutex_);
        ++made_;
        done_.notify_all();
      }
      thumbnail = "made";
      return true;
    }
    int Seen() const { return seen_; }

   private:
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    mutable int made_ = 0;
    mutable int seen_ = 0;
  };
  MakeFolder("images");
  WriteBytes("images/a000.jpg", "slow");
  for (int k = 1; k <= 100; ++k) WriteBytes("images/a" + std::to_string(1000 + k) + ".jpg", "quick");
  const SlowFirst maker;
  EXPECT_TRUE(MakeMissingThumbnails(albumsmith::ScanPictures(testDisk), maker, testDisk, {}, 3).empty());
  EXPECT_GE(maker.Seen(), 60);
  EXPECT_EQ(FolderNames("thumbs").size(), 101u);
}

// Nothing missing, or no pictures: nothing is made, not even `thumbs`.
TEST_F(Thumbnails, NothingMissingMakesNothing) {
  EXPECT_TRUE(Run().empty());
  EXPECT_FALSE(FileExists("thumbs"));
  MakeFolder("images");
  WriteBytes("images/a.jpg", "picture 40x30");
  MakeFolder("thumbs");
  WriteBytes("thumbs/a.jpg", "mine");
  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(FolderNames("thumbs"), std::vector<std::string>{"a.jpg"});
}

// cat.gif and cat.jpg each get a thumbnail of their own: the GIF's is
// cat.gif.jpg, and cat.jpg's is made from cat.jpg.
TEST_F(Thumbnails, AGifAndAJpegOfOneBaseNameEachGetTheirOwn) {
  MakeFolder("images");
  WriteBytes("images/cat.gif", "picture 300x300");
  WriteBytes("images/cat.jpg", "picture 400x300");
  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(FolderNames("thumbs"), (std::vector<std::string>{"cat.gif.jpg", "cat.jpg"}));
  EXPECT_EQ(ReadBytes("thumbs/cat.gif.jpg"), "JPEG 159x159");
  EXPECT_EQ(ReadBytes("thumbs/cat.jpg"), "JPEG 159x119");
}

// Many pictures on several threads: every thumbnail is made from its own
// picture, no more pictures are decoded at once than there are threads, and
// no more than 32 a thread are held (read and not yet written).
TEST_F(Thumbnails, ManyPicturesOnSeveralThreads) {
  MakeFolder("images");
  for (int k = 1; k <= 300; ++k) WriteBytes("images/p" + std::to_string(k) + ".png", "picture 318x" + std::to_string(k));
  common::testing::FaultyDisk disk;
  EXPECT_TRUE(Run(disk, 3).empty());
  int held = 0, mostHeld = 0;
  for (const auto& step : disk.steps()) {
    if (step.step == common::DiskStep::OpenRead && step.name.rfind("images", 0) == 0) mostHeld = std::max(mostHeld, ++held);
    // A new thumbnail is put in place by naming it.
    if (step.step == common::DiskStep::GiveName) --held;
  }
  EXPECT_EQ(held, 0);
  EXPECT_LE(mostHeld, 96);
  EXPECT_GE(mostHeld, 2);
  for (int k = 1; k <= 300; ++k) {
    const int height = static_cast<int>(std::round(k / 2.0));
    ASSERT_EQ(ReadBytes("thumbs/p" + std::to_string(k) + ".png"), "PNG 159x" + std::to_string(height)) << k;
  }
  EXPECT_LE(maker_.Most(), 3);
  EXPECT_EQ(progress_.size(), 301u);
}

// The names of the files in `thumbs` with their bytes.
std::map<std::string, std::string> ThumbFiles() {
  std::map<std::string, std::string> files;
  if (!common::testing::IsFolder("thumbs")) return files;
  for (const std::string& name : FolderNames("thumbs")) files[name] = ReadBytes("thumbs/" + name);
  return files;
}

// Every disk step failing in turn, and the disk filling up: the failure is
// raised, each thumbnail is either missing or whole, no work file stays, the
// existing thumbnail and the pictures are as they were.
TEST_F(Thumbnails, AFailingDiskRaisesAndLeavesNoHalfThumbnail) {
  const std::map<std::string, std::string> pictures = {
      {"a.gif", "picture 400x300"}, {"b.jpg", "picture 300x400"}, {"c.png", "bad"}, {"d.bmp", "picture 10x10"}};
  const auto prepare = [&] {
    MakeFolder("images");
    for (const auto& [name, bytes] : pictures) WriteBytes("images/" + name, bytes);
  };
  const std::map<std::string, std::string> whole = {
      {"a.jpg", "JPEG 159x119"}, {"b.jpg", "JPEG 159x212"}, {"d.bmp", "BMP 159x159"}};
  const auto run = [this](common::Disk& disk) { Run(disk, 2); };
  const auto check = [&](const FaultyRun& failed) {
    // A listing of `images` that fails lists nothing: then nothing is made.
    if (failed.step != common::DiskStep::List) {
      EXPECT_EQ(failed.code, common::kDiskFull) << failed.context;
    }
    for (const auto& [name, bytes] : ThumbFiles()) {
      ASSERT_TRUE(whole.count(name)) << name << " is left " << failed.context;
      EXPECT_EQ(bytes, whole.at(name)) << name << " " << failed.context;
    }
    for (const auto& [name, bytes] : pictures) EXPECT_EQ(ReadBytes("images/" + name), bytes) << failed.context;
  };
  const std::size_t steps = common::testing::SweepFailingSteps(prepare, run, check);
  EXPECT_GE(steps, 3u * 4u);  // three thumbnails: create, write, name, close
  common::testing::SweepFillingDisk({0, 5, 12, 20, 30}, prepare, run, check);
}

// A picture that fails to be read (a failing device) is named by its error.
TEST_F(Thumbnails, APictureThatFailsToBeReadIsNamed) {
  MakeFolder("images");
  WriteBytes("images/a.gif", "picture 400x300");
  common::testing::FaultyDisk disk;
  disk.FailWhen([](common::DiskStep step, const std::string& name) {
    return step == common::DiskStep::Read && name.find("a.gif") != std::string::npos ? 1117 : 0;
  });
  try {
    Run(disk);
    ADD_FAILURE() << "no error";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), 1117);
    EXPECT_EQ(error.file(), "images/a.gif");
  }
}

// The run makes the thumbnails before any page: a thumbnail that can't be
// written stops it with the pages as they were.
TEST_F(Thumbnails, TheRunMakesThumbnailsBeforeThePages) {
  MakeFolder("images");
  WriteBytes("images/a.jpg", "picture 40x30");
  WriteBytes("images/b.png", "not a picture");
  expected::Fields fields;
  const auto run = [&](common::Disk& disk) {
    return albumsmith::RunAlbum(testdata::Fields(fields), [] { return 2222; }, [](const std::string&) {}, disk,
                                &maker_);
  };
  common::testing::FaultyDisk disk;
  disk.FailWhen([](common::DiskStep step, const std::string& name) {
    return step == common::DiskStep::GiveName && name.find("thumbs") != std::string::npos ? common::kDiskFull : 0;
  });
  EXPECT_EQ(common::testing::CodeOf([&] { run(disk); }), common::kDiskFull);
  EXPECT_FALSE(FileExists("index.html"));
  EXPECT_FALSE(FileExists("images/a.html"));
  EXPECT_EQ(FolderNames("thumbs"), std::vector<std::string>{});

  const albumsmith::AlbumRunResult result = run(testDisk);
  EXPECT_EQ(result.withoutThumbnail, std::vector<std::string>{"b.png"});
  EXPECT_EQ(ReadBytes("thumbs/a.jpg"), "JPEG 159x119");
  EXPECT_TRUE(FileExists("index.html"));
}

// The run tells the thumbnails made, then the pages written, each after it
// is done; a raise from there stops the run after that page: the pages
// before are new, those after as they were, and no reminder is set.
TEST_F(Thumbnails, TheRunTellsWhatItCountsAndStopsWhereTheProgressRaises) {
  MakeFolder("images");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteBytes(std::string("images/") + name, "picture 40x30");
  MakeFolder("thumbs");
  WriteBytes("thumbs/b.jpg", "mine");
  WriteBytes("images/b.html", "old b");
  using albumsmith::Counted;
  std::vector<std::tuple<Counted, std::size_t, std::size_t>> told;
  std::string status;
  struct Stop {};
  const auto run = [&](std::size_t stopAfterPage) {
    told.clear();
    return albumsmith::RunAlbum(
        testdata::Fields(expected::Fields{}), [] { return 2222; }, [&](const std::string& text) { status = text; },
        testDisk, &maker_, [&](Counted what, std::size_t done, std::size_t total) {
          told.emplace_back(what, done, total);
          if (what == Counted::Pages && done == stopAfterPage) throw Stop{};
        });
  };
  EXPECT_THROW(run(3), Stop);
  EXPECT_EQ(told, (std::vector<std::tuple<Counted, std::size_t, std::size_t>>{
                      {Counted::Thumbnails, 0, 2}, {Counted::Thumbnails, 1, 2}, {Counted::Thumbnails, 2, 2},
                      {Counted::Pages, 1, 5}, {Counted::Pages, 2, 5}, {Counted::Pages, 3, 5}}));
  EXPECT_TRUE(ReadBytes("images/a.html").ends_with("</html>\r\n"));
  EXPECT_EQ(ReadBytes("images/b.html"), "old b");
  EXPECT_FALSE(FileExists("images/c.html"));
  EXPECT_EQ(status, "");

  run(0);
  EXPECT_EQ(told.size(), 6u);  // nothing left to make: the thumbnails once with 0
  EXPECT_EQ(told.front(), std::make_tuple(Counted::Thumbnails, std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(told.back(), std::make_tuple(Counted::Pages, std::size_t{5}, std::size_t{5}));
  EXPECT_EQ(status, std::string(albumsmith::kMainReminder));
}

}  // namespace
