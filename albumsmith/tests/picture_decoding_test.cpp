// The thumbnail maker against what a hostile folder holds: pictures of other
// formats under the album's names, headers that ask for gigabytes, tall
// strips; and its memory budget, shared by every thread. No Qt here, so these
// run in the sanitized build too. The hostile pictures are the files of
// tests/pictures (made by make_hostile.py there).
#include "picture_thumbnail_maker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using albumsmith::PictureThumbnailMaker;
using albumsmith::ThumbnailFormat;
using albumsmith::ThumbnailOutcome;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(PICTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put16(std::string& s, std::uint32_t v) { s += static_cast<char>(v & 0xff), s += static_cast<char>(v >> 8 & 0xff); }
void Put32(std::string& s, std::uint32_t v) { Put16(s, v & 0xffff), Put16(s, v >> 16); }

// A BMP header: `bits` a pixel, `compression` (0 none, 1 runs of 8 bits),
// then `pixels` as they are.
std::string Bmp(std::int32_t width, std::int32_t height, int bits, int compression, const std::string& palette,
                const std::string& pixels) {
  std::string s = "BM";
  Put32(s, static_cast<std::uint32_t>(54 + palette.size() + pixels.size()));
  Put32(s, 0);
  Put32(s, static_cast<std::uint32_t>(54 + palette.size()));
  Put32(s, 40);
  Put32(s, static_cast<std::uint32_t>(width));
  Put32(s, static_cast<std::uint32_t>(height));
  Put16(s, 1);
  Put16(s, static_cast<std::uint32_t>(bits));
  Put32(s, static_cast<std::uint32_t>(compression));
  for (int k = 0; k < 5; ++k) Put32(s, 0);
  return s + palette + pixels;
}

// A 24-bit BMP of `width` x `height`, a gradient.
std::string Gradient(int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string pixels(static_cast<std::size_t>(stride) * height, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      char* p = &pixels[static_cast<std::size_t>(y) * stride + x * 3];
      p[0] = static_cast<char>(x * 255 / width), p[1] = static_cast<char>(y * 255 / height), p[2] = 90;
    }
  }
  return Bmp(width, height, 24, 0, "", pixels);
}

// The size a BMP thumbnail's header gives.
std::pair<int, int> BmpSize(const std::string& bmp) {
  EXPECT_GE(bmp.size(), 26u);
  if (bmp.size() < 26) return {0, 0};
  const auto u32 = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bmp[at]) | static_cast<unsigned char>(bmp[at + 1]) << 8 |
                            static_cast<unsigned char>(bmp[at + 2]) << 16 | static_cast<unsigned char>(bmp[at + 3]) << 24);
  };
  return {u32(18), u32(22)};
}

// Each hostile picture gets no thumbnail, and is told as the maker finds it:
// another format, damaged, or asking for more memory than the budget.
TEST(PictureDecoding, HostilePicturesGetNoThumbnail) {
  const std::pair<const char*, ThumbnailOutcome> cases[] = {
      {"outside.jpg", ThumbnailOutcome::Unreadable},        // SVG naming a file outside the folder
      {"fanout.png", ThumbnailOutcome::Unreadable},         // SVG of nested <use>
      {"text.gif", ThumbnailOutcome::Unreadable},           // SVG with text
      {"icon.bmp", ThumbnailOutcome::Unreadable},           // an icon
      {"tall.bmp", ThumbnailOutcome::Unreadable},           // 1 x 131172, its pixels cut short
      {"strip.gif", ThumbnailOutcome::Unreadable},          // 1 x 65535, its frame cut short
      {"progressive40000.jpg", ThumbnailOutcome::TooBig},   // 1.6 gigapixels
      {"progressive20000.jpg", ThumbnailOutcome::Unreadable},  // 400 MP, from its DC scan: cut short
  };
  const PictureThumbnailMaker maker;
  for (const auto& [name, outcome] : cases) {
    for (const ThumbnailFormat format : {ThumbnailFormat::Jpeg, ThumbnailFormat::Png}) {
      std::string thumbnail;
      EXPECT_EQ(maker.MakeThumbnail(Fixture(name), format, 159, thumbnail), outcome) << name;
      EXPECT_TRUE(thumbnail.empty()) << name;
    }
  }
  EXPECT_LE(maker.MostHeld(), 64u << 20);
}

