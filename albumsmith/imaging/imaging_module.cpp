// The module that the command line loads to make thumbnails: the decoders of
// the four formats, behind the maker's plain interface. One maker for the
// process, so that its memory budget is that of the whole run.
#include "picture_thumbnail_maker.h"

extern "C" __attribute__((visibility("default"))) const albumsmith::ThumbnailMaker* albumsmith_thumbnail_maker() {
  static const albumsmith::PictureThumbnailMaker maker;
  return &maker;
}
