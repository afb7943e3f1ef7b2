// Thumbnails made with Qt's image readers and writers. A JPEG is decoded at
// the smallest of libjpeg's reduced scales (1/2, 1/4, 1/8) that is still at
// least as large as the thumbnail, so a camera's photo is never decoded
// whole; an animated GIF gives its first frame; the EXIF orientation turns
// the picture upright. Needs no display and no application object.
//
// Qt's image readers tell of a damaged picture on standard error (the
// logging categories "qt.gui.imageio" and "qt.gui.imageio.*"); the run names
// every picture that got no thumbnail itself, so from the first maker on,
// those categories of the process give no debug, info or warning messages.
// Every other category is left as it was.
#pragma once

#include "thumbnails.h"

namespace albumsmith {

class QtThumbnailMaker : public ThumbnailMaker {
 public:
  QtThumbnailMaker();
  bool Make(std::string_view picture, ThumbnailFormat format, int width, std::string& thumbnail) const override;
};

}  // namespace albumsmith
