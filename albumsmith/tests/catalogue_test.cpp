#include "catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::PictureCatalogue;
using albumsmith::ScanPictures;
using common::testing::MakeFolder;
using common::testing::TempFolder;
using common::testing::WriteBytes;

struct Entry {
  std::string name;
  std::string thumb;
  std::string page;
};

// Reads positions 1 to Count(), so the picture at position k lands at index k - 1 of the result.
std::vector<Entry> Entries(const PictureCatalogue& catalogue) {
  std::vector<Entry> entries;
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) {
    entries.push_back({catalogue.PictureName(k), catalogue.ThumbName(k), catalogue.PageName(k)});
  }
  return entries;
}

// Order counts here: the entry at index i is compared with the picture at position i + 1, the
// number a failure prints.
void ExpectEntries(const PictureCatalogue& catalogue, const std::vector<Entry>& want) {
  const auto got = Entries(catalogue);
  // A differing count ends this helper before `got[i]` could run past its end; the calling test
  // still goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << "picture " << i + 1;
    EXPECT_EQ(got[i].thumb, want[i].thumb) << "picture " << i + 1;
    EXPECT_EQ(got[i].page, want[i].page) << "picture " << i + 1;
  }
}

TEST(ScanPictures, NoFolderOrNoPictureGivesAnEmptyCatalogue) {
  TempFolder folder;
  // Round 0 runs with no `images` folder at all, round 1 with one that holds only a text file, so
  // the order of the rounds matters.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      MakeFolder("images");
      WriteBytes("images/notes.txt", "x");
    }
    const PictureCatalogue catalogue = ScanPictures(testDisk);
    EXPECT_EQ(catalogue.Count(), 0u);
    // Positions outside the catalogue give an empty name rather than an error, and the page name
    // is then just the ".html" ending.
    EXPECT_EQ(catalogue.PictureName(0), "");
    EXPECT_EQ(catalogue.PictureName(1), "");
    EXPECT_EQ(catalogue.PageName(0), ".html");
    EXPECT_EQ(catalogue.PageName(1), ".html");
  }
}

TEST(ScanPictures, FormatsInFixedOrderWithTheirThumbnailAndPageNames) {
  TempFolder folder;
  MakeFolder("images");
  for (const char* name : {"beach.png", "a.bmp", "c.jpg", "z.gif", "Cat.GIF", "a.b.gif", "notes.txt", "D.JPG"}) {
    WriteBytes(std::string("images/") + name, "x");
  }
  MakeFolder("images/old.jpg");  // a folder whose name matches is listed like a file
  const PictureCatalogue catalogue = ScanPictures(testDisk);
  // GIFs come first, then JPGs, BMPs and PNGs, each group sorted ignoring case: "a.b.gif" stands
  // before "Cat.GIF". A GIF's thumbnail ends in ".jpg", the others keep their name. "a.b.gif"
  // takes "a.html", so "a.bmp" falls back to "a.bmp.html".
  ExpectEntries(catalogue, {
                               {"a.b.gif", "a.b.jpg", "a.html"},
                               {"Cat.GIF", "Cat.jpg", "Cat.html"},
                               {"z.gif", "z.jpg", "z.html"},
                               {"c.jpg", "c.jpg", "c.html"},
                               {"D.JPG", "D.JPG", "D.html"},
                               {"old.jpg", "old.jpg", "old.html"},
                               {"a.bmp", "a.bmp", "a.bmp.html"},
                               {"beach.png", "beach.png", "beach.html"},
                           });
  EXPECT_EQ(catalogue.PageName(catalogue.Count() + 1), ".html");
  EXPECT_EQ(catalogue.PictureName(catalogue.Count() + 1), "");
}

