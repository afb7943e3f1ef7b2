/*
 * Byte-wise string helpers that count positions from 1 and leave 0 free to mean "not found", so
 * the result of a search can be passed on as the start of a copy.
 */
#include "common/short_string.h"

#include <cstring>

namespace common {

std::size_t Pos(std::string_view needle, std::string_view hay) {
  if (needle.empty() || hay.empty()) return 0;
  const auto at = hay.find(needle);
  return at == std::string_view::npos ? 0 : at + 1;
}

// A start below 1 is moved to 1 without shortening count: start -1 with count 2 on "abcd" gives
// "ab". A count past the end is cut there.
std::string Copy(std::string_view text, long start, long count) {
  if (count < 1) return {};
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

int CompareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);  // memcmp compares as unsigned char
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string UpCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace common
