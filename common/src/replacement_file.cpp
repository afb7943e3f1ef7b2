#include "common/replacement_file.h"

#include <random>

#include "common/io_error.h"
#include "common/paths.h"

namespace common {

namespace {

constexpr std::size_t kRandomLetters = 8;
constexpr std::string_view kWorkEnd = ".tmp";
constexpr unsigned kOwnerOnly = 0600;
constexpr int kNameAttempts = 16;

std::string WorkNamePrefix(std::string_view stem) {
  std::string prefix = ".";
  prefix += stem;
  prefix += '-';
  return prefix;
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t k = 0; k < kRandomLetters; ++k) letters += kLetters[pick(random)];
  return letters;
}

}  // namespace

bool IsWorkFileName(std::string_view name, std::string_view stem) {
  const std::string prefix = WorkNamePrefix(stem);
  if (name.size() != prefix.size() + kRandomLetters + kWorkEnd.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - kWorkEnd.size()) != kWorkEnd) return false;
  for (const char c : name.substr(prefix.size(), kRandomLetters)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

ReplacementFile::ReplacementFile(Disk& disk, std::string_view target, std::string_view stem, Durability durability)
    : disk_(disk), target_(target), work_(disk, ""), durability_(durability) {
  std::string_view folder, name;
  SplitFolder(target, folder, name);
  for (int attempt = 1;; ++attempt) {
    workName_ = std::string(folder) + WorkNamePrefix(stem) + RandomLetters() + std::string(kWorkEnd);
    work_.Assign(workName_);
    try {
      work_.CreateNew(kOwnerOnly);
      return;
    } catch (const IoError& error) {
      // Another entry has the name: try another one.
      if (error.code() != kAlreadyExists || attempt == kNameAttempts) throw;
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (done_) return;
  work_.SetChecked(false);
  if (work_.IsOpen()) work_.Close();
  work_.TakeError();
  disk_.Delete(workName_);
}

void ReplacementFile::Commit() {
  FileStatus status;
  if (durability_ == Durability::Synced && disk_.Status(target_, status) == 0) work_.Sync();
  work_.Close();
  Checked(disk_.Replace(workName_, target_), target_);
  done_ = true;
}

void RemoveLeftoverWorkFiles(Disk& disk, std::string_view folder, std::string_view stem) {
  std::vector<std::string> names;
  if (disk.List(folder, WorkNamePrefix(stem) + "*" + std::string(kWorkEnd), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsWorkFileName(name, stem)) continue;
    const std::string path = JoinName(folder, name);
    FileStatus status;
    if (disk.Status(path, status) == 0 && !status.link && status.kind == FileStatus::Kind::File) disk.Delete(path);
  }
}

}  // namespace common
