#include "title_run.h"

#include "common/folder_scan.h"
#include "fix_page_title.h"

namespace titlemend {

PageCount FixAllPages() { return FixAllPages([](const std::string& entry) { FixPageTitle(entry); }); }

PageCount FixAllPages(const std::function<void(const std::string& entry)>& fixPage) {
  PageCount count = 0;
  common::FolderScan scan;
  std::string entry;
  // The listing is taken once, when it is opened: the work file that comes
  // and goes during the run is never one of its entries.
  for (bool found = scan.First(kPagePattern, common::kAnyFile, entry); found; found = scan.Next(entry)) {
    fixPage(entry);
    ++count;
  }
  scan.Close();
  return count;
}

}  // namespace titlemend