// A picture's format is that of its bytes: a PNG is decoded as PNG, whatever
// thumbnail it is asked for; bytes of no format of the four are refused.
TEST(PictureDecoding, TheBytesSayTheFormat) {
  const PictureThumbnailMaker maker;
  std::string png, jpeg, back;
  ASSERT_EQ(maker.MakeThumbnail(Gradient(400, 300), ThumbnailFormat::Png, 159, png), ThumbnailOutcome::Made);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  ASSERT_EQ(maker.MakeThumbnail(png, ThumbnailFormat::Jpeg, 100, jpeg), ThumbnailOutcome::Made);
  ASSERT_EQ(jpeg.substr(0, 3), "\xff\xd8\xff");
  ASSERT_EQ(maker.MakeThumbnail(jpeg, ThumbnailFormat::Bmp, 50, back), ThumbnailOutcome::Made);
  EXPECT_EQ(BmpSize(back), std::make_pair(50, 38));
  for (const std::string& other : {std::string("\0\0\1\0", 4) + png, "<svg/>" + png, "II*\0" + png, std::string()}) {
    std::string thumbnail;
    EXPECT_EQ(maker.MakeThumbnail(other, ThumbnailFormat::Png, 159, thumbnail), ThumbnailOutcome::Unreadable);
  }
}

// A thumbnail is 159 wide and at most 8 x 159 high, whatever the picture's
// shape: a valid 1 x 131172 BMP (runs of 8 bits, most of it empty), a strip
// lying down, a picture smaller than its thumbnail.
TEST(PictureDecoding, ThumbnailsAreAtMostEightTimesAsHighAsWide) {
  std::string runs;
  for (int k = 0; k < 40; ++k) runs += std::string("\x01\x01\x00\x00", 4);  // a pixel, end of the row
  runs += std::string("\x00\x01", 2);                                       // end of the picture
  const std::string palette("\x00\x00\xff\x00\xff\x00\x00\x00", 8);         // red, blue
  const std::pair<std::string, std::pair<int, int>> cases[] = {
      {Bmp(1, 131172, 8, 1, palette, runs), {159, 1272}},
      {Gradient(3000, 2), {159, 1}},
      {Gradient(2, 3000), {159, 1272}},
      {Gradient(40, 30), {159, 119}},
  };
  const PictureThumbnailMaker maker;
  for (const auto& [picture, size] : cases) {
    std::string thumbnail;
    ASSERT_EQ(maker.MakeThumbnail(picture, ThumbnailFormat::Bmp, 159, thumbnail), ThumbnailOutcome::Made);
    EXPECT_EQ(BmpSize(thumbnail), size);
  }
}

// The budget is the maker's, for every thread at once: a picture needing
// more than all of it is too big; pictures needing part of it wait their
// turn, and together never hold more.
TEST(PictureDecoding, TheBudgetIsSharedByEveryThread) {
  const std::string picture = Gradient(4000, 300);  // about 1.3 MB to decode
  {
    const PictureThumbnailMaker small(1 << 20);
    std::string thumbnail;
    EXPECT_EQ(small.MakeThumbnail(picture, ThumbnailFormat::Jpeg, 159, thumbnail), ThumbnailOutcome::TooBig);
  }
  const PictureThumbnailMaker maker(3 << 20);  // two such pictures at a time
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 4; ++k) {
        std::string thumbnail;
        if (maker.MakeThumbnail(picture, ThumbnailFormat::Jpeg, 159, thumbnail) == ThumbnailOutcome::Made) ++made;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(made, 32);
  EXPECT_LE(maker.MostHeld(), 3u << 20);
  EXPECT_GT(maker.MostHeld(), 1u << 20);
}

}  // namespace
