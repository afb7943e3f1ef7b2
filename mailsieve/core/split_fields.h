// Pass 2: the lines of "S.txt" split into fields in the work file "Nguon.txt".
#pragma once

#include <string>
#include <string_view>

#include "common/disk.h"

namespace mailsieve {

// Characters that close a field.
constexpr bool IsSeparator(char c) { return c == ',' || c == ':' || c == ';'; }

// Fields shorter than this (closing separator counted) are dropped: they are
// too short to hold an address.
constexpr std::size_t kShortestField = 5;

// Turns every run of spaces (32) in `line` into one space; tabs and other
// blanks are left alone.
void SqueezeSpaces(std::string& line);

// Opens "S.txt" for reading and creates "Nguon.txt". Each line of "S.txt",
// spaces squeezed, is one piece: without a separator it is written whole (an
// empty one too); otherwise every field, the text after the previous
// separator up to and including its own, is written when it has at least 5
// characters, and the rest after the last separator, the carry, is written as
// its own line at the end of that line when not empty. Nothing passes from
// one line to the next. Then closes "S.txt", erases it and closes "Nguon.txt".
// Raises common::IoError when a file step fails.
void SplitFields(common::Disk& disk = common::SystemDisk());

}  // namespace mailsieve
