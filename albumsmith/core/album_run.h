// The run of "Luu ket qua": the catalogue, the album pages, the picture pages
// and the status reminders, in this order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "album_fields.h"
#include "common/disk.h"
#include "run_progress.h"
#include "slideshow_page.h"
#include "thumbnails.h"

namespace albumsmith {

// The reminders that the run leaves in the status field.
inline constexpr std::string_view kMainReminder =
    "Ket thuc; Doi ten Album; Sua Tieu de o index.html; Cho link den index.html va Post Album len mang!";
inline constexpr std::string_view kSecondaryReminder =
    "Ket thuc; Doi ten Album; Sua Tieu de o index_2.html; Cho link den index.html va Post Album len mang!";

// The slideshow speed for the window's choice: fast 1331, medium 2222, slow
// 3113, tested in that order; otherwise the typed text as a whole number
// (raises common::ConvertError). The typed text is read only in that case.
std::int32_t ChooseSpeed(bool fast, bool medium, bool slow, std::string_view typed);

using StatusSetter = std::function<void(const std::string&)>;

// What a run that ended well leaves for the window to tell.
struct AlbumRunResult {
  // The pictures that lack a thumbnail and got none (not decodable, or too
  // big), in catalogue order; those too big to decode also in tooBig.
  std::vector<std::string> withoutThumbnail;
  std::vector<std::string> tooBig;
};

// Lists the pictures, makes the missing thumbnails with `thumbnailMaker`
// (MakeMissingThumbnails; none without a maker), writes the missing button
// images (WriteMissingButtons) and the missing style sheet `res/st.css`
// (WriteMissingStyleSheet), writes index.html, slideshow.html and the
// picture pages, sets the first reminder; when the secondary album page is
// not empty, writes index_2.html and slideshow_2.html and sets the second
// reminder. An error ends the run where it strikes and propagates; a page
// that the run had not finished stays as it was. `progress` is told the
// thumbnails made of all the run makes (once with 0 first), then the pages
// written of all it writes, each after the unit is done: an error it raises
// stops the run there.
AlbumRunResult RunAlbum(const AlbumFields& fields, const SpeedSource& speed, const StatusSetter& setStatus,
                        common::Disk& disk, const ThumbnailMaker* thumbnailMaker = nullptr,
                        const CountedProgress& progress = {});

}  // namespace albumsmith
