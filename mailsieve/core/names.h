// The names of a collection run: the input file named by the user and the
// list file beside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mailsieve {

// Both file names hold at most this many characters.
constexpr std::size_t kNameCapacity = 80;

// The input file's name from the typed text: its first 80 characters with
// "a" to "z" in capitals (nothing trimmed), then ".TXT" appended unless the
// name already ends with it, still keeping at most 80 characters. An empty
// typed text gives an empty name.
std::string TextFileName(std::string_view typed);

// The list file's name: `textFileName` up to and including its first "."
// (nothing when it holds none), then "lst"; at most 80 characters.
std::string ListFileName(std::string_view textFileName);

}  // namespace mailsieve
