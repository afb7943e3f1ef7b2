// The slideshow page: one picture at a time, driven by a small script that
// preloads the album's pictures and shows the next when its timer runs out.
#pragma once

#include <cstdint>
#include <functional>

#include "album_fields.h"
#include "catalogue.h"
#include "page_head.h"

namespace albumsmith {

// Gives the slideshow speed in milliseconds; may raise common::ConvertError.
using SpeedSource = std::function<std::int32_t()>;

// Writes "slideshow.html" (main) or "slideshow_2.html" (secondary) in the
// working folder, in place of an existing file. `speed` is asked once, when
// the speed line (line 27) is due; an error it raises goes on, and the page
// stays as it was before (missing when it was). Raises common::IoError when
// the page can't be written; an existing page then stays as it was.
void WriteSlideshowPage(Variant variant, const PictureCatalogue& catalogue, const AlbumFields& fields,
                        const SpeedSource& speed, common::Disk& disk);

}  // namespace albumsmith
