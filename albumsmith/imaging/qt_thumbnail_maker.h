// Thumbnails made with Qt's image readers and writers. A JPEG is decoded at
// the smallest of libjpeg's reduced scales (1/2, 1/4, 1/8) that is still at
// least as large as the thumbnail, so a camera's photo is never decoded
// whole; an animated GIF gives its first frame; the EXIF orientation turns
// the picture upright. Needs no display and no application object.
#pragma once

#include "thumbnails.h"

namespace albumsmith {

class QtThumbnailMaker : public ThumbnailMaker {
 public:
  bool Make(std::string_view picture, ThumbnailFormat format, int width, std::string& thumbnail) const override;
};

}  // namespace albumsmith
