// Pass 3: the addresses in the fields of "Nguon.txt", into the work file "Phu.txt".
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/text_file.h"

namespace mailsieve {

// An address holds at most this many characters.
constexpr std::size_t kAddressCapacity = 80;

// The character as it stands in an address: "-", ".", "+", "_", digits and
// small letters as they are, capitals "A" to "Z" as small letters; 0 for a
// character that an address cannot hold ("@" included).
char AddressCharacter(char c);

// Finds the addresses of one line, in order, and hands each to `found`:
// leading spaces and no-break spaces (160) are skipped; from each "@" the
// address grows leftwards and rightwards over address characters (capitals
// folded to small letters), keeping its first 80 characters; full stops at
// both ends are dropped; it is taken when it holds an "@" with something on
// both sides. The search goes on after the character that ended the address
// on the right.
void FindAddresses(std::string_view line, const std::function<void(std::string_view)>& found);

// Opens "Nguon.txt" for reading, creates `addressFile` (bound to "Phu.txt")
// and writes every address found, one a line, in the order found; closes
// "Nguon.txt" and erases it. `addressFile` is left open for writing: the next
// pass opens it for reading. Raises common::IoError when a file step fails.
void ExtractAddresses(common::CheckedTextFile& addressFile, common::Disk& disk = common::SystemDisk());

}  // namespace mailsieve
