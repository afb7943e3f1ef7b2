// The real disk's lookup of typed names: each part of a name is matched
// against its folder's entries without regard to ASCII case.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace common::detail {

// A folder's entries grouped by their upper-cased names, so that a name that
// does not exist as typed can be matched ignoring case without reading the
// folder again for every file of a large album. The index is trusted only
// while the folder's change time is the one seen when it was read, and only
// when that change lay far enough back to be sure no change of the same clock
// tick was missed; the disk's own changes are noted as they are made.
struct FolderIndex {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool trusted = false;
  std::map<std::string, std::set<std::string>> byUpper;
};

class NameIndex {
 public:
  // See RealDisk::NativePath.
  std::string NativePath(std::string_view path);
  // `nativePath` was just created or removed through this disk, so that the
  // folder's cached listing stays right without a re-read.
  void NoteAdded(const std::string& nativePath);
  void NoteRemoved(const std::string& nativePath);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, FolderIndex> index_;
};

}  // namespace common::detail
