// The thumbnail maker on arbitrary bytes, as a hostile folder may hold them
// under a picture's name. It must never crash, hang or go past its memory
// budget; what it makes is a thumbnail of the asked format, 159 wide and at
// most 8 x 159 high.
//
// Input: the picture's bytes; their length picks the thumbnail's format.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "picture_thumbnail_maker.h"

namespace {

using albumsmith::PictureThumbnailMaker;
using albumsmith::ThumbnailFormat;
using albumsmith::ThumbnailOutcome;

// A smaller budget than a run's, so that a header that asks for more is
// found within the fuzzer's memory limit; and a tight one, with which a
// progressive JPEG comes from its DC scans alone.
const PictureThumbnailMaker maker(std::size_t{256} << 20);
const PictureThumbnailMaker tight(std::size_t{3} << 20);

[[noreturn]] void Broken(const char* what) {
  __builtin_printf("broken: %s\n", what);
  __builtin_trap();
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 | std::uint32_t{static_cast<unsigned char>(s[at + 3])} << 24;
}

}  // namespace

namespace {

void Check(const PictureThumbnailMaker& maker, std::size_t budget, std::string_view picture, ThumbnailFormat format) {
  std::string thumbnail;
  const ThumbnailOutcome outcome = maker.MakeThumbnail(picture, format, 159, thumbnail);
  if (maker.MostHeld() > budget) Broken("past the budget");
  if (outcome != ThumbnailOutcome::Made) {
    if (!thumbnail.empty()) Broken("a thumbnail where none was made");
    return;
  }
  switch (format) {
    case ThumbnailFormat::Bmp: {
      if (thumbnail.size() < 54 || thumbnail.compare(0, 2, "BM") != 0) Broken("not a BMP");
      const std::uint32_t width = Le32(thumbnail, 18), height = Le32(thumbnail, 22);
      if (width != 159 || height < 1 || height > 8 * 159) Broken("the thumbnail's size");
      break;
    }
    case ThumbnailFormat::Jpeg:
      if (thumbnail.compare(0, 3, "\xff\xd8\xff") != 0) Broken("not a JPEG");
      break;
    case ThumbnailFormat::Png:
      if (thumbnail.compare(0, 4, "\x89PNG") != 0) Broken("not a PNG");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view picture(reinterpret_cast<const char*>(data), size);
  const ThumbnailFormat formats[] = {ThumbnailFormat::Bmp, ThumbnailFormat::Jpeg, ThumbnailFormat::Png};
  const ThumbnailFormat format = formats[size % 3];
  Check(maker, std::size_t{256} << 20, picture, format);
  if (picture.substr(0, 2) == "\xff\xd8" && picture.find("\xff\xc2") != std::string_view::npos) {
    Check(tight, std::size_t{3} << 20, picture, format);
  }
  return 0;
}
