#include "common/folder_scan.h"

#include <dirent.h>

#include <algorithm>

#include "common/paths.h"
#include "common/short_string.h"

namespace common {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchFrom(std::string_view p, std::string_view n) {
  // Iterative matcher with one star back-tracking point: linear in practice.
  std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && Upper(p[pi]) == Upper(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // A trailing ".*" may also match the end of the name.
  if (pi + 2 == p.size() && p[pi] == '.' && p[pi + 1] == '*') return true;
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) { return MatchFrom(pattern, name); }

std::vector<std::string> ListFolder(std::string_view pattern) {
  std::string_view folder, mask;
  SplitFolder(pattern, folder, mask);
  std::vector<std::string> dots;
  std::vector<std::pair<std::string, std::string>> names;  // (upper-cased, as on disk)
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr) return {};
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (!WildcardMatch(mask, name)) continue;
    if (name == "." || name == "..") {
      dots.push_back(std::move(name));
    } else {
      names.emplace_back(UpCase(name), std::move(name));
    }
  }
  closedir(dir);
  std::sort(dots.begin(), dots.end());  // "." before ".."
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    const int byUpper = CompareBytes(a.first, b.first);
    return byUpper != 0 ? byUpper < 0 : CompareBytes(a.second, b.second) < 0;
  });
  dots.reserve(dots.size() + names.size());
  for (auto& entry : names) dots.push_back(std::move(entry.second));
  return dots;
}

bool FolderScan::First(std::string_view pattern, int /*attributes: every entry is accepted*/, std::string& name) {
  entries_ = ListFolder(pattern);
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
