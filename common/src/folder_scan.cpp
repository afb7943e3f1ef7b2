#include "common/folder_scan.h"

namespace common {

bool FolderScan::First(std::string_view folder, std::string_view mask, std::string& name) {
  if (disk_.List(folder, mask, entries_) != 0) entries_.clear();
  next_ = 0;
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
