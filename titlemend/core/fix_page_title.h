// Rewrites one web page so that its title matches the page's file name.
#pragma once

#include <string>
#include <string_view>

namespace titlemend {

// The work file that each page is written to before it takes the page's place.
inline constexpr std::string_view kWorkFile = "TMP.htm";

// The page name up to its first dot; empty when the name begins with a dot
// or has none.
std::string BaseName(std::string_view pageName);

// Rewrites the page `pageName` of the working folder line by line through the
// work file: a line holding "<title>" becomes "<title>" + base name +
// "</title>", a line holding "</title>" but not "<title>" is dropped, every
// other line is copied. CR LF, a lone CR and a lone LF all end a line, Ctrl-Z
// is an ordinary byte, and every line written ends in CR LF. The finished work
// file then replaces the page in one rename, so the page under its name is
// always either the old text or the whole new one. Raises common::IoError.
void FixPageTitle(std::string_view pageName);

}  // namespace titlemend
