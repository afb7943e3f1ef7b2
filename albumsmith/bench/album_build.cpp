// One run of "Luu ket qua" in the working folder, as the window does it,
// without a display: the missing thumbnails, the button images and the
// pages. For the whole-process timings of compare_thumbnails.sh, until the
// program itself has a command line for it. Prints the pictures that got no
// thumbnail; exits 1 with the error's message on a failure.
#include <cstdio>
#include <exception>

#include "album_run.h"
#include "picture_thumbnail_maker.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

}  // namespace

int main() {
  try {
    const albumsmith::PictureThumbnailMaker maker;
    albumsmith::AlbumFields fields;
    fields.title = "ALBUM ANH";
    const albumsmith::AlbumRunResult result = albumsmith::RunAlbum(
        fields, [] { return 2222; }, [](const std::string&) {}, realDisk,
        &maker);
    for (const std::string& name : result.withoutThumbnail) std::printf("no thumbnail: %s\n", name.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
