#include "packaging.h"

#include <sys/stat.h>

#include <string>

#include "common/file_ops.h"
#include "common/folder_scan.h"
#include "common/io_error.h"
#include "common/paths.h"

namespace albumsmith {

namespace {

// Calls `action` with every entry name that the listing of `pattern` yields,
// "." and ".." included.
template <typename Action>
void ForEachEntry(std::string_view pattern, Action action) {
  common::FolderScan scan;
  std::string name;
  for (bool found = scan.First(pattern, common::kAnyFile, name); found; found = scan.Next(name)) action(name);
  scan.Close();
}

// True when deleting every entry of `Album` as a file and then removing the
// folder would leave it standing: `Album` is no folder, or it holds a folder
// or a file that can't be deleted (a read-only one).
bool EarlierAlbumWouldStay() {
  const std::string album = common::NativePath("Album");
  struct stat st {};
  if (lstat(album.c_str(), &st) != 0) return false;  // no earlier album
  if (!S_ISDIR(st.st_mode)) return true;
  bool stays = false;
  ForEachEntry("Album\\*.*", [&](const std::string& name) {
    if (stays || name == "." || name == "..") return;
    const std::string entry = common::NativePath("Album\\" + name);
    struct stat es {};
    if (lstat(entry.c_str(), &es) != 0) return;
    if (S_ISDIR(es.st_mode)) {
      stays = true;
    } else if (!S_ISLNK(es.st_mode) && common::IsReadOnly(entry)) {
      stays = true;
    }
  });
  return stays;
}

}  // namespace

void PackageAlbum(std::string_view secondaryAlbumPage) {
  // Look before acting: an album that can't be cleared would only make the
  // creation of "Album" fail after res and the old pages were deleted.
  if (EarlierAlbumWouldStay()) throw common::IoError(common::kAlreadyExists);

  // 1. Clear res.
  ForEachEntry("res\\*.*", [](const std::string& name) { common::DeleteFileByName("res\\" + name); });
  common::RemoveFolder("res");

  // 2. Clear an earlier album.
  ForEachEntry("Album\\*.*", [](const std::string& name) { common::DeleteFileByName("Album\\" + name); });
  common::RemoveFolder("Album");

  // 3. The new album's folders; the only checked steps.
  common::CreateFolderChecked("Album");
  common::CreateFolderChecked("Album\\images");
  common::CreateFolderChecked("Album\\restools");
  common::CreateFolderChecked("Album\\thumbs");

  // 4. One thumbnail into Album itself: the entry after "." and "..".
  {
    common::FolderScan scan;
    std::string name;
    if (scan.First("thumbs\\*.*", common::kAnyFile, name)) {
      for (int advance = 0; advance < 2; ++advance) {
        if (scan.Next(name)) common::CopyFileNoReplace("thumbs\\" + name, "Album\\" + name);
      }
    }
    scan.Close();
  }

  // 5. The pictures and their pages.
  ForEachEntry("images\\*.*",
               [](const std::string& name) { common::MoveNoReplace("images\\" + name, "Album\\images\\" + name); });
  // 6. The button images, copied: restools stays for the next album.
  ForEachEntry("restools\\*.*", [](const std::string& name) {
    common::CopyFileNoReplace("restools\\" + name, "Album\\restools\\" + name);
  });
  // 7. The thumbnails.
  ForEachEntry("thumbs\\*.*",
               [](const std::string& name) { common::MoveNoReplace("thumbs\\" + name, "Album\\thumbs\\" + name); });

  // 8. and 9. The album pages.
  if (!secondaryAlbumPage.empty()) {
    common::MoveNoReplace("index_2.html", "Album\\index_2.html");
    common::MoveNoReplace("slideshow_2.html", "Album\\slideshow_2.html");
  }
  common::MoveNoReplace("index.html", "Album\\index.html");
  common::MoveNoReplace("slideshow.html", "Album\\slideshow.html");

  // 10. The emptied folders.
  common::RemoveFolder("images");
  common::RemoveFolder("thumbs");
}

}  // namespace albumsmith
