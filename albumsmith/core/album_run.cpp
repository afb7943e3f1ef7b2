#include "album_run.h"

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

void RunAlbum(const AlbumFields& fields, const SpeedSource& speed, const StatusSetter& setStatus,
              common::Disk& disk, const Progress& progress) {
  const PictureCatalogue catalogue = ScanPictures(disk);
  const bool secondary = !fields.secondaryAlbumPage.empty();
  const std::size_t total = catalogue.Count() + (secondary ? 4 : 2);
  std::size_t done = 0;
  const auto pageDone = [&] {
    if (progress) progress(++done, total);
  };
  WriteIndexPage(Variant::Main, catalogue, fields, disk);
  pageDone();
  WriteSlideshowPage(Variant::Main, catalogue, fields, speed, disk);
  pageDone();
  WritePicturePages(catalogue, fields.homePage, disk, [&](std::size_t) { pageDone(); });
  setStatus(std::string(kMainReminder));
  if (secondary) {
    WriteIndexPage(Variant::Secondary, catalogue, fields, disk);
    pageDone();
    WriteSlideshowPage(Variant::Secondary, catalogue, fields, speed, disk);
    pageDone();
    setStatus(std::string(kSecondaryReminder));
  }
}

}  // namespace albumsmith
