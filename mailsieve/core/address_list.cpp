#include "address_list.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/replacement_file.h"
#include "common/text_file.h"

namespace mailsieve {

std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName, common::Disk& disk) {
  common::ReplacementFile list(disk, listFileName, kWorkFileStem);
  // The lines go to the file some 64 KB at a time: a call a line, of the
  // file's checks and its buffer, cost a big list a millisecond or two. The
  // texts lie in the order they were found, so that in sorted order each is
  // a miss in the processor's own cache: the one 16 lines ahead is fetched
  // meanwhile.
  constexpr std::size_t kLinesAtOnce = std::size_t{64} << 10;
  constexpr std::size_t kAhead = 16;
  // (with room for a text of the most bytes a table keeps, 255, and its line end)
  const std::unique_ptr<char[]> lines(new char[kLinesAtOnce + 258]);
  std::size_t filled = 0;
  const std::size_t count = sorted.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(sorted.at(i + kAhead).data());
    const std::string_view address = sorted.at(i);
    std::memcpy(lines.get() + filled, address.data(), address.size());
    filled += address.size();
    lines[filled++] = '\r';
    lines[filled++] = '\n';
    if (filled >= kLinesAtOnce) {
      list.Out().Write(std::string_view(lines.get(), filled));
      filled = 0;
    }
  }
  if (filled > 0) list.Out().Write(std::string_view(lines.get(), filled));
  list.Commit();
  return sorted.size();
}

}  // namespace mailsieve
