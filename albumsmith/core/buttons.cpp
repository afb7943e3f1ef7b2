#include "buttons.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "page_head.h"

namespace albumsmith {

namespace {

// The names in `folder`, sorted by their bytes; none when it is missing.
std::vector<std::string> Listing(common::Disk& disk, std::string_view folder) {
  std::vector<std::string> names;
  const int code = disk.List(folder, "*", names);
  if (code == common::kFileNotFound || code == common::kPathNotFound) return {};
  common::Checked(code, folder);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes each of `files` (name, bytes) that the listing of `folder` lacks
// under exactly its name, as a new file of exactly that name; makes `folder`
// when one is missing and it is. Gives the names written.
template <typename Files>
std::vector<std::string> WriteMissing(common::Disk& disk, std::string_view folder, const Files& files) {
  const std::vector<std::string> there = Listing(disk, folder);
  std::vector<std::string> written;
  bool folderMade = false;
  for (const auto& [name, bytes] : files) {
    if (std::binary_search(there.begin(), there.end(), name)) continue;
    if (!folderMade) {
      const int made = disk.MakeFolder(folder);
      if (made != common::kAlreadyExists) common::Checked(made, folder, common::IoStep::kNewEntry);
      folderMade = true;
    }
    common::ReplacementFile file(disk, common::ListedName(folder, name), kWorkStem, kPageDurability);
    file.Out().Write(bytes);
    file.Commit();
    written.emplace_back(name);
  }
  return written;
}

}  // namespace

std::vector<std::string> WriteMissingButtons(common::Disk& disk) {
  std::vector<std::pair<std::string_view, std::string_view>> files;
  for (const ButtonImage& image : SuiteButtonImages()) files.emplace_back(image.name, image.bytes);
  return WriteMissing(disk, kButtonFolder, files);
}

bool WriteMissingStyleSheet(common::Disk& disk) {
  const std::pair<std::string_view, std::string_view> files[] = {{kStyleSheetName, SuiteStyleSheet()}};
  return !WriteMissing(disk, kStyleFolder, files).empty();
}

}  // namespace albumsmith
