#include "title_run.h"

#include <memory>
#include <string_view>

#include "common/folder_scan.h"
#include "common/replacement_file.h"
#include "fix_page_title.h"

namespace titlemend {

namespace {

// The disk as the fix of one listed page sees it: the page's name names that
// entry exactly, never another page whose name differs from it only in case.
class ListedPageDisk : public common::DiskWrapper {
 public:
  ListedPageDisk(common::Disk& disk, std::string_view entry)
      : DiskWrapper(disk), entry_(entry), exact_(common::ListedName("", entry)) {}

  int OpenRead(std::string_view name, std::unique_ptr<common::DiskFile>& file) override {
    return DiskWrapper::OpenRead(Exact(name), file);
  }
  int OpenWrite(std::string_view name, std::unique_ptr<common::DiskFile>& file) override {
    return DiskWrapper::OpenWrite(Exact(name), file);
  }
  int Replace(std::string_view source, std::string_view target) override {
    return DiskWrapper::Replace(Exact(source), Exact(target));
  }
  int Delete(std::string_view name) override { return DiskWrapper::Delete(Exact(name)); }
  int Status(std::string_view name, common::FileStatus& status) override {
    return DiskWrapper::Status(Exact(name), status);
  }

 private:
  std::string_view Exact(std::string_view name) const { return name == entry_ ? std::string_view(exact_) : name; }

  std::string entry_;
  std::string exact_;
};

}  // namespace

PageCount FixAllPages(common::Disk& disk) {
  return FixAllPages(disk, [&disk](const std::string& entry) {
    ListedPageDisk pageDisk(disk, entry);
    FixPageTitle(entry, pageDisk);
  });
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
