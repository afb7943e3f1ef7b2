#include "extract_addresses.h"

#include <cstring>

namespace mailsieve {

namespace {

constexpr char kAt = '@';
constexpr unsigned char kNoBreakSpace = 160;


}  // namespace

void FindAddresses(std::string_view line, AddressSink found) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || static_cast<unsigned char>(line[start]) == kNoBreakSpace)) {
    ++start;
  }
  const char* const text = line.data();
  const std::size_t n = line.size();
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

    // The address keeps its first 80 characters: a left part of 80 or more
    // pushes the at sign out, and the right part fills what room is left.
    std::size_t length = 0;
    for (std::size_t i = left; i < at && length < kAddressCapacity; ++i) address[length++] = AddressCharacter(text[i]);
    if (length < kAddressCapacity) address[length++] = kAt;
    for (std::size_t i = at + 1; i < right && length < kAddressCapacity; ++i) address[length++] = AddressCharacter(text[i]);

    std::string_view candidate(address, length);
    while (!candidate.empty() && candidate.front() == '.') candidate.remove_prefix(1);
    while (!candidate.empty() && candidate.back() == '.') candidate.remove_suffix(1);
    if (candidate.size() >= 3 && candidate.front() != kAt && candidate.back() != kAt &&
        candidate.find(kAt) != std::string_view::npos) {
      found(candidate);
    }
    search = right + 1;
  }
}

}  // namespace mailsieve
