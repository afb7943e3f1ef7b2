// The real disk's lookup of typed names: each part of a name is matched
// against its folder's entries without regard to ASCII case.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace common::detail {

// A folder's entries grouped by their upper-cased names, so that a name that
// does not exist as typed can be matched ignoring case without reading the
// folder again for every file of a large album. The index is trusted only
// while the folder's change time is the one seen when it was read, and only
// when that change lay far enough back to be sure no change of the same clock
// tick was missed; the disk's own changes are noted as they are made.
//
// An own change moves the folder's change time on, to a time no later than
// the moment the change was noted (`ownChangeBy`): the next look at the
// folder takes such a time as the index's own instead of reading the folder
// again, just as a look right after the change would have.
// The names of one folder that are equal ignoring ASCII case, in byte order:
// almost always a single one, kept without a block of its own.
class SameNames {
 public:
  bool empty() const { return first_.empty(); }
  const std::string& front() const { return first_; }  // the first in byte order
  bool contains(const std::string& name) const;
  void insert(std::string name);
  void erase(const std::string& name);
  // Calls f(name) for each, in byte order.
  template <typename F>
  void ForEach(F f) const {
    if (first_.empty()) return;
    f(first_);
    for (const std::string& name : others_) f(name);
  }

 private:
  std::string first_;               // empty when there is none
  std::vector<std::string> others_;  // the rest, in byte order
};

struct FolderIndex {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool trusted = false;
  bool ownChange = false;  // changed by this disk since `mtime` was seen
  // Read when `mtime` lay far enough back, with no own change since: the
  // folder's entries exactly while that time stands. An own change keeps
  // the index good for lookups but not as a listing, since another
  // program's entry made within the same clock tick would not show in the
  // change time.
  bool exact = false;
  // When the folder's status last showed the index current (monotonic).
  timespec confirmedAt{};
  timespec ownChangeBy{};
  std::unordered_map<std::string, SameNames> byUpper;
};

class NameIndex {
 public:
  // See RealDisk::NativePath. `folderFound`, when given, tells whether the
  // folder that holds the last part was found as an existing folder on the
  // way (so that a missing name in it is missing itself, not its folder);
  // `missing`, whether the folder's current listing has no such name.
  std::string NativePath(std::string_view path, bool* folderFound = nullptr, bool* missing = nullptr);
  // Two names looked up in one go: when both lie in the same typed folder,
  // that folder is looked up once. `secondMissing` as `missing` above.
  void NativePaths(std::string_view first, std::string_view second, std::string& firstNative,
                   std::string& secondNative, bool* secondMissing = nullptr);
  // The names of the folder `nativeFolder` ("" for the working folder) but
  // "." and "..", that `take` takes, in listing order (by their upper-cased
  // names, then byte by byte): those of the folder's index while it is exact
  // (see FolderIndex), else read afresh, which then become its index, so
  // that a folder listed and then looked up in is read once. Gives 0, or the
  // errno of the step that failed.
  int Listing(const std::string& nativeFolder, const std::function<bool(const std::string& name)>& take,
              std::vector<std::string>& names);
  // `nativePath` was just created or removed through this disk, so that the
  // folder's cached listing stays right without a re-read.
  void NoteAdded(const std::string& nativePath);
  void NoteRemoved(const std::string& nativePath);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, FolderIndex> index_;
};

}  // namespace common::detail
