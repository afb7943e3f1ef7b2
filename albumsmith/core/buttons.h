// The button images that the pages link to in the folder `restools`: the
// program carries its own set and puts in place those that are missing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"

namespace albumsmith {

// The folder of the button images, below the working folder.
inline constexpr std::string_view kButtonFolder = "restools";

struct ButtonImage {
  std::string_view name;   // "home.gif", "_home.gif", ...
  std::string_view bytes;  // a 30x30 GIF
};

// The program's own button images: home, slideshow, index, videoplay, first,
// prev, next, last, left and right, each enabled and disabled ("_" in front),
// in that order. Built into the program from albumsmith/data/buttons.
std::span<const ButtonImage> SuiteButtonImages();

// Writes into `restools` each of the program's button images that it lacks,
// as a new file (common::ReplacementFile); a name of any kind that is there
// already is never touched. `restools` is made when an image is missing and
// it is. Gives the names written. A failure of the disk raises
// common::IoError; the images written before it stay.
std::vector<std::string> WriteMissingButtons(common::Disk& disk);

}  // namespace albumsmith
