// The whole run on any input file: the list holds the distinct addresses,
// sorted, one a line, its count is the number of lines, the input is
// unchanged and the folder holds nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "address_list.h"
#include "collector_run.h"
#include "cut_lines.h"
#include "extract_addresses.h"
#include "find_addresses.h"
#include "split_fields.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int EntriesInFolder() {
  int count = 0;
  DIR* folder = opendir(".");
  while (const dirent* entry = readdir(folder)) {
    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") ++count;
  }
  closedir(folder);
  return count;
}

// Each input is collected in a folder of its own, made once; the working
// folder is the fuzzer's again between inputs, for its own relative paths.
char gFolder[] = "/tmp/mailsieve-fuzz-XXXXXX";
int gHome = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHome = open(".", O_RDONLY | O_DIRECTORY);
  if (gHome < 0 || mkdtemp(gFolder) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(gFolder) != 0) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream("mail.txt", std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));

  std::uint64_t count = 0;
  {
    mailsieve::CollectorRun run(realDisk);
    if (!run.OpenInput("MAIL.TXT")) std::abort();
    count = run.Collect();
  }

  // The same addresses from the passes on the text in memory.
  std::set<std::string> expected;
  mailsieve::TextSource source(text);
  mailsieve::CutLines(source, [&expected](std::string_view line) {
    mailsieve::SplitFields(line, [&expected](std::string_view field) {
      mailsieve::FindAddresses(field, [&expected](std::string_view address) { expected.emplace(address); });
    });
  });
  std::string list;
  for (const std::string& address : expected) list += address + "\r\n";  // std::set orders bytes as the list does

  if (count != expected.size() || ReadAll("MAIL.lst") != list || ReadAll("mail.txt") != text) std::abort();
  if (EntriesInFolder() != 2) std::abort();
  unlink("MAIL.lst");
  unlink("mail.txt");
  if (fchdir(gHome) != 0) std::abort();
  return 0;
}
