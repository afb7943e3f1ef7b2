#include "packaging.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/io_error.h"

namespace albumsmith {

namespace {

using common::ListedName;

constexpr std::string_view kEveryEntry = "*.*";

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// True for the codes of a folder that is not there (or is no folder).
bool Missing(int code) { return code == common::kFileNotFound || code == common::kPathNotFound; }

// The entries of `folder`, "." and ".." included; none when it is missing.
// Any other failure to list it raises its error when `checked`, and lists
// nothing otherwise.
std::vector<std::string> Entries(common::Disk& disk, std::string_view folder, bool checked) {
  std::vector<std::string> names;
  const int code = disk.List(folder, kEveryEntry, names);
  if (code == 0) return names;
  if (checked && !Missing(code)) throw common::IoError(code, std::string(folder), common::IoStep::kListing);
  return {};
}

// Whether `name` is a symbolic link; a look that fails for another reason
// than a missing name raises its error.
bool IsLink(common::Disk& disk, std::string_view name) {
  common::FileStatus status;
  const int code = disk.Status(name, status);
  if (code == 0) return status.link;
  if (Missing(code)) return false;
  throw common::IoError(code, std::string(name));
}

// Raises the error that tells why deleting every entry of `Album` as a file
// and then removing the folder would leave it standing: `Album` is no folder
// or a link to one (a linked folder is not ours to empty), it is read-only,
// or it holds a folder or a file that can't be deleted (a read-only one).
void RefuseAnAlbumThatWouldStay(common::Disk& disk) {
  common::FileStatus album;
  if (disk.Status("Album", album) != 0) return;  // no earlier album
  if (album.link || album.kind != common::FileStatus::Kind::Folder) {
    throw common::IoError(common::kAlreadyExists, "Album", common::IoStep::kNewEntry);
  }
  if (album.readOnly) throw common::IoError(common::kAlreadyExists, "Album", common::IoStep::kClearing);
  bool folders = false;
  for (const std::string& name : Entries(disk, "Album", false)) {
    common::FileStatus entry;
    const std::string listed = ListedName("Album", name);
    if (IsDots(name) || disk.Status(listed, entry) != 0 || entry.link) continue;
    if (entry.kind == common::FileStatus::Kind::Folder) folders = true;
    if (entry.kind != common::FileStatus::Kind::Folder && entry.readOnly) {
      throw common::IoError(common::kAlreadyExists, listed, common::IoStep::kClearing);
    }
  }
  if (folders) throw common::IoError(common::kAlreadyExists, "Album");
}

// Deletes every entry of `folder` as a file, then the folder; nothing is
// reported.
void Clear(common::Disk& disk, std::string_view folder) {
  for (const std::string& name : Entries(disk, folder, false)) disk.Delete(ListedName(folder, name));
  disk.RemoveFolder(folder);
}

// The name on disk of the album page `page` in the working folder, the one
// that the lookup of the typed name finds (an exact match first, then the
// first in byte order); empty when there is none. A listing that fails
// raises its error.
std::string PageOnDisk(common::Disk& disk, std::string_view page) {
  std::vector<std::string> names;
  if (const int code = disk.List("", page, names); code != 0) throw common::IoError(code, std::string(page));
  if (names.empty()) return {};
  if (std::find(names.begin(), names.end(), page) != names.end()) return std::string(page);
  return *std::min_element(names.begin(), names.end());
}

// Everything packaging made or moved since it created `Album`, so that a
// failure can put the folder back as it was: undone in reverse order, every
// move is moved back, every copy deleted and every new folder removed.
class Journal {
 public:
  explicit Journal(common::Disk& disk) : disk_(disk) {}

  void MakeFolder(std::string folder) {
    common::Checked(disk_.MakeFolder(folder), folder, common::IoStep::kNewEntry);
    done_.push_back({Kind::Folder, std::move(folder), {}});
  }

  // Copies a listed entry; a failure raises, but a folder is passed over,
  // since only files are copied, and so are "." and "..".
  void CopyEntry(std::string_view from, std::string_view to, const std::string& name) {
    const std::string source = ListedName(from, name);
    std::string target = ListedName(to, name);
    const int code = disk_.Copy(source, target);
    if (code == 0) {
      done_.push_back({Kind::Copy, std::move(target), {}});
      return;
    }
    if (IsDots(name)) return;
    common::FileStatus status;
    const int look = disk_.Status(source, status);
    if (look == 0 && status.kind == common::FileStatus::Kind::Folder) return;
    // A source that is there and a plain file: the copy failed on its way
    // into the album (a full disk, a folder that takes no new file, an entry
    // of the name already there), which names the copy. Else the source.
    if (look == 0 && status.kind == common::FileStatus::Kind::File && code != common::kFileNotFound &&
        code != 1117) {
      throw common::IoError(code, target, common::IoStep::kNewEntry);
    }
    throw common::IoError(code, source);
  }

