#include "name_index.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/short_string.h"

namespace common {

namespace {

using detail::FolderIndex;

constexpr long kSettleNanos = 50'000'000;  // well above the file system's clock tick

using IndexMap = std::unordered_map<std::string, FolderIndex>;

}  // namespace

bool detail::SameNames::contains(const std::string& name) const {
  return first_ == name || std::binary_search(others_.begin(), others_.end(), name);
}

void detail::SameNames::insert(std::string name) {
  if (first_.empty() || name == first_) {
    first_ = std::move(name);
    return;
  }
  if (name < first_) std::swap(name, first_);
  const auto at = std::lower_bound(others_.begin(), others_.end(), name);
  if (at == others_.end() || *at != name) others_.insert(at, std::move(name));
}

void detail::SameNames::erase(const std::string& name) {
  if (name == first_) {
    if (others_.empty()) {
      first_.clear();
    } else {
      first_ = std::move(others_.front());
      others_.erase(others_.begin());
    }
    return;
  }
  const auto at = std::lower_bound(others_.begin(), others_.end(), name);
  if (at != others_.end() && *at == name) others_.erase(at);
}

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Whether `index` still tells the entries of the folder whose status is `st`:
// the same folder, unchanged since it was read, or changed only by this disk
// (see FolderIndex), whose time is then taken as the index's own.
bool Current(FolderIndex& index, const struct stat& st) {
  if (!index.trusted || index.dev != st.st_dev || index.ino != st.st_ino) return false;
  if (!SameTime(index.mtime, st.st_mtim)) {
    if (!index.ownChange || Later(st.st_mtim, index.ownChangeBy) || Later(index.mtime, st.st_mtim)) return false;
    index.mtime = st.st_mtim;
    index.ownChange = false;
  }
  clock_gettime(CLOCK_MONOTONIC, &index.confirmedAt);
  return true;
}

// Nanoseconds from `t` to now on `clock`.
long long NanosSince(clockid_t clock, const timespec& t) {
  timespec now{};
  clock_gettime(clock, &now);
  return (now.tv_sec - t.tv_sec) * 1'000'000'000LL + (now.tv_nsec - t.tv_nsec);
}

bool LongAgo(const timespec& t) { return NanosSince(CLOCK_REALTIME, t) > kSettleNanos; }

// How long a folder's index, once its status showed it current, is taken as
// current without a look at the folder: well below the file system's clock
// tick, within which the folder's change time already hides another
// program's entry that follows one of this disk's own.
constexpr long kConfirmedNanos = 1'000'000;

// Whether `index` was found current within kConfirmedNanos; then `st` gets
// the status it was found current for.
bool ConfirmedJustNow(const FolderIndex& index, struct stat& st) {
  if (!index.trusted || (index.confirmedAt.tv_sec == 0 && index.confirmedAt.tv_nsec == 0)) return false;
  const long long since = NanosSince(CLOCK_MONOTONIC, index.confirmedAt);
  if (since < 0 || since > kConfirmedNanos) return false;
  st = {};
  st.st_mode = S_IFDIR;
  st.st_dev = index.dev;
  st.st_ino = index.ino;
  st.st_mtim = index.mtime;
  return true;
}

// Reads the entries of the folder `dirPath` but "." and ".." into
// `index.byUpper`; gives 0, or the errno of the step that failed (then what
// was read is not the whole folder).
int ReadEntries(const std::string& dirPath, FolderIndex& index) {
  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return errno;
  for (;;) {
    errno = 0;
    dirent* e = readdir(dir);
    if (e == nullptr) {
      const int err = errno;
      closedir(dir);
      return err;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    index.byUpper[UpCase(name)].insert(std::move(name));
  }
}

// Makes `index` afresh from the folder `dirPath`, whose status is `st`; gives
// 0, or the errno of the read that failed (then the index holds what was
// read, and is never taken as the folder's listing).
int ReadIndex(const std::string& dirPath, const struct stat& st, FolderIndex& index) {
  index = FolderIndex{};
  index.dev = st.st_dev;
  index.ino = st.st_ino;
  index.mtime = st.st_mtim;
  index.trusted = LongAgo(st.st_mtim);
  const int err = ReadEntries(dirPath, index);
  index.exact = err == 0 && index.trusted;
  clock_gettime(CLOCK_MONOTONIC, &index.confirmedAt);
  return err;
}

// The index of `folder` ("" for the working folder), read afresh when needed;
// nullptr when the folder does not exist. `known`, when given, is the folder's
// status just read by the caller, which saves asking for it again.
FolderIndex* IndexOf(IndexMap& folders, const std::string& folder, const struct stat* known = nullptr) {
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  struct stat st {};
  if (known != nullptr) {
    st = *known;
  } else if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    folders.erase(folder);
    return nullptr;
  }
  auto& index = folders[folder];
  if (Current(index, st)) return &index;
  // A folder that can't be read looks empty to the lookups.
  ReadIndex(dirPath, st, index);
  return &index;
}

// The index of `folder` when it is cached, trusted and still current for the
// folder's status `st`; nullptr otherwise.
const FolderIndex* CurrentIndex(IndexMap& folders, const std::string& folder, const struct stat& st) {
  const auto it = folders.find(folder);
  if (it == folders.end()) return nullptr;
  return Current(it->second, st) ? &it->second : nullptr;
}

// The names of `index` equal to `name` ignoring ASCII case, in byte order;
// nullptr when there is none (or no index).
const detail::SameNames* Matches(const FolderIndex* index, const std::string& name) {
  if (index == nullptr) return nullptr;
  const auto match = index->byUpper.find(UpCase(name));
  return match == index->byUpper.end() || match->second.empty() ? nullptr : &match->second;
}

bool Exists(const std::string& path, struct stat* status = nullptr) {
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (status != nullptr) *status = st;
  return exists;
}

void SplitNative(const std::string& nativePath, std::string& folder, std::string& name) {
  const auto slash = nativePath.find_last_of('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = nativePath;
  } else {
    folder = nativePath.substr(0, slash == 0 ? 1 : slash);
    name = nativePath.substr(slash + 1);
  }
}

void NoteChange(IndexMap& folders, std::string nativePath, bool added) {
  while (nativePath.size() > 1 && nativePath.back() == '/') nativePath.pop_back();
  std::string folder, name;
  SplitNative(nativePath, folder, name);
  auto it = folders.find(folder);
  if (it == folders.end()) return;
  FolderIndex& index = it->second;
  // The folder's change time is now that of this change, so an index read
  // shortly before it is kept as well as a settled one: dropping it would read
  // the folder again for every file created in a folder that this process
  // keeps changing, such as one whose files are rewritten one after another.
  // The new time is taken at the next look at the folder (see Current), which
  // saves a look now.
  index.trusted = true;
  index.exact = false;
  index.ownChange = true;
  clock_gettime(CLOCK_REALTIME, &index.ownChangeBy);
  std::string upper = UpCase(name);
  if (added) {
    index.byUpper[std::move(upper)].insert(std::move(name));
  } else if (const auto it = index.byUpper.find(upper); it != index.byUpper.end()) {
    it->second.erase(name);
    if (it->second.empty()) index.byUpper.erase(it);
  }
}

// A walk along the parts of a typed name, part by part.
struct Walk {
  std::string out;
  bool resolving = true;
  bool anyPart = false;    // a part has been taken
  bool exactNext = false;  // the next part is a listed name (see ListedName)
  // The status of the folder that `out` names, when the walk just read it
  // (a real folder, not a link), for the index of that folder.
  struct stat folderStatus {};
  bool folderStatusKnown = false;
  // The folder of the last part was found as an existing folder.
  bool folderFound = false;
  // The current listing of that folder has no name like the last part.
  bool missing = false;
};

// Takes the non-empty part `component` of the name; `last` when no part follows.
void TakePart(IndexMap& folders, Walk& walk, const std::string& component, bool last) {
  std::string& out = walk.out;
  // A "." after the first part, with a part after it, marks that part as a
  // name read from a listing: it is taken exactly as given. The mark itself
  // leaves no trace in the path ("././name" is a name of the working folder).
  if (component == "." && walk.anyPart && !last) {
    walk.exactNext = true;
    if (out == "./") out.clear();
    return;
  }
  walk.anyPart = true;
  if (std::exchange(walk.exactNext, false)) {
    if (last) {
      walk.folderFound = walk.folderStatusKnown;
    } else {
      struct stat status {};
      walk.folderStatusKnown = walk.resolving && Exists(out + component, &status) && S_ISDIR(status.st_mode);
      if (walk.folderStatusKnown) {
        walk.folderStatus = status;
      } else {
        walk.resolving = false;
      }
    }
    out += component;
    if (!last) out += '/';
    return;
  }
  const std::string folder = out.empty() || out == "/" ? out : out.substr(0, out.size() - 1);
  std::string chosen = component;
  const bool parentKnown = std::exchange(walk.folderStatusKnown, false);
  if (last) walk.folderFound = parentKnown;
  if (walk.resolving && component != "." && component != ".." && !last) {
    // A folder on the way whose index was found current just now is taken
    // as it was then: a run that writes thousands of pages into one folder
    // would otherwise look at that folder before each.
    const auto cached = folders.find(out + component);
    if (cached != folders.end() && ConfirmedJustNow(cached->second, walk.folderStatus)) {
      walk.folderStatusKnown = true;
      out += component;
      out += '/';
      return;
    }
  }
  if (walk.resolving && component != "." && component != "..") {
    const std::string exact = out + component;
    struct stat status {};
    // The last name of a path in a folder whose index is current: the index
    // tells, without a look at the disk, that the name exists as typed or
    // that no name like it exists.
    bool decided = false;
    if (last && parentKnown) {
      if (const FolderIndex* index = CurrentIndex(folders, folder, walk.folderStatus)) {
        const detail::SameNames* names = Matches(index, component);
        if (names == nullptr) {
          decided = true;
          walk.resolving = false;
          walk.missing = true;
        } else if (names->contains(component)) {
          decided = true;
        }
      }
    }
    if (decided) {
      // chosen stays the name as typed
    } else if (Exists(exact, &status)) {
      walk.folderStatus = status;
      walk.folderStatusKnown = S_ISDIR(status.st_mode);
    } else {
      if (const auto* names =
              Matches(IndexOf(folders, folder, parentKnown ? &walk.folderStatus : nullptr), component)) {
        chosen = names->front();
        if (!Exists(out + chosen)) {  // the index is behind: read it again
          folders.erase(folder);
          const auto* again = Matches(IndexOf(folders, folder), component);
          chosen = again != nullptr ? again->front() : component;
        }
      }
      // A name without a match in its folder stays as typed and does not exist.
      if (chosen == component || !Exists(out + chosen)) walk.resolving = false;
    }
  }
  out += chosen;
  if (!last) out += '/';
}

// Starts a walk along `path`: gives the position of its first part.
std::size_t StartWalk(std::string_view path, Walk& walk) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    walk.out.push_back('/');
    return 1;
  }
  return 0;
}

