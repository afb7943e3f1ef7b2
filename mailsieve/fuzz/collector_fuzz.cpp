// The whole run on any input file: the list holds the distinct addresses,
// sorted, one a line, its count is the number of lines, the input is
// unchanged and the folder holds nothing else. Each input is collected as
// it is and again as the UTF-16 text of a byte-order mark and its bytes
// (the low byte first for an even size, the high byte first for an odd
// one), on one thread or in parts.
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
#include "memory_source.h"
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

// The bytes that the addresses are found in: those of a text that begins
// with a UTF-16 byte-order mark are its units after the mark, a unit below
// 256 as that byte and any other, like an odd last byte, as one that no
// address holds; any other text's are its own.
std::string TextAsRead(std::string_view file) {
  const bool lowFirst = file.starts_with("\xFF\xFE");
  if (!lowFirst && !file.starts_with("\xFE\xFF")) return std::string(file);
  std::string text;
  for (std::size_t k = 2; k < file.size(); k += 2) {
    if (k + 1 == file.size()) {
      text += '?';
      break;
    }
    const auto a = static_cast<unsigned char>(file[k]), b = static_cast<unsigned char>(file[k + 1]);
    const unsigned unit = lowFirst ? a | b << 8 : b | a << 8;
    text += unit < 256 ? static_cast<char>(unit) : '?';
  }
  return text;
}

// Collects `file` as MAIL.TXT in the current folder (in parts on `parts`
// threads when not 0, none of them smaller than `smallestPart` bytes) and
// holds the outcome to the passes on the text as read.
void CollectAndCheck(const std::string& file, std::size_t parts,
                     std::uint64_t smallestPart = mailsieve::CollectorRun::kSmallestPart) {
  std::ofstream("mail.txt", std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));

  std::uint64_t count = 0;
  std::uint64_t told = 0;
  {
    mailsieve::CollectorRun run(realDisk);
    if (parts != 0) run.SplitFrom(1, parts, mailsieve::SharedAddressTable::kMostSlices, smallestPart);
    if (!run.OpenInput("MAIL.TXT")) std::abort();
    count = run.Collect([&told, &run](std::uint64_t bytes) {
      if (bytes < told || bytes > run.InputSize()) std::abort();
      told = bytes;
    });
  }

  // The same addresses from the passes on the text in memory.
  const std::string text = TextAsRead(file);
  std::set<std::string> expected;
  mailsieve::MemorySource source(text);
  mailsieve::CutLines(source, [&expected](std::string_view line) {
    mailsieve::SplitFields(line, [&expected](std::string_view field) {
      mailsieve::FindAddresses(field, [&expected](std::string_view address) { expected.emplace(address); });
    });
  });
  std::string list;
  for (const std::string& address : expected) list += address + "\r\n";  // std::set orders bytes as the list does

  if (count != expected.size() || ReadAll("MAIL.lst") != list || ReadAll("mail.txt") != file) std::abort();
  // The progress counts the file's bytes, all of them unless a Ctrl-Z ended the text.
  if (text.find('\x1a') == std::string::npos && told != file.size()) std::abort();
  if (EntriesInFolder() != 2) std::abort();
  unlink("MAIL.lst");
  unlink("mail.txt");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHome = open(".", O_RDONLY | O_DIRECTORY);
  if (gHome < 0 || mkdtemp(gFolder) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(gFolder) != 0) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CollectAndCheck(text, 0);
  CollectAndCheck((size % 2 == 0 ? "\xFF\xFE" : "\xFE\xFF") + text, size % 3);
  // Many small parts on two threads, each taking the next as it ends one.
  CollectAndCheck(text, 2, 256 + size % 1024);
  if (fchdir(gHome) != 0) std::abort();
  return 0;
}
