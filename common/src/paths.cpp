/*
 * Splits a path after its last slash or backslash, without copying text.
 */
#include "common/paths.h"

namespace common {

void SplitFolder(std::string_view path, std::string_view& folder, std::string_view& name) {
  const auto sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) {
    folder = {};
    name = path;
  } else {
    // The separator stays with the folder: "a/b" gives "a/" and "b".
    folder = path.substr(0, sep + 1);
    name = path.substr(sep + 1);
  }
}


}  // namespace common
