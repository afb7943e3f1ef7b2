#include "packaging.h"

#include <string>

#include "common/folder_scan.h"
#include "common/io_error.h"

namespace albumsmith {

namespace {

using common::JoinName;

constexpr std::string_view kEveryEntry = "*.*";

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// Calls `action` with every entry name of `folder` that the listing yields,
// "." and ".." included.
template <typename Action>
void ForEachEntry(common::Disk& disk, std::string_view folder, Action action) {
  common::FolderScan scan(disk);
  std::string name;
  for (bool found = scan.First(folder, kEveryEntry, name); found; found = scan.Next(name)) action(name);
  scan.Close();
}

// True when deleting every entry of `Album` as a file and then removing the
// folder would leave it standing: `Album` is no folder, or it holds a folder
// or a file that can't be deleted (a read-only one).
bool EarlierAlbumWouldStay(common::Disk& disk) {
  common::FileStatus album;
  if (disk.Status("Album", album) != 0) return false;  // no earlier album
  if (album.link || album.kind != common::FileStatus::Kind::Folder) return true;
  bool stays = false;
  ForEachEntry(disk, "Album", [&](const std::string& name) {
    common::FileStatus entry;
    if (stays || IsDots(name) || disk.Status(JoinName("Album", name), entry) != 0 || entry.link) return;
    stays = entry.kind == common::FileStatus::Kind::Folder || entry.readOnly;
  });
  return stays;
}

// Moves a listed entry; a failure ends packaging.
void MoveEntry(common::Disk& disk, std::string_view from, std::string_view to, const std::string& name) {
  const int code = disk.Move(JoinName(from, name), JoinName(to, name));
  if (code != 0 && !IsDots(name)) throw common::IoError(code, JoinName(from, name));
}

// Copies a listed entry; a failure ends packaging, but a folder is passed over.
void CopyEntry(common::Disk& disk, std::string_view from, std::string_view to, const std::string& name) {
  const std::string source = JoinName(from, name);
  const int code = disk.Copy(source, JoinName(to, name));
  if (code == 0 || IsDots(name)) return;
  common::FileStatus status;
  if (disk.Status(source, status) == 0 && status.kind == common::FileStatus::Kind::Folder) return;
  throw common::IoError(code, source);
}

}  // namespace

void PackageAlbum(std::string_view secondaryAlbumPage, common::Disk& disk) {
  // Look before acting: an album that can't be cleared would only make the
  // creation of "Album" fail after res and the old pages were deleted.
  if (EarlierAlbumWouldStay(disk)) throw common::IoError(common::kAlreadyExists, "Album");

  // 1. Clear res.
  ForEachEntry(disk, "res", [&](const std::string& name) { disk.Delete(JoinName("res", name)); });
  disk.RemoveFolder("res");

  // 2. Clear an earlier album.
  ForEachEntry(disk, "Album", [&](const std::string& name) { disk.Delete(JoinName("Album", name)); });
  disk.RemoveFolder("Album");

  // 3. The new album's folders.
  for (const char* folder : {"Album", "Album/images", "Album/restools", "Album/thumbs"}) {
    common::Checked(disk.MakeFolder(folder), folder);
  }

  // 4. One thumbnail into Album itself: the entry after "." and "..".
  {
    common::FolderScan scan(disk);
    std::string name;
    if (scan.First("thumbs", kEveryEntry, name)) {
      for (int advance = 0; advance < 2; ++advance) {
        if (scan.Next(name)) CopyEntry(disk, "thumbs", "Album", name);
      }
    }
    scan.Close();
  }

  // 5. The pictures and their pages.
  ForEachEntry(disk, "images", [&](const std::string& name) { MoveEntry(disk, "images", "Album/images", name); });
  // 6. The button images, copied: restools stays for the next album.
  ForEachEntry(disk, "restools",
               [&](const std::string& name) { CopyEntry(disk, "restools", "Album/restools", name); });
  // 7. The thumbnails.
  ForEachEntry(disk, "thumbs", [&](const std::string& name) { MoveEntry(disk, "thumbs", "Album/thumbs", name); });

  // 8. and 9. The album pages; pages never written are no error.
  if (!secondaryAlbumPage.empty()) {
    disk.Move("index_2.html", "Album/index_2.html");
    disk.Move("slideshow_2.html", "Album/slideshow_2.html");
  }
  disk.Move("index.html", "Album/index.html");
  disk.Move("slideshow.html", "Album/slideshow.html");

  // 10. The emptied folders.
  disk.RemoveFolder("images");
  disk.RemoveFolder("thumbs");
}

}  // namespace albumsmith
