// The ten lines that begin the index and slideshow pages.
#pragma once

#include <string_view>

#include "album_fields.h"
#include "common/replacement_file.h"
#include "common/text_file.h"

namespace albumsmith {

// Which pair of album pages is written: the main one, or the one for the
// secondary site (index_2.html, slideshow_2.html).
enum class Variant { Main, Secondary };

// The names and links of one pair of album pages, chosen once from the
// variant: the pair's own two pages, which link to each other, and the
// addresses of its home and video icons. The texts are those of `fields`.
struct AlbumLinks {
  std::string_view indexPage;      // "index.html" or "index_2.html"
  std::string_view slideshowPage;  // "slideshow.html" or "slideshow_2.html"
  std::string_view albumPage;      // the home icon's link
  std::string_view videoPage;      // the video icon's link
};

AlbumLinks LinksOf(Variant variant, const AlbumFields& fields);

// The stem of the work files' names (common::ReplacementFile): each page is
// written to a new hidden file beside it, which then takes the page's place.
inline constexpr std::string_view kWorkStem = "albumsmith";

// The pages are made from the pictures and can be made again at any time:
// they are not forced onto the disk one by one, which would slow a large
// album down many times over.
inline constexpr auto kPageDurability = common::ReplacementFile::Durability::Cached;

void WritePageHead(common::CheckedTextFile& page);

}  // namespace albumsmith
