#include "address_list.h"

#include <string>

#include "common/replacement_file.h"
#include "common/text_file.h"

namespace mailsieve {

std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName, common::Disk& disk) {
  common::ReplacementFile list(disk, listFileName, kWorkFileStem);
  // The lines go to the file some 64 KB at a time: a call a line, of the
  // file's checks and its buffer, cost a big list a millisecond or two.
  constexpr std::size_t kLinesAtOnce = std::size_t{64} << 10;
  std::string lines;
  lines.reserve(kLinesAtOnce + 258);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    lines += sorted.at(i);
    lines += "\r\n";
    if (lines.size() >= kLinesAtOnce) {
      list.Out().Write(lines);
      lines.clear();
    }
  }
  if (!lines.empty()) list.Out().Write(lines);
  list.Commit();
  return sorted.size();
}

}  // namespace mailsieve
