// Gathering the finished album into a fresh folder `Album`.
#pragma once

#include <string_view>

#include "common/disk.h"
#include "run_progress.h"

namespace albumsmith {

// The journal of a packaging under way, beside `Album`.
inline constexpr std::string_view kPackagingJournal = ".Album.journal";

// Clears an earlier `Album`, creates `Album` with `restools` and `res`,
// copies one thumbnail into `Album` itself, copies the files of `restools`
// and of the style folder `res` (both stay as they are), moves `images` and
// `thumbs` into it, and moves the album pages (the secondary pair only when
// `secondaryAlbumPage`, the secondary site's album address, is not empty).
//
// `images` and `thumbs` each move as one folder, in one rename, whatever
// they hold; only where that can't be done (another file system) are their
// entries moved one by one into a new folder of the album, and the emptied
// folder removed. Every entry is addressed by its name as listed, so that two
// names that differ only in case are two files. A folder reached through a
// symbolic link is not emptied: a linked `Album` stops packaging (below),
// and the files of a linked `images` or `thumbs` are copied into `Album`
// while the link and its folder stay as they were.
//
// An earlier `Album` that clearing could not remove (it holds a folder or a
// file that can't be deleted, or is a link) raises common::IoError(183)
// before anything is deleted, copied or moved.
//
// From the creation of `Album` on, packaging is all or nothing: before its
// first copy or move it writes its journal (kPackagingJournal, whole and
// synced), and it deletes it when done. A failed folder creation, copy, move
// or listing undoes every step since (moved entries go back, copies are
// deleted, the new folders are removed) and then raises common::IoError with
// its code; the folder is then as before, but for the earlier `Album`. A
// copy passes over a folder, since only files are copied; an album page that
// was never written is passed over. A run stopped midway (killed, power
// lost) is put back by the next run (RecoverPackaging, which this calls
// first).
//
// `progress` is told the copies, the folders and the pages gathered of all
// there are.
void PackageAlbum(std::string_view secondaryAlbumPage, common::Disk& disk,
                  const Progress& progress = {});

// Puts back what a packaging that was stopped midway left, as its journal
// tells: every moved entry back in its place, every copy and its work file
// deleted, the new folders removed, the journal deleted. Where that can't be
// done whole (a read-only copy, which only the run that made it may delete),
// the packaging is finished instead. True when there was a journal; false,
// and nothing changed, when there was none. When neither can be done, raises
// std::runtime_error with what to do, and the journal stays; nothing is lost
// either way. Every run in the folder calls it first, under its FolderHold.
bool RecoverPackaging(common::Disk& disk);

}  // namespace albumsmith
