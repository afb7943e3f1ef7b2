// Names as the programs' users type them: backslash or slash separators.
#pragma once

#include <string_view>

namespace common {

// Splits "a\b/c" into its folder part "a\b/" (with separator) and name "c".
void SplitFolder(std::string_view path, std::string_view& folder, std::string_view& name);

}  // namespace common
