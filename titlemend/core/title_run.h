// The run of one click on "Dong y": every "*.htm" entry of the working folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/disk.h"

namespace titlemend {

// Entries processed in one run; past 65,535 it wraps to 0.
using PageCount = std::uint16_t;

// The listing mask of the pages.
inline constexpr char kPagePattern[] = "*.htm";

// Fixes every entry that the listing of "*.htm" yields, in listing order, and
// returns how many were processed. The first failure raises common::IoError:
// the entries after it are not touched and no count is given. Work files
// that a run killed before its end left behind are deleted first.
PageCount FixAllPages(common::Disk& disk = common::SystemDisk());

// The same run with the step for each entry given (FixPageTitle for the
// program itself).
PageCount FixAllPages(common::Disk& disk, const std::function<void(const std::string& entry)>& fixPage);

}  // namespace titlemend
