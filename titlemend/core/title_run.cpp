#include "title_run.h"

#include "common/folder_scan.h"
#include "common/io_error.h"
#include "common/replacement_file.h"
#include "fix_page_title.h"
#include "page_batch.h"

namespace titlemend {

namespace {

// Walks the listing of the pages, calling `fixPage` and then `done` for each.
PageCount ForEachPage(common::Disk& disk, const std::function<void(const std::string& entry)>& fixPage,
                      const PageProgress& done) {
  common::RemoveLeftoverWorkFiles(disk, "", kWorkStem);
  PageCount count = 0;
  std::size_t processed = 0;
  common::FolderScan scan(disk);
  std::string entry;
  // The listing is taken once, when it is opened; the work files, hidden
  // names that end in ".tmp", are never among its entries anyway.
  for (bool found = scan.First("", kPagePattern, entry); found; found = scan.Next(entry)) {
    fixPage(entry);
    ++count;
    if (done) done(++processed, scan.Count());
  }
  scan.Close();
  return count;
}

}  // namespace

PageCount FixAllPages(common::Disk& disk) { return FixAllPages(disk, PageProgress()); }

PageCount FixAllPages(common::Disk& disk, const PageProgress& progress, BatchLimits limits) {
  PageBatch batch(disk, limits);
  try {
    const PageCount count = ForEachPage(
        disk, [&batch](const std::string& entry) { batch.Add(entry, common::ListedName("", entry)); }, progress);
    batch.Commit();
    return count;
  } catch (...) {
    // Stopped between pages: the pages done so far go in as far as they can.
    try {
      batch.Commit();
    } catch (const common::IoError&) {
    }
    throw;
  }
}

PageCount FixAllPages(common::Disk& disk, const std::function<void(const std::string& entry)>& fixPage) {
  return ForEachPage(disk, fixPage, PageProgress());
}

}  // namespace titlemend
