#include "split_fields.h"

#include <algorithm>

#include "common/text_file.h"
#include "names.h"

namespace mailsieve {

void SqueezeSpaces(std::string& line) {
  const auto end = std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; });
  line.erase(end, line.end());
}

namespace {

// Writes the fields of one squeezed line.
void WriteFields(std::string_view line, common::CheckedTextFile& fields) {
  std::size_t fieldStart = 0;
  bool anySeparator = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!IsSeparator(line[i])) continue;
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

void SplitFields() {
  common::CheckedTextFile lines(kLinesFile);
  common::CheckedTextFile fields(kFieldsFile);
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
