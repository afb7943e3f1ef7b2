// The names of a collection run: the input file named by the user, the list
// file beside it, and the work files in the current folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mailsieve {

// Both file names hold at most this many characters.
constexpr std::size_t kNameCapacity = 80;

// Work files, always in the current folder.
inline constexpr std::string_view kLinesFile = "S.txt";      // written by pass 1
inline constexpr std::string_view kFieldsFile = "Nguon.txt"; // written by pass 2
inline constexpr std::string_view kAddressFile = "Phu.txt";  // written by pass 3, sorted by pass 4

// The input file's name from the typed text: its first 80 characters with
// "a" to "z" in capitals (nothing trimmed), then ".TXT" appended unless the
// name already ends with it, still keeping at most 80 characters. An empty
// typed text gives an empty name.
std::string TextFileName(std::string_view typed);

// The list file's name: `textFileName` up to and including its first "."
// (nothing when it holds none), then "lst"; at most 80 characters.
std::string ListFileName(std::string_view textFileName);

}  // namespace mailsieve
