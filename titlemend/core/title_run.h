// The run of one click on "Dong y": every "*.htm" entry of the working folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace titlemend {

// Entries processed in one run; past 65,535 it wraps to 0.
using PageCount = std::uint16_t;

// The listing pattern of the pages.
inline constexpr char kPagePattern[] = "*.htm";

// Fixes every entry that the listing of "*.htm" yields, in listing order, and
// returns how many were processed. The first failure raises common::IoError:
// the entries after it are not touched and no count is given.
PageCount FixAllPages();

// The same run with the step for each entry given (FixPageTitle for the
// program itself).
PageCount FixAllPages(const std::function<void(const std::string& entry)>& fixPage);

}  // namespace titlemend
