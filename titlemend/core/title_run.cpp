#include "title_run.h"

#include "common/folder_scan.h"
#include "common/replacement_file.h"
#include "fix_page_title.h"

namespace titlemend {

PageCount FixAllPages(common::Disk& disk) {
  return FixAllPages(disk, [&disk](const std::string& entry) { FixPageTitle(entry, disk); });
}

PageCount FixAllPages(common::Disk& disk, const std::function<void(const std::string& entry)>& fixPage) {
  common::RemoveLeftoverWorkFiles(disk, "", kWorkStem);
  PageCount count = 0;
  common::FolderScan scan(disk);
  std::string entry;
  // The listing is taken once, when it is opened; the work files, hidden
  // names that end in ".tmp", are never among its entries anyway.
  for (bool found = scan.First("", kPagePattern, entry); found; found = scan.Next(entry)) {
    fixPage(entry);
    ++count;
  }
  scan.Close();
  return count;
}

}  // namespace titlemend
