// The distinct addresses of a run, sorted, into the list file.
#pragma once

#include <cstdint>
#include <string_view>

#include "address_table.h"
#include "function_ref.h"
#include "common/disk.h"

namespace mailsieve {

// Sorts the table (AddressTable::Sort, on up to `threads` threads) and
// writes its addresses to the list file `listFileName`, one a line, each
// ending with CR LF; gives their number. The lines of the first addresses
// are written, and on their way to the disk, while the rest are sorted. The
// list is written complete to a new work file beside it (made before the
// sort begins), brought onto the disk and then put in place of
// `listFileName` in one step, keeping the permission bits of an earlier
// list: when a step fails, common::IoError is raised, the earlier list is
// as it was and the work file is gone. Once the lines are written the table
// is emptied (AddressTable::Clear) and `meanwhile` is called, on this
// thread while another brings the list onto the disk.
std::uint64_t SortAndBuildAddressList(AddressTable& table, std::size_t threads, std::string_view listFileName,
                                      common::Disk& disk);
std::uint64_t SortAndBuildAddressList(AddressTable& table, std::size_t threads, std::string_view listFileName,
                                      common::Disk& disk, FunctionRef<void()> meanwhile);

// The stem of the list's hidden work files (see common::ReplacementFile).
inline constexpr std::string_view kWorkFileStem = "mailsieve";

}  // namespace mailsieve
