// Gathering the finished album into a fresh folder `Album`.
#pragma once

#include <string_view>

namespace albumsmith {

// Clears `res`, clears an earlier `Album`, creates `Album` with `images`,
// `restools` and `thumbs`, copies one thumbnail into `Album` itself, moves
// the pictures with their pages and the thumbnails, copies `restools`, moves
// the album pages (the secondary pair only when `secondaryAlbumPage`, the
// text of Edit8, is not empty) and removes the emptied `images` and `thumbs`.
//
// Deletions, copies, moves and removals report nothing. An earlier `Album`
// that clearing could not remove (it holds a folder or a file that can't be
// deleted) raises common::IoError(183) before anything is deleted, copied or
// moved; so does a failed creation of the four folders.
void PackageAlbum(std::string_view secondaryAlbumPage);

}  // namespace albumsmith
