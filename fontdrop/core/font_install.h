// Putting the TCVN3 font file into the user's font folder.
#pragma once

#include <string>

namespace fontdrop {

// The font file, looked up in the working folder.
inline constexpr const char* kFontFile = "VNARIAL.TTF";

// The per-user font folder that fontconfig reads, "~/.local/share/fonts/",
// with the home folder taken from the account database (not from $HOME).
std::string UserFontsFolder();

// Copies `source` into `destinationFolder` (which ends with a separator)
// under the same name. The folder is created when missing. An existing file
// of that name is never replaced, and nothing is reported: the caller goes
// on whatever happened.
void InstallFont(const std::string& source, const std::string& destinationFolder);

}  // namespace fontdrop
