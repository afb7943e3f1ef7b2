// Listing the entries of one folder that match a wildcard pattern.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Attribute mask accepting every entry (read-only, hidden, system, volume
// label, folder, archive).
constexpr int kAnyFile = 63;

// `*` any run of characters (dots included), `?` exactly one; ASCII letters
// match without regard to case; a trailing ".*" also matches a name without
// a dot, so "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// All entries of the pattern's folder that match it, in listing order:
// "." and ".." first when they match, then the rest by their names with a-z
// mapped to A-Z, ties by their own bytes. A missing folder yields nothing.
std::vector<std::string> ListFolder(std::string_view pattern);

// The listing as the programs walk it: First, then Next until it yields
// nothing, then Close. Advancing past the end yields nothing again.
class FolderScan {
 public:
  // Opens the listing of `pattern` ("images\*.gif"); true with the first
  // entry's name (without folder) in `name`, false when nothing matches.
  bool First(std::string_view pattern, int attributes, std::string& name);
  bool Next(std::string& name);
  void Close();

 private:
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
};

}  // namespace common
