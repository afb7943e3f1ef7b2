#include "split_fields.h"

#include "field_scan.h"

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

// Hands on the fields of a squeezed line, or of its rest from a field's start
// on; `anySeparator` tells whether a separator stood before that rest.
void HandOnFields(std::string_view line, bool anySeparator, FieldSink field) {
  std::size_t fieldStart = 0;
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
  // One scan finds the separators and the first two spaces in a row, which
  // most lines do not hold. Squeezing changes nothing before them: from the
  // start of their field on, the rest of the line is squeezed and split.
  const std::size_t n = line.size();
  std::size_t fieldStart = 0;
  for (std::size_t i = scan::FindSeparatorOrSpacePair(line.data(), 0, n); i < n;
       i = scan::FindSeparatorOrSpacePair(line.data(), fieldStart, n)) {
    if (line[i] == ' ') {
      std::string rest(line.substr(fieldStart));
      SqueezeSpaces(rest);
      return HandOnFields(rest, fieldStart > 0, field);
    }
    const std::string_view text = line.substr(fieldStart, i + 1 - fieldStart);
    if (text.size() >= kShortestField) field(text);
    fieldStart = i + 1;
  }
  if (fieldStart == 0) return field(line);  // no separator: the line whole
  if (fieldStart < n) field(line.substr(fieldStart));  // the carry
}

}  // namespace mailsieve
