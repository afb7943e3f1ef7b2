#include "extract_addresses.h"

#include <algorithm>
#include <cstring>

#include "split_fields.h"

namespace mailsieve {

namespace {

constexpr char kAt = '@';
constexpr unsigned char kNoBreakSpace = 160;

bool IsSeparator(char c) { return c == ',' || c == ':' || c == ';'; }

// Finds the addresses that grow from the at signs of text[start, n), in
// order; no address grows to the left of `start`. With `wholeLine`, the text
// is a whole line of pass 1 and the addresses of its short fields, which
// pass 2 drops, are passed over.
void FindFrom(const char* text, std::size_t start, std::size_t n, bool wholeLine, AddressSink found) {
  char address[kAddressCapacity];
  std::size_t search = start;
  while (search < n) {
    const void* hit = std::memchr(text + search, kAt, n - search);
    if (hit == nullptr) return;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text);

    // Leftwards: the run of address characters that ends at the at sign.
    std::size_t left = at;
    while (left > start && AddressCharacter(text[left - 1]) != 0) --left;
    // Rightwards: the run that begins after it; `right` is where it stopped.
    std::size_t right = at + 1;
    while (right < n && AddressCharacter(text[right]) != 0) ++right;
    // The search goes on after the character that ended the address.
    search = right + 1;

    // A separator is no address character, so every run lies inside one
    // field of pass 2, and squeezing spaces moves none of its characters
    // but spaces. The one field that holds an address and is dropped as too
    // short is the address of three characters with its separator, at the
    // line's start or after another separator.
    if (wholeLine && right - left + 1 < kShortestField && right < n && IsSeparator(text[right]) &&
        (left == 0 || IsSeparator(text[left - 1]))) {
      continue;
    }

    // The address keeps its first 80 characters: a left part of 80 or more
    // pushes the at sign out. Then full stops at both ends are dropped, and
    // it is taken when the at sign stands inside it, with something on both
    // sides. The run holds no other at sign.
    std::size_t first = left;
    std::size_t end = std::min(right, left + kAddressCapacity);
    while (first < end && text[first] == '.') ++first;
    while (end > first && text[end - 1] == '.') --end;
    if (first >= at || at + 1 >= end) continue;
    std::size_t length = 0;
    for (std::size_t i = first; i < at; ++i) address[length++] = AddressCharacter(text[i]);
    address[length++] = kAt;
    for (std::size_t i = at + 1; i < end; ++i) address[length++] = AddressCharacter(text[i]);
    found(std::string_view(address, length));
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
