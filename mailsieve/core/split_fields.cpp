#include "split_fields.h"

#include "byte_scan.h"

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

// Hands on the fields of one squeezed line.
void HandOnFields(std::string_view line, FieldSink field) {
  std::size_t fieldStart = 0;
  bool anySeparator = false;
  for (std::size_t i = scan::FindSeparator(line.data(), 0, line.size()); i < line.size();
       i = scan::FindSeparator(line.data(), i + 1, line.size())) {
    anySeparator = true;
    const std::string_view text = line.substr(fieldStart, i + 1 - fieldStart);
    if (text.size() >= kShortestField) field(text);
    fieldStart = i + 1;
  }
  if (!anySeparator) {
    field(line);
    return;
  }
  // The carry: what follows the last separator ends with the line.
  const std::string_view carry = line.substr(fieldStart);
  if (!carry.empty()) field(carry);
}

}  // namespace

void SplitFields(std::string_view line, FieldSink field) {
  // Most lines hold no two spaces in a row and are split as they stand.
  if (scan::FindSpacePair(line.data(), line.size()) == line.size()) return HandOnFields(line, field);
  std::string squeezed(line);
  SqueezeSpaces(squeezed);
  HandOnFields(squeezed, field);
}

}  // namespace mailsieve
