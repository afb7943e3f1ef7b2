#include "cut_lines.h"

#include <string>

#include "names.h"

namespace mailsieve {

void CutLines(std::string_view textFileName, common::Disk& disk) {
  common::CheckedTextFile input(disk, textFileName, kInputLineRules);
  common::CheckedTextFile lines(disk, kLinesFile);
  input.Reset();
  lines.Rewrite();
  while (!input.Eof()) {
    const std::string line = input.ReadLine();
    lines.WriteLn(line);
  }
  input.Close();
  lines.Close();
}

}  // namespace mailsieve
