// What an address is made of: the bytes it holds, the most it holds, and the
// separators that close a field. The scan of the text, the reference passes
// and the fuzz targets' oracle all take them from here.
#pragma once

#include <array>
#include <cstddef>

namespace mailsieve {

// The at sign that every address holds once.
inline constexpr char kAtSign = '@';

// An address holds at most this many characters.
inline constexpr std::size_t kAddressCapacity = 80;

// Fields shorter than this (closing separator counted) are dropped: they are
// too short to hold an address.
inline constexpr std::size_t kShortestField = 5;

namespace detail {
constexpr std::array<char, 256> MakeAddressCharacters() {
  std::array<char, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char>(c - 'A' + 'a');
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<char>(c);
  for (const char c : {'-', '.', '_', '+'}) table[static_cast<unsigned char>(c)] = c;
  return table;
}
inline constexpr std::array<char, 256> kAddressCharacters = MakeAddressCharacters();
}  // namespace detail

// The character as it stands in an address: "-", ".", "+", "_", digits and
// small letters as they are, capitals "A" to "Z" as small letters; 0 for a
// character that an address cannot hold ("@" included).
inline char AddressCharacter(char c) { return detail::kAddressCharacters[static_cast<unsigned char>(c)]; }

// The separators of a line's fields: ",", ":" and ";".
inline bool IsSeparator(char c) { return c == ',' || c == ':' || c == ';'; }

}  // namespace mailsieve
