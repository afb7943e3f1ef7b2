#include "extract_addresses.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <memory>

#include "byte_scan.h"

namespace mailsieve {

namespace {

constexpr char kAt = '@';

bool IsSeparator(char c) { return c == ',' || c == ':' || c == ';'; }
// A byte after which a field of pass 2 starts: a separator or a line end.
bool OpensField(char c) { return IsSeparator(c) || c == '\r' || c == '\n'; }

}  // namespace

void FindTextAddresses(ByteSource& source, AddressSink found, const ProgressSink& progress, std::size_t blockSize) {
  blockSize = std::max(blockSize, kSmallestBlock);
  constexpr std::size_t kMostOnLeft = kAddressCapacity - 2;
  // Runs are looked at sixteen bytes at a time, which may reach that far
  // beyond them on either side.
  constexpr std::size_t kVector = 16;
  // Before the bytes not yet looked at, the buffer keeps the 79 bytes that an
  // address may grow leftwards over and the byte before them, which tells
  // whether a field starts there, and room for a vector more; before the
  // text they are line ends.
  constexpr std::size_t kBefore = kAddressCapacity + kVector;
  // An at sign is looked at once the 79 bytes of its address's right part
  // and the byte after them are read, or at the end of the text.
  constexpr std::size_t kAfter = kAddressCapacity + 1;
  const std::size_t capacity = kBefore + kAfter + blockSize;
  const auto buffer = std::make_unique<char[]>(capacity + kVector);
  char* const buf = buffer.get();
  std::memset(buf, '\n', kBefore);

  // As in the reference pass FindLineAddresses: the address is folded around
  // its at sign while it grows, with room for whole vectors on both sides.
  char folded[2 * (kAddressCapacity + kVector)];
  char* const atSign = folded + kAddressCapacity + kVector;
  *atSign = kAt;

  std::size_t kept = kBefore;  // bytes at the front of the buffer, kept from the last block
  std::size_t from = kBefore;  // the first byte not looked at yet
  std::size_t search = 0;      // at signs before it are passed over
  bool inRun = false;          // the run that ended the last address goes on at `from`
  std::uint64_t total = 0;
  bool ended = false;
  while (!ended) {
    const TextBlock block = ReadTextBlock(source, buf + kept, capacity - kept);
    total += block.read;
    if (progress) progress(total);
    const std::size_t n = block.text;
    ended = block.ended;
    const std::size_t end = kept + n;
    std::size_t pos = from;
    if (inRun) {
      while (pos < end && AddressCharacter(buf[pos]) != 0) ++pos;
      if (pos < end || ended) {
        inRun = false;
        search = pos + 1;
      }
    }
    const std::size_t last = ended ? end : end - kAfter;  // at signs before it are looked at now
    if (!inRun) pos = std::max(pos, search);
    while (!inRun && pos < last) {
      const std::size_t at = static_cast<std::size_t>(scan::FindAtSign(buf + pos, buf + last) - buf);
      pos = at;
      if (at >= last) break;

      // Leftwards over the kept bytes at most: they hold 79 and the one before.
      const std::size_t leftmost = at - kMostOnLeft - 1;
      std::size_t left = at;
#if defined(__SSE2__)
      // The run's start: after the last byte that is no address character.
      for (; left > leftmost; left -= kVector) {
        const unsigned stops = ~scan::AddressCharacters16(buf + left - kVector) & 0xFFFFu;
        if (stops != 0) {
          left = left - kVector + static_cast<std::size_t>(std::bit_width(stops));
          break;
        }
      }
      left = std::max(left, leftmost);
      const bool fits = at - left <= kMostOnLeft;
      if (fits) {
        for (std::size_t k = at; k > left; k -= std::min(k - left, kVector)) {
          scan::FoldCapitals16(buf + k - kVector, atSign - (at - k) - kVector);
        }
      }
      const std::size_t room = fits ? kAddressCapacity - 1 - (at - left) : 0;
      std::size_t right = at + 1;
      for (; right < end; right += kVector) {
        const unsigned stops = ~scan::AddressCharacters16(buf + right) & 0xFFFFu;
        if (stops != 0) {
          right += static_cast<std::size_t>(std::countr_zero(stops));
          break;
        }
      }
      right = std::min(right, end);
      const std::size_t rightPart = std::min(right - at - 1, room);
      for (std::size_t k = 0; k < rightPart; k += kVector) scan::FoldCapitals16(buf + at + 1 + k, atSign + 1 + k);
#else
      for (char c; left > leftmost && (c = AddressCharacter(buf[left - 1])) != 0; --left) {
        atSign[static_cast<std::ptrdiff_t>(left) - static_cast<std::ptrdiff_t>(at) - 1] = c;
      }
      const bool fits = at - left <= kMostOnLeft;
      const std::size_t room = fits ? kAddressCapacity - 1 - (at - left) : 0;
      const std::size_t roomEnd = std::min(end, at + 1 + room);
      std::size_t right = at + 1;
      for (char c; right < roomEnd && (c = AddressCharacter(buf[right])) != 0; ++right) atSign[right - at] = c;
      const std::size_t rightPart = right - at - 1;
      while (right < end && AddressCharacter(buf[right]) != 0) ++right;
#endif
      // A run that reaches the end of what is read goes on in the next block;
      // it is longer than any field that pass 2 drops.
      if (right == end && !ended) {
        inRun = true;
      } else {
        search = right + 1;
        pos = search;
      }
      if (!fits) continue;
      if (right - left + 1 < kShortestField && right < end && IsSeparator(buf[right]) && OpensField(buf[left - 1])) {
        continue;
      }
      const char* first = atSign - (at - left);
      const char* stop = atSign + 1 + rightPart;
      while (first < atSign && *first == '.') ++first;
      while (stop > atSign + 1 && stop[-1] == '.') --stop;
      if (first < atSign && stop > atSign + 1) found(std::string_view(first, static_cast<std::size_t>(stop - first)));
    }
    if (ended) break;
    // Keep what the next block's at signs may need to look back at.
    const std::size_t resume = inRun ? end : std::max(pos, last);
    const std::size_t keepFrom = resume - kBefore;
    std::memmove(buf, buf + keepFrom, end - keepFrom);
    kept = end - keepFrom;
    from = resume - keepFrom;
    search = search > keepFrom ? search - keepFrom : 0;
  }
}

}  // namespace mailsieve