  // Moves a listed entry; a failure raises ("." and ".." can't move).
  void MoveEntry(std::string_view from, std::string_view to, const std::string& name) {
    Move(ListedName(from, name), ListedName(to, name), IsDots(name));
  }

  // Moves `source` to `target`; a failure raises unless `quiet`.
  void Move(std::string source, std::string target, bool quiet = false) {
    const int code = disk_.Move(source, target);
    if (code == 0) {
      done_.push_back({Kind::Move, std::move(source), std::move(target)});
    } else if (!quiet) {
      throw common::IoError(code, source);
    }
  }

  // Undoes every step, the last first. A step that can't be undone is left
  // (its entry is then in the album, not lost) and the others go on.
  void Undo() {
    for (auto step = done_.rbegin(); step != done_.rend(); ++step) {
      switch (step->kind) {
        case Kind::Folder: disk_.RemoveFolder(step->name); break;
        case Kind::Copy: disk_.Delete(step->name); break;
        case Kind::Move: disk_.Move(step->target, step->name); break;
      }
    }
    done_.clear();
  }

 private:
  enum class Kind { Folder, Copy, Move };
  struct Step {
    Kind kind;
    std::string name;    // the folder made, the copy made, or where a moved entry was
    std::string target;  // where a moved entry went
  };

  common::Disk& disk_;
  std::vector<Step> done_;
};

// Steps 3 to 9, recorded in `journal`.
void GatherAlbum(std::string_view secondaryAlbumPage, bool imagesLinked, bool thumbsLinked, Journal& journal,
                 common::Disk& disk, const Progress& progress) {
  // 3. The new album's folders.
  for (const char* folder : {"Album", "Album/images", "Album/restools", "Album/thumbs"}) journal.MakeFolder(folder);

  const std::vector<std::string> thumbs = Entries(disk, "thumbs", true);
  const std::vector<std::string> images = Entries(disk, "images", true);
  const std::vector<std::string> restools = Entries(disk, "restools", true);
  std::vector<std::string_view> pages;
  if (!secondaryAlbumPage.empty()) pages = {"index_2.html", "slideshow_2.html"};
  pages.insert(pages.end(), {"index.html", "slideshow.html"});
  const std::size_t total = images.size() + restools.size() + thumbs.size() + pages.size();
  std::size_t done = 0;
  const auto oneMore = [&] {
    if (progress) progress(++done, total);
  };

  // 4. One thumbnail into Album itself: the entry after "." and "..".
  for (std::size_t k = 1; k <= 2 && k < thumbs.size(); ++k) journal.CopyEntry("thumbs", "Album", thumbs[k]);

  // 5. The pictures and their pages; a linked folder is not ours to empty:
  // its files are copied and it stays as it is.
  for (const std::string& name : images) {
    if (imagesLinked) {
      journal.CopyEntry("images", "Album/images", name);
    } else {
      journal.MoveEntry("images", "Album/images", name);
    }
    oneMore();
  }
  // 6. The button images, copied: restools stays for the next album.
  for (const std::string& name : restools) {
    journal.CopyEntry("restools", "Album/restools", name);
    oneMore();
  }
  // 7. The thumbnails, as the pictures. The listing is the one taken before
  // step 4, which copies into Album, not into thumbs.
  for (const std::string& name : thumbs) {
    if (thumbsLinked) {
      journal.CopyEntry("thumbs", "Album/thumbs", name);
    } else {
      journal.MoveEntry("thumbs", "Album/thumbs", name);
    }
    oneMore();
  }

  // 8. and 9. The album pages; a page never written is no error.
  for (const std::string_view page : pages) {
    const std::string onDisk = PageOnDisk(disk, page);
    if (!onDisk.empty()) journal.Move(ListedName("", onDisk), ListedName("Album", page));
    oneMore();
  }
}

}  // namespace

void PackageAlbum(std::string_view secondaryAlbumPage, common::Disk& disk, const Progress& progress) {
  // Look before acting: an album that can't be cleared would only make the
  // creation of "Album" fail after res and the old pages were deleted.
  RefuseAnAlbumThatWouldStay(disk);
  // A folder reached through a link is someone else's: nothing in it is
  // deleted or moved.
  const bool imagesLinked = IsLink(disk, "images");
  const bool thumbsLinked = IsLink(disk, "thumbs");
  common::FileStatus res;
  const bool clearRes = disk.Status("res", res) == 0 && !res.link;

  // 1. Clear res (a link to a folder stays as it is).
  if (clearRes) Clear(disk, "res");
  // 2. Clear an earlier album.
  Clear(disk, "Album");

  // 3. to 9. All or nothing: a failure puts everything back and then raises.
  Journal journal(disk);
  try {
    GatherAlbum(secondaryAlbumPage, imagesLinked, thumbsLinked, journal, disk, progress);
  } catch (...) {
    journal.Undo();
    throw;
  }

  // 10. The emptied folders.
  if (!imagesLinked) disk.RemoveFolder("images");
  if (!thumbsLinked) disk.RemoveFolder("thumbs");
}

}  // namespace albumsmith
