// The text cut into lines, as a reference: the lines that hold an at sign,
// one block held at a time. The program finds the addresses of the whole text
// at once (FindTextAddresses) without looking for the lines; the tests and
// the fuzz targets hold it to these lines, field by field.
#pragma once

#include <cstddef>
#include <string_view>

#include "function_ref.h"
#include "text_source.h"

namespace mailsieve {

using LineSink = FunctionRef<void(std::string_view line)>;

// Reads `source` to its end and hands on to `line` every line of the text
// that holds an at sign ("@"), in order; a line without one can hold no
// address and is passed over. A line ends at CR or LF (CR LF, CR alone and
// LF alone all end one), and the first Ctrl-Z (26) ends the text: nothing
// after it is read. Only one block is held at a time: a line longer than
// half a block is handed on in pieces, cut where no address can change (see
// cut_lines.cpp), so that the memory used does not grow with the input.
void CutLines(ByteSource& source, LineSink line, const ProgressSink& progress = {},
              std::size_t blockSize = kBlockSize);

}  // namespace mailsieve
