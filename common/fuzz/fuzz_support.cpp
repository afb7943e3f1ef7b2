/*
 * Gives fuzz targets a scratch folder, plain byte-for-byte file access and a failure report that
 * ends the process. SetUpWorkFolder comes first: it rewrites the arguments, makes the folder and
 * keeps its path in gFolder, which ClearWorkFolder and the exit handler work from. The process
 * enters the folder only at the first ClearWorkFolder, so relative names given to WriteBytes and
 * ReadBytes land there only after that call.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace common::fuzzing {

namespace fs = std::filesystem;

namespace {

std::string gFolder;

// Runs through atexit, so an abort in Fail leaves the folder behind. Errors go to ec because an
// exception leaving an exit handler would end the process.
void RemoveWorkFolder() {
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  for (auto it = fs::recursive_directory_iterator(gFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Changing permissions follows links, so links are skipped to spare files outside the folder.
    // A folder gets its bits before the increment that descends into it.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(gFolder, ec);
}

}  // namespace

void SetUpWorkFolder(int* argc, char*** argv) {
  // The arguments live as long as the process, as the fuzzer expects.
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  const fs::path started = fs::current_path();
  const auto absolute = [&](std::string_view path) { return (started / path).string(); };
  bool artifactsPlaced = false;
  texts.reserve(static_cast<std::size_t>(*argc) + 1);
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    // Corpus folders and files. The program's own path (argv[0]) must stay as
    // it is; -fork starts it again from the folder it was started in, which
    // stays the working folder until the first input.
    if (i > 0 && !arg.starts_with("-") && !arg.empty() && arg.front() != '/') arg = absolute(arg);
    // Started in /w, "-dict=d.txt" becomes "-dict=/w/d.txt"; an empty value stays as it is.
    for (const std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      if (arg.starts_with(flag) && arg.size() > flag.size() && arg[flag.size()] != '/') {
        arg = std::string(flag) + absolute(std::string_view(arg).substr(flag.size()));
      }
    }
    artifactsPlaced = artifactsPlaced || arg.starts_with("-artifact_prefix=") || arg.starts_with("-exact_artifact_path=");
    texts.push_back(std::move(arg));
  }
  // The closing slash matters: the fuzzer puts the file name straight after the prefix.
  if (!artifactsPlaced) texts.push_back("-artifact_prefix=" + started.string() + "/");
  // Pointers are taken only once texts is complete, since a reallocation would leave them
  // dangling.
  for (std::string& text : texts) args.push_back(text.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = args.data();

  std::string templ = (fs::temp_directory_path() / "suite-fuzz-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so templ then holds the real path.
  if (mkdtemp(templ.data()) == nullptr) Fail("cannot make a working folder", templ);
  gFolder = templ;
  std::atexit(RemoveWorkFolder);
}

void ClearWorkFolder() {
  if (gFolder.empty()) Fail("ClearWorkFolder without SetUpWorkFolder");
  static bool entered = false;
  if (!entered) {
    fs::current_path(gFolder);
    entered = true;
  }
  std::error_code ec;
  // Give write permission back everywhere so that the whole tree can go.
  for (auto it = fs::recursive_directory_iterator(gFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Removes the entries but not the folder itself, which is the process's working folder.
  for (const auto& entry : fs::directory_iterator(gFolder, ec)) fs::remove_all(entry.path(), ec);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create a test file", path);
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the rest goes out in the next round.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) Fail("cannot write a test file", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open a file to check it", path);
  std::string all;
  char block[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) Fail("cannot read a file to check it", path);
    if (n == 0) break;
    all.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return all;
}

namespace {

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped too, so a literal \x41 in the input can't pass for an escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\nFUZZ CHECK FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    const std::string shown = Escaped(detail);
    std::fprintf(stderr, "  %s\n", shown.c_str());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace common::fuzzing
