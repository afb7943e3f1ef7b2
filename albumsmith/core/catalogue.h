// The pictures of the album: every entry of the folder `images` that matches
// "*.gif", "*.jpg", "*.bmp" or "*.png", in that order of formats, with the
// name of its thumbnail and of its own page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/disk.h"

namespace albumsmith {

class PictureCatalogue {
 public:
  // Adds picture N+1. `gif` says the picture was found by the GIF pattern,
  // whose thumbnails are JPEG files of the same base name (see ThumbName).
  void Add(std::string name, bool gif);

  // Makes room for `count` pictures in all, added after.
  void Reserve(std::size_t count);
  // N, the number of pictures. There is no fixed limit.
  std::size_t Count() const { return pictures_.size(); }

  // The name of picture k as listed (k from 1 to N); the empty text for
  // k = 0 and for k past the count.
  const std::string& PictureName(std::size_t k) const;

  // The thumbnail name of picture k (k from 1 to N), below the folder
  // `thumbs`; the empty text otherwise. A picture's thumbnail has the
  // picture's own name; a GIF's has its name without the last four
  // characters followed by ".jpg", unless that names, ignoring ASCII case,
  // another picture of the catalogue (one added later too) or the thumbnail
  // of an earlier GIF: then its whole name followed by ".jpg", else by
  // "-2.jpg", "-3.jpg" and so on, the first that is neither. So no GIF's
  // thumbnail is another picture's (x.gif and x.jpg: x.gif.jpg and x.jpg).
  const std::string& ThumbName(std::size_t k) const;

  // The file name of picture k's own page in `images`: the name up to its
  // first dot, then ".html". When that gives the page name of an earlier
  // picture (ignoring ASCII case), the later picture's page is its whole
  // file name followed by ".html"; when that is taken too, the whole name
  // followed by "-2.html", else "-3.html", and so on, the first that no
  // earlier picture's page has: no page replaces another. For k = 0 and k
  // past the count: ".html".
  const std::string& PageName(std::size_t k) const;

 private:
  struct Picture {
    std::string name;
    std::string thumb;
    std::string page;
  };
  // Gives GIF picture `index` (0 for picture 1) the first thumbnail name
  // of its rule that no picture's name and no earlier GIF's thumbnail
  // takes; a later GIF that held that name gives it up and is settled
  // again, and so on.
  void SettleGifThumb(std::size_t index);

  std::vector<Picture> pictures_;
  std::unordered_set<std::string> pagesUpper_;  // page names so far, a-z upper-cased
  std::unordered_set<std::string> namesUpper_;  // the pictures' own names, a-z upper-cased
  // The GIFs' thumbnail names, a-z upper-cased, each with the index of its GIF.
  std::unordered_map<std::string, std::size_t> gifThumbsUpper_;
};

// The thumbnail name for a picture name by the first rule alone: a GIF's name
// without its last four characters followed by ".jpg"; any other picture's
// own name. (PictureCatalogue::ThumbName moves a GIF's where that is taken.)
std::string ThumbNameFor(std::string_view name, bool gif);

// Lists the folder `images` below the working folder. A missing or empty
// folder gives an empty catalogue; nothing here raises.
PictureCatalogue ScanPictures(common::Disk& disk);

}  // namespace albumsmith
