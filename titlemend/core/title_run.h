// The run of one click on "Dong y": every "*.htm" entry of the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/disk.h"
#include "page_batch.h"

namespace titlemend {

// Entries processed in one run: a whole number, which never wraps.
using PageCount = std::uint64_t;

// Told after each entry how many of the listed entries are done. Whatever it
// raises stops the run there and passes on: the pages done so far are put in
// place first, so that each page is either its old text or the whole new one.
using PageProgress = std::function<void(std::size_t done, std::size_t listed)>;

// The listing mask of the pages.
inline constexpr char kPagePattern[] = "*.htm";

// Fixes every entry that the listing of "*.htm" yields, in listing order, and
// returns how many were processed; the pages are rewritten in batches
// (PageBatch), and a page whose text is already right is left alone. The
// first failure raises common::IoError: the entries after it are not touched
// and no count is given; the pages before it stay rewritten. Work files that
// a run killed before its end left behind are deleted first.
PageCount FixAllPages(common::Disk& disk);
PageCount FixAllPages(common::Disk& disk, const PageProgress& progress, BatchLimits limits = {});

// The same run with the step for each entry given.
PageCount FixAllPages(common::Disk& disk, const std::function<void(const std::string& entry)>& fixPage);

}  // namespace titlemend
