// The module that the command line loads to make thumbnails: the decoders of
// the four formats, behind the maker's plain interface. One maker for the
// process, so that its memory budget is that of the whole run.
#include <new>

#include "picture_thumbnail_maker.h"

namespace {

// The maker as the command program sees it. The module has a C++ runtime of
// its own, so no exception may leave it: what the decoders raise is told as
// the outcome that the thumbnails' workers give it (no memory: too big;
// anything else: unreadable).
class ModuleMaker final : public albumsmith::ThumbnailMaker {
 public:
  bool Make(std::string_view picture, albumsmith::ThumbnailFormat format, int width,
            std::string& thumbnail) const override {
    try {
      return maker_.Make(picture, format, width, thumbnail);
    } catch (...) {
      return false;
    }
  }
  albumsmith::ThumbnailOutcome MakeThumbnail(std::string_view picture, albumsmith::ThumbnailFormat format, int width,
                                             std::string& thumbnail) const override {
    try {
      return maker_.MakeThumbnail(picture, format, width, thumbnail);
    } catch (const std::bad_alloc&) {
      return albumsmith::ThumbnailOutcome::TooBig;
    } catch (...) {
      return albumsmith::ThumbnailOutcome::Unreadable;
    }
  }

 private:
  albumsmith::PictureThumbnailMaker maker_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const albumsmith::ThumbnailMaker* albumsmith_thumbnail_maker() {
  static const ModuleMaker maker;
  return &maker;
}
