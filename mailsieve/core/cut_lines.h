// Pass 1: the user's text, line by line, into the work file "S.txt".
#pragma once

#include <string_view>

#include "common/text_file.h"

namespace mailsieve {

// How the user's text file is read: a line ends at CR, CR LF or a lone LF
// (files saved on Linux end their lines with LF alone), and the first Ctrl-Z
// ends the text.
inline constexpr common::LineRules kInputLineRules{.lfEndsLine = true, .ctrlZEndsFile = true};

// Opens the input file `textFileName` for reading from its start, creates
// "S.txt" and writes every input line to it as one whole line, however long,
// so that no address is ever cut; closes the input, then "S.txt". The input
// file is only read. Raises common::IoError when a file step fails.
void CutLines(std::string_view textFileName, common::Disk& disk = common::SystemDisk());

}  // namespace mailsieve
