// Names as the programs' users type them: backslash or slash separators, and
// every component looked up without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The native path for `path`. Each existing component is matched against its
// folder's entries: an exact match wins, otherwise the first entry (in byte
// order) equal to it ignoring ASCII case; components without a match are kept
// as given (new files get the name as typed).
std::string NativePath(std::string_view path);

// Tells the lookup cache that `nativePath` was just created or removed by this
// process, so that the folder's cached listing stays right without a re-read.
void NotePathAdded(const std::string& nativePath);
void NotePathRemoved(const std::string& nativePath);

// Splits "a\b/c" into its folder part "a\b/" (with separator) and name "c".
void SplitFolder(std::string_view path, std::string_view& folder, std::string_view& name);

}  // namespace common