// Takes the parts of `path` from position `i` on; `toEnd` false stops before
// the last part (whose position is then returned).
std::size_t WalkParts(IndexMap& folders, Walk& walk, std::string_view path, std::size_t i, bool toEnd) {
  while (i <= path.size()) {
    std::size_t end = path.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = path.size();
    const bool last = end == path.size();
    if (last && !toEnd) return i;
    const std::string component(path.substr(i, end - i));
    i = end + 1;
    if (component.empty()) {
      if (last) break;
      continue;
    }
    TakePart(folders, walk, component, last);
  }
  return path.size() + 1;
}

// The walk's path, with a trailing separator of the name as typed kept
// ("images\" names a folder).
std::string EndWalk(std::string_view path, Walk& walk) {
  std::string& out = walk.out;
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') && (out.empty() || out.back() != '/')) out += '/';
  return std::move(out);
}

// Where the last part of `path` begins, when the path has a folder part and
// a last part that can be looked up apart from it; npos otherwise.
std::size_t LastPartAt(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return std::string_view::npos;
  return slash + 1;
}

}  // namespace

std::string detail::NameIndex::NativePath(std::string_view path, bool* folderFound, bool* missing) {
  Walk walk;
  std::lock_guard lock(mutex_);
  WalkParts(index_, walk, path, StartWalk(path, walk), true);
  if (folderFound != nullptr) *folderFound = walk.folderFound;
  if (missing != nullptr) *missing = walk.missing;
  return EndWalk(path, walk);
}

