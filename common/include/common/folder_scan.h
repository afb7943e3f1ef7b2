// Walking the entries of one folder that match a wildcard mask.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"

namespace common {

// The listing as the programs walk it: First, then Next until it yields
// nothing, then Close. Advancing past the end yields nothing again. The
// entries are taken from the disk's listing (Disk::List) when it is opened.
class FolderScan {
 public:
  explicit FolderScan(Disk& disk) : disk_(disk) {}

  // Opens the listing of the entries of `folder` ("" for the working folder)
  // that match `mask`; true with the first entry's name in `name`, false
  // when nothing matches or the folder does not exist. A folder that can't
  // be listed for another reason (no permission, an I/O error, a read that
  // fails midway) raises IoError with that code.
  bool First(std::string_view folder, std::string_view mask, std::string& name);
  bool Next(std::string& name);
  void Close();
  // How many entries the open listing holds in all.
  std::size_t Count() const { return entries_.size(); }

 private:
  Disk& disk_;
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
};

}  // namespace common
