#include "common/folder_scan.h"

#include "common/io_error.h"

namespace common {

bool FolderScan::First(std::string_view folder, std::string_view mask, std::string& name) {
  next_ = 0;
  const int code = disk_.List(folder, mask, entries_);
  if (code != 0) {
    entries_.clear();
    // Only a missing folder has no entries; one that can't be read is a
    // failure, never an empty folder.
    if (code != kFileNotFound && code != kPathNotFound) throw IoError(code, std::string(folder), IoStep::kListing);
  }
  return Next(name);
}

bool FolderScan::Next(std::string& name) {
  if (next_ >= entries_.size()) return false;
  name = entries_[next_++];
  return true;
}

void FolderScan::Close() {
  entries_.clear();
  next_ = 0;
}

}  // namespace common
