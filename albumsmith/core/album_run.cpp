/*
 * Carries one album run through on the disk it is given. Interrupted work is cleared up first,
 * then the pictures are listed, and that one catalogue feeds the thumbnails, the index, the
 * slideshow and the picture pages. Nothing is caught here, so a reminder reaches the status only
 * after the pages it speaks of are written.
 */
#include "album_run.h"

#include "buttons.h"
#include "catalogue.h"
#include "common/io_error.h"
#include "common/replacement_file.h"
#include "index_page.h"
#include "packaging.h"
#include "page_file.h"
#include "page_head.h"
#include "picture_pages.h"

namespace albumsmith {

std::int32_t ChooseSpeed(bool fast, bool medium, bool slow, std::string_view typed) {
  if (fast) return 1331;
  if (medium) return 2222;
  if (slow) return 3113;
  return common::StrToInt(typed);
}

AlbumRunResult RunAlbum(const AlbumFields& fields, const SpeedSource& speed, const StatusSetter& setStatus,
                        common::Disk& disk, const ThumbnailMaker* thumbnailMaker,
                        const CountedProgress& progress) {
  // A packaging that was stopped midway is put back first: an index of half
  // an album is never written.
  RecoverPackaging(disk);
  // What a run stopped midway (killed, power lost) left would otherwise be
  // packaged with the pictures.
  for (const std::string_view folder : {"", "images", "thumbs", "restools", "res"}) {
    common::RemoveLeftoverWorkFiles(disk, folder, kWorkStem);
  }
  const PictureCatalogue catalogue = ScanPictures(disk);
  const bool secondary = !fields.secondaryAlbumPage.empty();
  // Has to equal the number of pageDone calls below: 10 pictures make 12 pages, or 14 with the
  // secondary pair, which shares the picture pages.
  const std::size_t pages = catalogue.Count() + (secondary ? 4 : 2);
  AlbumRunResult result;
  if (thumbnailMaker != nullptr) {
    result.withoutThumbnail =
        MakeMissingThumbnails(catalogue, *thumbnailMaker, disk, [&](std::size_t done, std::size_t total) {
          if (progress) progress(Counted::Thumbnails, done, total);
        }, 0, &result.tooBig);
  }
  WriteMissingButtons(disk);
  WriteMissingStyleSheet(disk);
  std::size_t done = 0;
  const auto pageDone = [&] {
    // One count runs on through main, picture and secondary pages; it is raised before the report,
    // so the first page reports 1.
    if (progress) progress(Counted::Pages, ++done, pages);
  };
  WriteIndexPage(Variant::Main, catalogue, fields, disk);
  pageDone();
  WriteSlideshowPage(Variant::Main, catalogue, fields, speed, disk);
  pageDone();
  WritePicturePages(catalogue, fields.homePage, disk, [&](std::size_t) { pageDone(); });
  // Set before the secondary pages, so a failure among those leaves this first reminder standing.
  setStatus(std::string(kMainReminder));
  if (secondary) {
    WriteIndexPage(Variant::Secondary, catalogue, fields, disk);
    pageDone();
    WriteSlideshowPage(Variant::Secondary, catalogue, fields, speed, disk);
    pageDone();
    setStatus(std::string(kSecondaryReminder));
  }
  return result;
}

}  // namespace albumsmith
