#include "find_addresses.h"

#include <algorithm>
#include <cstring>

namespace mailsieve {

namespace {

constexpr char kAt = '@';
constexpr unsigned char kNoBreakSpace = 160;

// Finds the addresses that grow from the at signs of text[start, n), in
// order; no address grows to the left of `start`. With `wholeLine`, the text
// is a whole line and the addresses of its short fields, which SplitFields
// drops, are passed over.
void FindFrom(const char* text, std::size_t start, std::size_t n, bool wholeLine, AddressSink found) {
  // The address is folded into `buffer` while it grows: its at sign at
  // kAddressCapacity, the left part before it, the right part after it. It
  // keeps its first 80 characters, so a left part of 79 or more leaves no
  // room for anything after the at sign, or pushes it out: no address then.
  constexpr std::size_t kMostOnLeft = kAddressCapacity - 2;
  char buffer[2 * kAddressCapacity];
  char* const atSign = buffer + kAddressCapacity;
  *atSign = kAt;
  std::size_t search = start;
  while (search < n) {
    const void* hit = std::memchr(text + search, kAt, n - search);
    if (hit == nullptr) return;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text);

    // Leftwards: the run of address characters that ends at the at sign,
    // grown no further than can make an address.
    const std::size_t leftmost = at - start > kMostOnLeft ? at - kMostOnLeft - 1 : start;
    std::size_t left = at;
    for (char c; left > leftmost && (c = AddressCharacter(text[left - 1])) != 0; --left) {
      atSign[static_cast<std::ptrdiff_t>(left) - static_cast<std::ptrdiff_t>(at) - 1] = c;
    }
    const bool fits = at - left <= kMostOnLeft;
    // Rightwards: the run that begins after it, folded while there is room;
    // `right` is where it stopped, and the search goes on after that.
    const std::size_t room = fits ? kAddressCapacity - 1 - (at - left) : 0;
    const std::size_t roomEnd = std::min(n, at + 1 + room);
    std::size_t right = at + 1;
    for (char c; right < roomEnd && (c = AddressCharacter(text[right])) != 0; ++right) atSign[right - at] = c;
    const std::size_t rightPart = right - at - 1;
    while (right < n && AddressCharacter(text[right]) != 0) ++right;
    // With nothing on the left of the at sign but full stops (which are
    // dropped), the at sign that ended the address is not used up: the
    // search goes on there.
    bool nothingOnLeft = fits;
    for (std::size_t k = left; nothingOnLeft && k < at; ++k) nothingOnLeft = text[k] == '.';
    search = right + (nothingOnLeft && right < n && text[right] == kAt ? 0 : 1);
    if (!fits) continue;

    // A separator is no address character, so every run lies inside one
    // field of SplitFields, and squeezing spaces moves none of its characters
    // but spaces. The one field that holds an address and is dropped as too
    // short is the address of three characters with its separator, at the
    // line's start or after another separator.
    if (wholeLine && right - left + 1 < kShortestField && right < n && IsSeparator(text[right]) &&
        (left == 0 || IsSeparator(text[left - 1]))) {
      continue;
    }

    // Full stops at both ends are dropped; the address is taken when the at
    // sign still has something on both sides.
    const char* first = atSign - (at - left);
    const char* end = atSign + 1 + rightPart;
    while (first < atSign && *first == '.') ++first;
    while (end > atSign + 1 && end[-1] == '.') --end;
    if (first < atSign && end > atSign + 1) found(std::string_view(first, static_cast<std::size_t>(end - first)));
  }
}

}  // namespace

void FindAddresses(std::string_view field, AddressSink found) {
  std::size_t start = 0;
  while (start < field.size() &&
         (field[start] == ' ' || static_cast<unsigned char>(field[start]) == kNoBreakSpace)) {
    ++start;
  }
  FindFrom(field.data(), start, field.size(), false, found);
}

void FindLineAddresses(std::string_view line, AddressSink found) {
  FindFrom(line.data(), 0, line.size(), true, found);
}

}  // namespace mailsieve
