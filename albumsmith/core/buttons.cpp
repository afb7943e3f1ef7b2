#include "buttons.h"

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "page_head.h"

namespace albumsmith {

std::vector<std::string> WriteMissingButtons(common::Disk& disk) {
  std::vector<const ButtonImage*> missing;
  for (const ButtonImage& image : SuiteButtonImages()) {
    common::FileStatus status;
    const int code = disk.Status(common::JoinName(kButtonFolder, image.name), status);
    if (code == common::kFileNotFound || code == common::kPathNotFound) {
      missing.push_back(&image);
    } else {
      common::Checked(code, common::JoinName(kButtonFolder, image.name));
    }
  }
  std::vector<std::string> written;
  if (missing.empty()) return written;
  const int made = disk.MakeFolder(kButtonFolder);
  if (made != common::kAlreadyExists) common::Checked(made, kButtonFolder, common::IoStep::kNewEntry);
  for (const ButtonImage* image : missing) {
    common::ReplacementFile file(disk, common::JoinName(kButtonFolder, image->name), kWorkStem, kPageDurability);
    file.Out().Write(image->bytes);
    file.Commit();
    written.emplace_back(image->name);
  }
  return written;
}

}  // namespace albumsmith
