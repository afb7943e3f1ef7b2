// The ten lines that begin the index and slideshow pages.
#pragma once

#include "common/text_file.h"

namespace albumsmith {

// Which pair of album pages is written: the main one, or the one for the
// secondary site (index_2.html, slideshow_2.html).
enum class Variant { Main, Secondary };

void WritePageHead(common::CheckedTextFile& page);

}  // namespace albumsmith