void detail::NameIndex::NativePaths(std::string_view first, std::string_view second, std::string& firstNative,
                                    std::string& secondNative, bool* secondMissing) {
  const std::size_t at = LastPartAt(first);
  if (at == std::string_view::npos || at != LastPartAt(second) || first.substr(0, at) != second.substr(0, at)) {
    firstNative = NativePath(first);
    secondNative = NativePath(second, nullptr, secondMissing);
    return;
  }
  Walk walk;
  std::lock_guard lock(mutex_);
  const std::size_t lastAt = WalkParts(index_, walk, first, StartWalk(first, walk), false);
  Walk other = walk;
  WalkParts(index_, walk, first, lastAt, true);
  WalkParts(index_, other, second, lastAt, true);
  firstNative = EndWalk(first, walk);
  secondNative = EndWalk(second, other);
  if (secondMissing != nullptr) *secondMissing = other.missing;
}

int detail::NameIndex::Listing(const std::string& nativeFolder, const std::function<bool(const std::string&)>& take,
                               std::vector<std::string>& names) {
  names.clear();
  std::string folder = nativeFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == ".") folder.clear();
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  std::lock_guard lock(mutex_);
  struct stat st {};
  if (stat(dirPath.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  auto it = index_.find(folder);
  if (it == index_.end() || !it->second.exact || !Current(it->second, st)) {
    FolderIndex fresh;
    // A read that failed gives nothing of the folder.
    if (const int err = ReadIndex(dirPath, st, fresh); err != 0) return err;
    it = index_.insert_or_assign(folder, std::move(fresh)).first;
  }
  // Sorted as pointers into the index, then copied once.
  std::vector<std::pair<const std::string*, const std::string*>> taken;  // (upper-cased, as on disk)
  for (const auto& [upper, same] : it->second.byUpper) {
    same.ForEach([&, &upper = upper](const std::string& name) {
      if (take(name)) taken.emplace_back(&upper, &name);
    });
  }
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
    const int byUpper = CompareBytes(*a.first, *b.first);
    return byUpper != 0 ? byUpper < 0 : CompareBytes(*a.second, *b.second) < 0;
  });
  names.reserve(taken.size());
  for (const auto& entry : taken) names.push_back(*entry.second);
  return 0;
}

void detail::NameIndex::NoteAdded(const std::string& nativePath) {
  std::lock_guard lock(mutex_);
  NoteChange(index_, nativePath, true);
}

void detail::NameIndex::NoteRemoved(const std::string& nativePath) {
  std::lock_guard lock(mutex_);
  NoteChange(index_, nativePath, false);
}

}  // namespace common
