// Writing names read from the disk into pages without breaking them.
#pragma once

#include <string>
#include <string_view>

#include "common/text_file.h"

namespace albumsmith {

// A name as a link target or image source: the bytes " # % ? < >, the bytes
// below 0x20 and 0x7F become "%" and two capital hex digits; every other
// byte stays as it is.
std::string LinkTarget(std::string_view name);
void WriteLinkTarget(common::CheckedTextFile& page, std::string_view name);

// A name as page text: & < > " become &amp; &lt; &gt; &quot;.
std::string PageText(std::string_view name);
void WritePageText(common::CheckedTextFile& page, std::string_view name);

}  // namespace albumsmith
