// The thumbnails of the index page: every picture whose thumbnail is missing
// from the folder `thumbs` gets one, 159 pixels wide, made by a
// ThumbnailMaker (the window's side decodes and encodes the pictures; this
// side only reads them, hands them out and writes what comes back).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "common/disk.h"
#include "run_progress.h"

namespace albumsmith {

// The width of a thumbnail: that of the index page's cells.
inline constexpr int kThumbnailWidth = 159;

// The folder of the thumbnails, below the working folder.
inline constexpr std::string_view kThumbFolder = "thumbs";

// The file format a thumbnail name asks for, by its extension (any case):
// ".png" PNG, ".bmp" BMP, anything else (".jpg", and a GIF's thumbnail, whose
// name ends in ".jpg") JPEG.
enum class ThumbnailFormat { Jpeg, Png, Bmp };
ThumbnailFormat ThumbnailFormatFor(std::string_view thumbName);

// What became of a picture's thumbnail: made, not a picture that can be read
// (damaged, or not in one of the four formats), or too big to decode within
// the memory the thumbnails may take.
enum class ThumbnailOutcome { Made, Unreadable, TooBig };

// Turns the bytes of a picture file into the bytes of its thumbnail.
class ThumbnailMaker {
 public:
  virtual ~ThumbnailMaker() = default;
  // Decodes `picture` (the whole file, whatever format its bytes are in; of
  // an animated picture its first frame), upright by its EXIF orientation,
  // and encodes it `width` pixels wide, the height by the aspect ratio
  // (rounded, at least 1), in `format`, into `thumbnail`. False when the
  // bytes can't be decoded. Called from several threads at once.
  virtual bool Make(std::string_view picture, ThumbnailFormat format, int width, std::string& thumbnail) const = 0;
  // As Make, telling a picture too big to decode from one that can't be read.
  virtual ThumbnailOutcome MakeThumbnail(std::string_view picture, ThumbnailFormat format, int width,
                                         std::string& thumbnail) const {
    return Make(picture, format, width, thumbnail) ? ThumbnailOutcome::Made : ThumbnailOutcome::Unreadable;
  }
  // Called on the caller's thread before the first Make of a run that has
  // thumbnails to make: may raise what keeps the maker from making any.
  virtual void Prepare() const {}
};

// For every picture of `catalogue` whose thumbnail `thumbs` + ThumbName is
// not in the listing of `thumbs` under exactly that name, byte for byte (an
// entry of any kind of that name counts and is never touched; one that
// differs only in case does not count and stays as it is), in catalogue
// order: reads the picture, has `maker` make the thumbnail and writes it as a
// new file of exactly that name (common::ReplacementFile: there is never half
// a thumbnail), beside any case variant. `thumbs` is made when a thumbnail is missing and it is. Several
// pictures are decoded at once, one per processor up to `threads` (0: as many
// as there are processors); pictures are read ahead of the one whose
// thumbnail is written next, so that a slow picture keeps no thread waiting,
// but never more than 64 MB of picture files waiting to be decoded (or one
// picture), whatever their number. `progress` is told on the caller's thread,
// once with 0 before the first and after each picture that lacked one.
//
// A picture that can't be decoded, or that is no regular file (a folder named
// old.jpg), or that is larger than kLargestPicture bytes, gets no thumbnail;
// its name is in the list that comes back, in catalogue order; of those, the
// ones the maker found too big to decode are in `tooBig` too. Any failure of
// the disk (reading a picture, making `thumbs`, writing a thumbnail) raises
// common::IoError; thumbnails written before it stay.
std::vector<std::string> MakeMissingThumbnails(const PictureCatalogue& catalogue, const ThumbnailMaker& maker,
                                               common::Disk& disk, const Progress& progress = {},
                                               unsigned threads = 0, std::vector<std::string>* tooBig = nullptr);

// The largest picture file that is read to make a thumbnail.
inline constexpr long long kLargestPicture = 256LL << 20;

}  // namespace albumsmith
