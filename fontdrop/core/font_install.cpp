#include "font_install.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "common/io_error.h"
#include "common/replacement_file.h"

namespace fontdrop {

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The home folder from the account database; "/" when there is none.
std::string AccountHome() {
  if (const passwd* account = getpwuid(getuid()); account != nullptr && Absolute(account->pw_dir)) {
    return account->pw_dir;
  }
  return "/";
}

}  // namespace

std::string UserFontsFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (Absolute(dataHome)) return WithSlash(dataHome) + "fonts/";
  // A relative HOME would put the font under whatever folder the program
  // runs in: only an absolute one counts, as for XDG_DATA_HOME.
  const char* home = std::getenv("HOME");
  if (Absolute(home)) return WithSlash(home) + ".local/share/fonts/";
  return WithSlash(AccountHome()) + ".local/share/fonts/";
}

InstallOutcome InstallFont(const std::string& source, const std::string& destinationFolder, common::Disk& disk) {
  common::FileStatus status;
  common::Checked(disk.Status(source, status), source);
  if (status.kind != common::FileStatus::Kind::File) throw common::IoError(common::kAccessDenied, source);
  common::Checked(common::MakeFolders(disk, destinationFolder), destinationFolder, common::IoStep::kNewEntry);
  // A copy cut short by a kill or a power loss left only its work file.
  common::RemoveLeftoverWorkFiles(disk, destinationFolder, source);
  const int code = disk.Copy(source, destinationFolder + source);
  if (code == common::kAlreadyExists) return InstallOutcome::AlreadyThere;
  // The source was looked at: a failure is the copy's, which was not made,
  // unless the font could not be read.
  const bool reading = code == common::kFileNotFound || code == 1117;
  common::Checked(code, reading ? source : destinationFolder + source,
                  reading ? common::IoStep::kOnFile : common::IoStep::kNewEntry);
  return InstallOutcome::Copied;
}

}  // namespace fontdrop
