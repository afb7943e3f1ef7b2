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
// once page k is in place.
void WritePicturePages(const PictureCatalogue& catalogue, std::string_view homePage,
                       common::Disk& disk,
                       const std::function<void(std::size_t k)>& written = {});

}  // namespace albumsmith
