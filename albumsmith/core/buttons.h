// The button images that the pages link to in the folder `restools`, and the
// style sheet they link in `res`: the program carries its own and puts in
// place those that are missing.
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

// Writes into `restools` each of the program's button images that its
// listing lacks under exactly the name the pages link, byte for byte, as a
// new file of exactly that name (common::ReplacementFile): `Home.GIF` is not
// `home.gif`, and stays beside it. An entry of any kind of the name is never
// touched. `restools` is made when an image is missing and it is. Gives the
// names written. A failure of the disk raises common::IoError; the images
// written before it stay.
std::vector<std::string> WriteMissingButtons(common::Disk& disk);

// The album's style folder and the style sheet that the index and slideshow
// pages link ("res/st.css").
inline constexpr std::string_view kStyleFolder = "res";
inline constexpr std::string_view kStyleSheetName = "st.css";

// The program's own style sheet: the look the pages' attributes give, their
// classes (index_table, pcp, bott, copyr) styled, and the pictures of the
// index and the slideshow kept within the window. Built into the program from
// albumsmith/data/st.css.
std::string_view SuiteStyleSheet();

// Writes the program's style sheet as `res/st.css` when the listing of `res`
// lacks exactly that name, as WriteMissingButtons writes a button image; an
// existing one is never touched. True when it was written.
bool WriteMissingStyleSheet(common::Disk& disk);

}  // namespace albumsmith
