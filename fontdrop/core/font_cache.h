// Telling fontconfig about a font folder that has just received a font.
#pragma once

#include <functional>
#include <string>

namespace fontdrop {

// Runs `fc-cache FOLDER` (found through $PATH) and waits for it, so that
// programs started afterwards see the fonts of `folder` without a new login.
// Returns whether fc-cache ran and succeeded; where fc-cache is not
// installed nothing happens and the result is false. No shell is involved:
// the folder is passed as one argument whatever characters it holds.
bool RefreshFontCache(const std::string& folder);

// A refresh of the font cache of `folder`, as RefreshFontCache does it: the
// window calls it through this, so that a test can put a fake in its place.
using FontCacheRefresh = std::function<bool(const std::string& folder)>;

}  // namespace fontdrop
