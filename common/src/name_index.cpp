#include "name_index.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <utility>

#include "common/short_string.h"

namespace common {

namespace {

using detail::FolderIndex;

constexpr long kSettleNanos = 50'000'000;  // well above the file system's clock tick

using IndexMap = std::unordered_map<std::string, FolderIndex>;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool LongAgo(const timespec& t) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long diff = (now.tv_sec - t.tv_sec) * 1'000'000'000LL + (now.tv_nsec - t.tv_nsec);
  return diff > kSettleNanos;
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
  if (index.trusted && index.dev == st.st_dev && index.ino == st.st_ino && SameTime(index.mtime, st.st_mtim)) {
    return &index;
  }
  index = FolderIndex{};
  index.dev = st.st_dev;
  index.ino = st.st_ino;
  index.mtime = st.st_mtim;
  index.trusted = LongAgo(st.st_mtim);
  if (DIR* dir = opendir(dirPath.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      index.byUpper[UpCase(name)].insert(name);
    }
    closedir(dir);
  }
  return &index;
}

// The index of `folder` when it is cached, trusted and still current for the
// folder's status `st`; nullptr otherwise.
const FolderIndex* CurrentIndex(IndexMap& folders, const std::string& folder, const struct stat& st) {
  const auto it = folders.find(folder);
  if (it == folders.end()) return nullptr;
  const FolderIndex& index = it->second;
  const bool current =
      index.trusted && index.dev == st.st_dev && index.ino == st.st_ino && SameTime(index.mtime, st.st_mtim);
  return current ? &index : nullptr;
}

// The names of `index` equal to `name` ignoring ASCII case, in byte order;
// nullptr when there is none (or no index).
const std::set<std::string>* Matches(const FolderIndex* index, const std::string& name) {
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
  struct stat st {};
  if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
    folders.erase(it);
    return;
  }
  // The folder's change time is now that of this change, so an index read
  // shortly before it is kept as well as a settled one: dropping it would read
  // the folder again for every file created in a folder that this process
  // keeps changing, such as one whose files are rewritten one after another.
  index.trusted = true;
  index.mtime = st.st_mtim;
  auto& names = index.byUpper[UpCase(name)];
  if (added) {
    names.insert(name);
  } else {
    names.erase(name);
    if (names.empty()) index.byUpper.erase(UpCase(name));
  }
}

}  // namespace

std::string detail::NameIndex::NativePath(std::string_view path) {
  IndexMap& folders = index_;
  std::string out;
  std::size_t i = 0;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    out.push_back('/');
    i = 1;
  }
  bool resolving = true;
  bool anyPart = false;    // a part has been taken
  bool exactNext = false;  // the next part is a listed name (see ListedName)
  // The status of the folder that `out` names, when the walk just read it
  // (a real folder, not a link), for the index of that folder.
  struct stat folderStatus {};
  bool folderStatusKnown = false;
  std::lock_guard lock(mutex_);
  while (i <= path.size()) {
    std::size_t end = path.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = path.size();
    const std::string component(path.substr(i, end - i));
    const bool last = end == path.size();
    i = end + 1;
    if (component.empty()) {
      if (last) break;
      continue;
    }
    // A "." after the first part, with a part after it, marks that part as a
    // name read from a listing: it is taken exactly as given. The mark itself
    // leaves no trace in the path ("././name" is a name of the working folder).
    if (component == "." && anyPart && !last) {
      exactNext = true;
      if (out == "./") out.clear();
      continue;
    }
    anyPart = true;
    if (std::exchange(exactNext, false)) {
      if (!last) {
        struct stat status {};
        folderStatusKnown = resolving && Exists(out + component, &status) && S_ISDIR(status.st_mode);
        if (folderStatusKnown) {
          folderStatus = status;
        } else {
          resolving = false;
        }
      }
      out += component;
      if (!last) out += '/';
      continue;
    }
    const std::string folder = out.empty() || out == "/" ? out : out.substr(0, out.size() - 1);
    std::string chosen = component;
    const bool parentKnown = std::exchange(folderStatusKnown, false);
    if (resolving && component != "." && component != "..") {
      const std::string exact = out + component;
      struct stat status {};
      // The last name of a path in a folder whose index is current: the index
      // tells, without a look at the disk, that the name exists as typed or
      // that no name like it exists.
      bool decided = false;
      if (last && parentKnown) {
        if (const FolderIndex* index = CurrentIndex(folders, folder, folderStatus)) {
          const std::set<std::string>* names = Matches(index, component);
          if (names == nullptr) {
            decided = true;
            resolving = false;
          } else if (names->count(component) != 0) {
            decided = true;
          }
        }
      }
      if (decided) {
        // chosen stays the name as typed
      } else if (Exists(exact, &status)) {
        folderStatus = status;
        folderStatusKnown = S_ISDIR(status.st_mode);
      } else {
        if (const auto* names = Matches(IndexOf(folders, folder, parentKnown ? &folderStatus : nullptr), component)) {
          chosen = *names->begin();
          if (!Exists(out + chosen)) {  // the index is behind: read it again
            folders.erase(folder);
            const auto* again = Matches(IndexOf(folders, folder), component);
            chosen = again != nullptr ? *again->begin() : component;
          }
        }
        // A name without a match in its folder stays as typed and does not exist.
        if (chosen == component || !Exists(out + chosen)) resolving = false;
      }
    }
    out += chosen;
    if (!last) out += '/';
  }
  // Keep a trailing separator of the name as typed ("images\" names a folder).
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') && (out.empty() || out.back() != '/')) out += '/';
  return out;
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
