// The ten lines that begin the index and slideshow pages.
#pragma once

#include <string_view>

#include "common/replacement_file.h"
#include "common/text_file.h"

namespace albumsmith {

// Which pair of album pages is written: the main one, or the one for the
// secondary site (index_2.html, slideshow_2.html).
enum class Variant { Main, Secondary };

// The stem of the work files' names (common::ReplacementFile): each page is
// written to a new hidden file beside it, which then takes the page's place.
inline constexpr std::string_view kWorkStem = "albumsmith";

// The pages are made from the pictures and can be made again at any time:
// they are not forced onto the disk one by one, which would slow a large
// album down many times over.
inline constexpr auto kPageDurability = common::ReplacementFile::Durability::Cached;

void WritePageHead(common::CheckedTextFile& page);

}  // namespace albumsmith
