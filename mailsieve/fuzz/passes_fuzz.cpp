// The passes on any bytes: lines read in small blocks, and so cut into
// pieces, yield the addresses of the whole lines, every address found keeps
// the rules of an address, and the addresses found around the at signs of a
// line are those of its fields, in order, as are those found in the whole
// text at once, in two parts on two threads and in up to four. The first
// byte picks the block size, the next two where the text is cut in two, and
// the next three where it is cut in more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "address_rules.h"
#include "cut_lines.h"
#include "memory_source.h"
#include "extract_addresses.h"
#include "find_addresses.h"
#include "split_fields.h"

namespace {

using mailsieve::AddressCharacter;

void CheckAddress(std::string_view address) {
  const bool holdsAt = address.find('@') != std::string_view::npos;
  if (address.size() < 3 || address.size() > mailsieve::kAddressCapacity || !holdsAt || address.front() == '@' ||
      address.back() == '@' || address.front() == '.' || address.back() == '.') {
    std::abort();
  }
  for (const char c : address) {
    if (c != '@' && AddressCharacter(c) != c) std::abort();  // folded, and nothing else
  }
}

std::set<std::string> Addresses(const std::vector<std::string>& lines) {
  std::set<std::string> found;
  for (const std::string& line : lines) {
    std::vector<std::string> inFields, inLine;
    mailsieve::SplitFields(line, [&](std::string_view field) {
      mailsieve::FindAddresses(field, [&](std::string_view address) {
        CheckAddress(address);
        found.emplace(address);
        inFields.emplace_back(address);
      });
    });
    mailsieve::FindLineAddresses(line, [&inLine](std::string_view address) { inLine.emplace_back(address); });
    if (inLine != inFields) std::abort();
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t blockSize = mailsieve::kSmallestBlock + data[0] * 7;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Whole lines: cut only at CR, LF and the first Ctrl-Z.
  std::vector<std::string> whole(1);
  for (const char c : text.substr(0, text.find('\x1a'))) {
    if (c == '\r' || c == '\n') {
      whole.emplace_back();
    } else {
      whole.back() += c;
    }
  }

  std::vector<std::string> pieces;
  mailsieve::MemorySource source(text);
  mailsieve::CutLines(
      source,
      [&pieces, blockSize](std::string_view line) {
        if (line.size() > blockSize) std::abort();
        pieces.emplace_back(line);
      },
      {}, blockSize);
  if (Addresses(pieces) != Addresses(whole)) std::abort();

  // The whole text at once, in blocks of the same size, read ahead on a
  // thread of their own or not: the addresses of the whole lines, in the
  // same order.
  std::vector<std::string> inLines, inText;
  for (const std::string& line : whole) {
    mailsieve::FindLineAddresses(line, [&inLines](std::string_view address) { inLines.emplace_back(address); });
  }
  mailsieve::MemorySource again(text);
  mailsieve::FindTextAddresses(
      again, [&inText](std::string_view address) { inText.emplace_back(address); }, {}, blockSize,
      size % 2 == 0);
  if (inText != inLines) std::abort();

  // In parts on `threads` threads, each part's sink taking few or many
  // distinct addresses: the same distinct addresses from the parts that the
  // run takes.
  const auto partsGiveTheLines = [&](const std::vector<std::uint64_t>& cuts, const std::vector<std::size_t>& rooms,
                                     std::size_t threads) {
    std::vector<std::set<std::string>> parts(cuts.size() + 1);
    mailsieve::MemorySource placed(text);
    const std::size_t taken = mailsieve::FindTextAddressesInParts(
        placed, cuts, threads,
        [&parts, &rooms](std::size_t, std::size_t part, std::string_view address) {
          parts[part].emplace(address);
          return parts[part].size() < rooms[part];
        },
        [](std::size_t) {}, [](std::size_t) { return true; }, [] {}, {}, blockSize);
    std::set<std::string> all;
    for (std::size_t part = 0; part < taken; ++part) all.insert(parts[part].begin(), parts[part].end());
    if (all != std::set<std::string>(inLines.begin(), inLines.end())) std::abort();
  };
  // In two, cut near a place the input's first bytes pick.
  if (size >= 3) {
    const std::size_t splitAt = (data[1] | static_cast<std::size_t>(data[2]) << 8) % (text.size() + 2);
    partsGiveTheLines({splitAt}, {size % 5 == 0 ? data[2] % 8u : 255u, size % 3 == 0 ? data[1] % 8u : 255u}, 2);
  }
  // In up to four, cut near places the next bytes pick, one part's sink
  // taking few, on one thread up to one a part.
  if (size >= 6) {
    std::vector<std::uint64_t> cuts;
    for (std::size_t k = 3; k < 6; ++k) cuts.push_back(data[k] * (text.size() + 2) / 256);
    std::sort(cuts.begin(), cuts.end());
    cuts.resize(1 + data[0] % 3);
    std::vector<std::size_t> rooms(cuts.size() + 1, std::numeric_limits<std::size_t>::max());
    rooms[data[1] % rooms.size()] = size % 4 == 0 ? data[2] % 8 : 255;
    partsGiveTheLines(cuts, rooms, 1 + data[4] % rooms.size());
  }
  return 0;
}
