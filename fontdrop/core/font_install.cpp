#include "font_install.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_ops.h"

namespace fontdrop {

namespace {

// Creates every missing folder of `path`; failures are left for the copy to meet.
void CreateFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    mkdir(path.substr(0, at).c_str(), 0755);
  }
}

}  // namespace

std::string UserFontsFolder() {
  std::string home;
  if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
    home = account->pw_dir;
  }
  if (home.empty()) home = "/";
  if (home.back() != '/') home += '/';
  return home + ".local/share/fonts/";
}

void InstallFont(const std::string& source, const std::string& destinationFolder) {
  CreateFolders(destinationFolder);
  common::CopyFileNoReplace(source, destinationFolder + source);
}

}  // namespace fontdrop
