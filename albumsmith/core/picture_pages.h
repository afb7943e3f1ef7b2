// One page per picture, in the folder `images` beside the picture: buttons to
// the slideshow, the index and the first, previous, next and last pictures,
// the picture between two arrows, its name as caption and a footer.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "catalogue.h"
#include "common/disk.h"

namespace albumsmith {

// Writes the pages of pictures 1 to N in catalogue order, each in place
// before the next is begun; nothing when N is 0. `homePage` (the user's home page) is the
// footer's link. A page that can't be written raises common::IoError: the
// pages before it stay complete, an existing file of its name stays as it
// was and no later page is written. `written`, when given, is called with k
// on the caller's thread once page k is in place; what it raises stops the
// run there. The pages are made on up to `threads` worker threads (0: as the
// processors allow) a few ahead of the one put in place, and put in place
// on the caller's thread in catalogue order: a page made ahead of a failure
// is never named, and its file without a name goes with it.
void WritePicturePages(const PictureCatalogue& catalogue, std::string_view homePage,
                       common::Disk& disk,
                       const std::function<void(std::size_t k)>& written = {}, unsigned threads = 0);

}  // namespace albumsmith
