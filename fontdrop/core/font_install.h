// Putting the TCVN3 font file into the user's font folder.
#pragma once

#include <string>

#include "common/disk.h"

namespace fontdrop {

// The font file, looked up in the working folder.
inline constexpr const char* kFontFile = "VNARIAL.TTF";

// The per-user font folder that fontconfig reads, ending with '/':
// "$XDG_DATA_HOME/fonts/" when XDG_DATA_HOME is an absolute path, else
// "$HOME/.local/share/fonts/" when HOME is an absolute path, else the home
// folder from the account database followed by "/.local/share/fonts/". The
// disk uses this path exactly as built, never looking it up ignoring case.
std::string UserFontsFolder();

enum class InstallOutcome {
  Copied,          // the font is now in the folder
  AlreadyThere,    // a file of its name was there and is left unchanged
};

// Copies `source` into `destinationFolder` (a path ending with '/') under the
// same name, creating the folder and its missing parents. An existing file
// of that name is never replaced: that counts as installed already. Raises
// common::IoError when the font can't be installed: no source (2), a source
// that is no readable file (5), a folder that can't be made or a copy that
// fails (a full disk, ...); a copy that fails leaves nothing behind, and a
// copy that a kill cut short left only a hidden work file (CopyFile), which
// the next install clears.
InstallOutcome InstallFont(const std::string& source, const std::string& destinationFolder,
                           common::Disk& disk);

}  // namespace fontdrop
