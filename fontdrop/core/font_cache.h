// Telling fontconfig about a font folder that has just received a font.
#pragma once

#include <string>

namespace fontdrop {

// Runs `fc-cache FOLDER` (found through $PATH) and waits for it, so that
// programs started afterwards see the fonts of `folder` without a new login.
// Returns whether fc-cache ran and succeeded; where fc-cache is not
// installed nothing happens and the result is false. No shell is involved:
// the folder is passed as one argument whatever characters it holds.
bool RefreshFontCache(const std::string& folder);

}  // namespace fontdrop