// Distinct pictures get distinct pages: a later picture whose first-dot page
// name (ignoring case) is taken gets its whole name followed by ".html", and
// when that is taken too, "-2.html", "-3.html" and so on.
TEST(PictureCatalogue, CollidingPageNamesAreMadeDistinct) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {{"cat.gif", "cat.jpg"}, {"cat.html", "cat.jpg.html"}},
      {{"2015-03-14 15.09.26.jpg", "2015-03-14 15.10.02.jpg"},
       {"2015-03-14 15.html", "2015-03-14 15.10.02.jpg.html"}},
      {{"cat.1.jpg", "cat.2.jpg", "cat.3.png"}, {"cat.html", "cat.2.jpg.html", "cat.3.png.html"}},
      {{"Cat.gif", "cAT.jpg"}, {"Cat.html", "cAT.jpg.html"}},
      {{"x.jpg.gif", "x.jpg"}, {"x.html", "x.jpg.html"}},
      {{"dog.jpg", "cat.jpg", "bird.png"}, {"dog.html", "cat.html", "bird.html"}},
      {{"x.gif", "X.JPG", "x.jpg"}, {"x.html", "X.JPG.html", "x.jpg-2.html"}},
      {{"a.gif", "A.GIF.x", "a.gif", "A.gif", "a.GIF"},
       {"a.html", "A.GIF.x.html", "a.gif.html", "A.gif-2.html", "a.GIF-3.html"}},
      {{"x.gif", "x.jpg", "x.jpg-2.gif", "x.JPG"}, {"x.html", "x.jpg.html", "x.jpg-2.gif.html", "x.JPG-2.html"}},
  };
  for (const Case& c : cases) {
    const PictureCatalogue catalogue = testdata::Catalogue(c.names);
    ASSERT_EQ(catalogue.Count(), c.pages.size());
    for (std::size_t k = 1; k <= c.pages.size(); ++k) EXPECT_EQ(catalogue.PageName(k), c.pages[k - 1]) << c.names[0];
  }
}

// No GIF's thumbnail names another picture's: where the GIF's first name
// (its name without the last four characters, then ".jpg") is, ignoring
// case, a picture's own name (one that comes later too) or an earlier GIF's
// thumbnail, it is the GIF's whole name followed by ".jpg", then "-2.jpg",
// "-3.jpg" and so on. Without a collision every name is the first one.
TEST(PictureCatalogue, AGifsThumbnailNeverNamesAnotherPictures) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> thumbs;
  };
  const Case cases[] = {
      {{"a.b.gif", "Cat.GIF", "z.gif", "c.jpg", "z.png"}, {"a.b.jpg", "Cat.jpg", "z.jpg", "c.jpg", "z.png"}},
      {{"cat.gif", "cat.jpg"}, {"cat.gif.jpg", "cat.jpg"}},
      {{"x.gif", "X.JPG"}, {"x.gif.jpg", "X.JPG"}},
      {{"x.jpg", "x.gif"}, {"x.jpg", "x.gif.jpg"}},
      {{"X.gif", "x.gif"}, {"X.jpg", "x.gif.jpg"}},
      {{"a.gif", "A.gif", "a.GIF"}, {"a.jpg", "A.gif.jpg", "a.GIF-2.jpg"}},
      {{"x.gif", "x.gif.jpg", "x.jpg"}, {"x.gif-2.jpg", "x.gif.jpg", "x.jpg"}},
      // x.gif moves to x.gif.jpg, which x.gif.gif, a later GIF, then gives up.
      {{"x.gif", "x.gif.gif", "x.jpg"}, {"x.gif.jpg", "x.gif.gif.jpg", "x.jpg"}},
      {{"x.gif", "X.GIF", "x.jpg", "x.GIF.jpg"}, {"x.gif-2.jpg", "X.GIF-3.jpg", "x.jpg", "x.GIF.jpg"}},
      {{".gif", ".jpg"}, {".gif.jpg", ".jpg"}},
      {{"p.gif", "p.bmp", "p.png"}, {"p.jpg", "p.bmp", "p.png"}},
  };
  for (const Case& c : cases) {
    const PictureCatalogue catalogue = testdata::Catalogue(c.names);
    ASSERT_EQ(catalogue.Count(), c.thumbs.size());
    for (std::size_t k = 1; k <= c.thumbs.size(); ++k) {
      EXPECT_EQ(catalogue.ThumbName(k), c.thumbs[k - 1]) << c.names[0] << " " << c.names[1] << ", picture " << k;
    }
  }
}

TEST(ScanPictures, HoldsMoreThan999Pictures) {
  TempFolder folder;
  MakeFolder("images");
  // Adding 10000 gives every name five digits, so sorting by text matches counting order and
  // position k holds number 10000 + k.
  for (int k = 1; k <= 1003; ++k) WriteBytes("images/pic" + std::to_string(10000 + k) + ".jpg", "");
  const PictureCatalogue catalogue = ScanPictures(testDisk);
  ASSERT_EQ(catalogue.Count(), 1003u);
  EXPECT_EQ(catalogue.PictureName(1000), "pic11000.jpg");
  EXPECT_EQ(catalogue.PictureName(1003), "pic11003.jpg");
  EXPECT_EQ(catalogue.PageName(1003), "pic11003.html");
  EXPECT_EQ(catalogue.ThumbName(1003), "pic11003.jpg");
}

}  // namespace
