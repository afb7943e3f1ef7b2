// Rewrites web pages so that each one's title matches its file name.
#pragma once

#include <string>
#include <string_view>

namespace titlemend {

// The stem of the work files' names (common::ReplacementFile): each page is
// written to a new hidden file beside it, which matches no "*.htm".
inline constexpr std::string_view kWorkStem = "titlemend";

// The page name up to its first dot; empty when the name begins with a dot
// or has none.
std::string BaseName(std::string_view pageName);

// The new text of a page whose bytes are `page` and whose base name is
// `baseName`. CR LF, a lone CR and a lone LF each end a line; Ctrl-Z is an
// ordinary byte; every line written ends in CR LF. The tags "<title>" and
// "</title>" are found in any ASCII case.
//  - A line holding an opening tag becomes the title line
//    "<title>" + baseName + "</title>"; only the old title goes: the text
//    before the opening tag stays in front of it on the same line, and the
//    text after the first closing tag that follows the opening tag stays
//    behind it, each unless it is only blanks and tabs.
//  - A line holding a closing tag but no opening tag keeps the text after
//    its last closing tag, unless that is only blanks and tabs; then the
//    line is dropped.
//  - Every other line is copied.
// The result of a page is its own result again.
std::string FixedPageText(std::string_view page, std::string_view baseName);

}  // namespace titlemend
