#include "album_run.h"

#include "buttons.h"
#include "catalogue.h"
#include "common/io_error.h"
#include "index_page.h"
#include "picture_pages.h"

namespace albumsmith {

std::int32_t ChooseSpeed(bool fast, bool medium, bool slow, std::string_view typed) {
  if (fast) return 1331;
  if (medium) return 2222;
  if (slow) return 3113;
  return common::StrToInt(typed);
}

AlbumRunResult RunAlbum(const AlbumFields& fields, const SpeedSource& speed, const StatusSetter& setStatus,
                        common::Disk& disk, const ThumbnailWork& thumbnails) {
  const PictureCatalogue catalogue = ScanPictures(disk);
  AlbumRunResult result;
  if (thumbnails.maker) {
    result.withoutThumbnail = MakeMissingThumbnails(catalogue, *thumbnails.maker, disk, thumbnails.progress);
  }
  WriteMissingButtons(disk);
  WriteIndexPage(Variant::Main, catalogue, fields, disk);
  WriteSlideshowPage(Variant::Main, catalogue, fields, speed, disk);
  WritePicturePages(catalogue, fields.homePage, disk);
  setStatus(std::string(kMainReminder));
  if (!fields.secondaryAlbumPage.empty()) {
    WriteIndexPage(Variant::Secondary, catalogue, fields, disk);
    WriteSlideshowPage(Variant::Secondary, catalogue, fields, speed, disk);
    setStatus(std::string(kSecondaryReminder));
  }
  return result;
}

}  // namespace albumsmith
