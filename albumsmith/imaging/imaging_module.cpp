// The module that the command line loads to make thumbnails: Qt's image
// readers and writers, behind the maker's plain interface.
#include "qt_thumbnail_maker.h"

extern "C" __attribute__((visibility("default"))) const albumsmith::ThumbnailMaker* albumsmith_thumbnail_maker() {
  static const albumsmith::QtThumbnailMaker maker;
  return &maker;
}
