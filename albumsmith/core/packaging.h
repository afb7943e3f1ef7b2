// Gathering the finished album into a fresh folder `Album`.
#pragma once

#include <string_view>

#include "common/disk.h"

namespace albumsmith {

// Clears `res`, clears an earlier `Album`, creates `Album` with `images`,
// `restools` and `thumbs`, copies one thumbnail into `Album` itself, moves
// the pictures with their pages and the thumbnails, copies `restools`, moves
// the album pages (the secondary pair only when `secondaryAlbumPage`, the
// text of Edit8, is not empty) and removes the emptied `images` and `thumbs`.
//
// An earlier `Album` that clearing could not remove (it holds a folder or a
// file that can't be deleted) raises common::IoError(183) before anything is
// deleted, copied or moved; so does a failed creation of the four folders.
// A copy or move of a listed entry (other than "." and "..") that fails
// raises common::IoError with its code and ends packaging there: what was
// already moved into `Album` stays there. A copy passes over a folder, since
// only files are copied. Deletions, the moves of the album pages and the
// removal of the emptied folders report nothing.
void PackageAlbum(std::string_view secondaryAlbumPage, common::Disk& disk = common::SystemDisk());

}  // namespace albumsmith
