// Thumbnails made by the decoders of the album's four formats alone: JPEG
// (libjpeg-turbo), PNG (libpng), GIF (giflib) and BMP (its own). The format
// is that of the picture's first bytes, whatever its name; any other content
// (SVG, ICO, text) gets no thumbnail. The decoders read the bytes they are
// handed and nothing else: no file, no plugin, no font.
//
// Memory is bounded for the maker as a whole, whatever the number of threads
// that call it: each picture's decoding needs are worked out from its header
// before anything is allocated, and taken from one budget (kDecodeBudget);
// a picture waits while others hold what it needs. The picture is shrunk
// while it is decoded (a JPEG at libjpeg's reduced scales 1/2, 1/4, 1/8, the
// others row by row into the thumbnail's cells), so no decoded picture is
// ever held whole. A progressive JPEG whose coefficients would not fit is
// decoded at 1/8 from its DC scans alone, by the maker itself. A picture that
// needs more than the whole budget, or has more than kMostPixels pixels, is
// too big.
//
// A thumbnail is `width` wide and as high as the picture's shape gives, at
// most kTallest times `width`; an animated GIF gives its first frame; a
// JPEG's EXIF orientation turns it upright; transparency becomes white in a
// JPEG or BMP thumbnail.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "thumbnails.h"

namespace albumsmith {

class PictureThumbnailMaker : public ThumbnailMaker {
 public:
  // The memory the decoders of all threads may hold at once.
  static constexpr std::size_t kDecodeBudget = std::size_t{400} << 20;
  // The most pixels of a picture that is decoded (time is bounded too).
  static constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 30;
  // A thumbnail's height is at most this many times its width.
  static constexpr int kTallest = 8;

  explicit PictureThumbnailMaker(std::size_t budget = kDecodeBudget) : budget_(budget) {}
  bool Make(std::string_view picture, ThumbnailFormat format, int width, std::string& thumbnail) const override;
  ThumbnailOutcome MakeThumbnail(std::string_view picture, ThumbnailFormat format, int width,
                                 std::string& thumbnail) const override;

  // Takes `bytes` of the budget, waiting (first come, first served) while
  // others hold too much of it; false at once when `bytes` exceeds the whole.
  bool Reserve(std::size_t bytes) const;
  void Release(std::size_t bytes) const;
  std::size_t Budget() const { return budget_; }
  // The most that was held at once (for the tests).
  std::size_t MostHeld() const;

 private:
  const std::size_t budget_;
  mutable std::mutex mutex_;
  mutable std::condition_variable freed_;
  mutable std::size_t held_ = 0;
  mutable std::size_t mostHeld_ = 0;
  mutable std::uint64_t nextTicket_ = 0;
  mutable std::uint64_t serving_ = 0;
};

}  // namespace albumsmith
