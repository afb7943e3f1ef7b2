// Gathering the finished album into a fresh folder `Album`.
#pragma once

#include <string_view>

#include "common/disk.h"
#include "run_progress.h"

namespace albumsmith {

// Clears `res`, clears an earlier `Album`, creates `Album` with `images`,
// `restools` and `thumbs`, copies one thumbnail into `Album` itself, moves
// the pictures with their pages and the thumbnails, copies `restools`, moves
// the album pages (the secondary pair only when `secondaryAlbumPage`, the
// secondary site's album address, is not empty) and removes the emptied `images` and `thumbs`.
//
// Every entry is addressed by its name as listed, so that two names that
// differ only in case are two files. A folder reached through a symbolic link
// is not emptied: a linked `res` is left as it is, a linked `Album` stops
// packaging (below), and the files of a linked `images` or `thumbs` are
// copied into `Album` while the link and its folder stay as they were.
//
// An earlier `Album` that clearing could not remove (it holds a folder or a
// file that can't be deleted, or is a link) raises common::IoError(183)
// before anything is deleted, copied or moved.
//
// From the creation of `Album` on, packaging is all or nothing: a failed
// folder creation, copy, move or listing undoes every step since (moved
// entries go back, copies are deleted, the new folders are removed) and then
// raises common::IoError with its code; the folder is then as before, but for
// the cleared `res` and earlier `Album`. A copy passes over a folder, since
// only files are copied; an album page that was never written is passed
// over. Deletions and the removal of the emptied folders report nothing.
//
// `progress` is told the entries and pages gathered of all there are.
void PackageAlbum(std::string_view secondaryAlbumPage, common::Disk& disk,
                  const Progress& progress = {});

}  // namespace albumsmith
