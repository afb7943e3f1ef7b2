// Rewrites one web page so that its title matches the page's file name.
#pragma once

#include <string>
#include <string_view>

#include "common/disk.h"

namespace titlemend {

// The stem of the work files' names (common::ReplacementFile): each page is
// written to a new hidden file beside it, which matches no "*.htm".
inline constexpr std::string_view kWorkStem = "titlemend";

// The page name up to its first dot; empty when the name begins with a dot
// or has none.
std::string BaseName(std::string_view pageName);

// Rewrites the page `pageName` of the working folder line by line through a
// work file: a line holding "<title>" becomes "<title>" + base name +
// "</title>", a line holding "</title>" but not "<title>" is dropped, every
// other line is copied. CR LF, a lone CR and a lone LF all end a line, Ctrl-Z
// is an ordinary byte, and every line written ends in CR LF. The finished work
// file is synced to the disk and then replaces the page in one rename,
// keeping the page's permission bits, owner and, for a page that is a link,
// the link; so the page is always either the old text or the whole new one.
// Raises common::IoError; the work file is then gone.
void FixPageTitle(std::string_view pageName, common::Disk& disk = common::SystemDisk());

}  // namespace titlemend
