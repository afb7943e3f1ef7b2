#include "split_fields.h"

#include "byte_scan.h"
#include "common/text_file.h"
#include "names.h"

namespace mailsieve {

void SqueezeSpaces(std::string& line) {
  // Most lines hold no two spaces in a row: find the first pair, then close up.
  const std::size_t n = line.size();
  std::size_t from = scan::FindSpacePair(line.data(), n);
  if (from >= n) return;
  std::size_t to = from;
  for (; from < n; ++from) {
    if (line[from] == ' ' && line[to - 1] == ' ') continue;
    line[to++] = line[from];
  }
  line.resize(to);
}

namespace {

// Writes the fields of one squeezed line.
void WriteFields(std::string_view line, common::CheckedTextFile& fields) {
  std::size_t fieldStart = 0;
  bool anySeparator = false;
  for (std::size_t i = scan::FindSeparator(line.data(), 0, line.size()); i < line.size();
       i = scan::FindSeparator(line.data(), i + 1, line.size())) {
    anySeparator = true;
    const std::string_view field = line.substr(fieldStart, i + 1 - fieldStart);
    if (field.size() >= kShortestField) fields.WriteLn(field);
    fieldStart = i + 1;
  }
  if (!anySeparator) {
    fields.WriteLn(line);
    return;
  }
  // The carry: what follows the last separator ends with the line.
  const std::string_view carry = line.substr(fieldStart);
  if (!carry.empty()) fields.WriteLn(carry);
}

}  // namespace

void SplitFields(common::Disk& disk) {
  common::CheckedTextFile lines(disk, kLinesFile);
  common::CheckedTextFile fields(disk, kFieldsFile);
  lines.Reset();
  fields.Rewrite();
  while (!lines.Eof()) {
    std::string line = lines.ReadLine();
    SqueezeSpaces(line);
    WriteFields(line, fields);
  }
  lines.Close();
  lines.Erase();
  fields.Close();
}

}  // namespace mailsieve
