// The title fix of one page on arbitrary page bytes, against the rule read
// plainly: the page's lines (ended by CR LF, a lone CR or a lone LF) are
// searched for "<title>" and "</title>" in any ASCII case; a line with an
// opening tag becomes the title line, with the text before the tag in front
// and the text after the first closing tag behind the tag (each unless only
// blanks and tabs); a line with closing tags alone keeps what follows the
// last one, unless that is only blanks and tabs; other lines are kept.
// Every line written ends in CR LF. The fixed page fixes to itself, a page
// that is already right is not written again, and afterwards the folder
// holds the page and nothing else. A page the fix refuses (with an I/O
// error) must be as it was.
//
// Input: byte 0 picks the page's name, the rest is the page.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "common/io_error.h"
#include "fix_page_title.h"
#include "page_batch.h"
#include "fuzz_support.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

using common::fuzzing::Check;

// Names with several dots, none before the dot, and ones that the program's
// own work file could be mistaken for.
constexpr std::string_view kNames[] = {"index.htm", "news.2008.htm", ".htm", "Tmp.htm", "TMP.htm", "a b.HTM"};

std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool OnlyBlanks(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

std::string Expected(std::string_view page, std::string_view baseName) {
  const std::string titleLine = "<title>" + std::string(baseName) + "</title>";
  std::string out;
  std::size_t pos = 0;
  while (pos < page.size()) {
    std::size_t stop = page.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) stop = page.size();
    const std::string_view line = page.substr(pos, stop - pos);
    const std::string lower = Lowered(line);
    if (const std::size_t open = lower.find("<title>"); open != std::string::npos) {
      const std::string_view before = line.substr(0, open);
      const std::size_t close = lower.find("</title>", open + 7);
      const std::string_view after = close == std::string::npos ? std::string_view() : line.substr(close + 8);
      if (!OnlyBlanks(before)) out.append(before);
      out += titleLine;
      if (!OnlyBlanks(after)) out.append(after);
      out += "\r\n";
    } else if (const std::size_t close = lower.rfind("</title>"); close != std::string::npos) {
      const std::string_view after = line.substr(close + 8);
      if (!OnlyBlanks(after)) out.append(after).append("\r\n");
    } else {
      out.append(line).append("\r\n");
    }
    pos = stop;
    if (pos < page.size()) {
      const bool cr = page[pos] == '\r';
      ++pos;
      if (cr && pos < page.size() && page[pos] == '\n') ++pos;
    }
  }
  return out;
}

// The real disk without the sync of the whole file system, which would make
// every input wait for the disk: what is checked here is the text.
class UnsyncedFile : public common::DiskFile {
 public:
  explicit UnsyncedFile(std::unique_ptr<common::DiskFile> file) : file_(std::move(file)) {}
  int Read(char* into, std::size_t size, std::size_t& got) override { return file_->Read(into, size, got); }
  int ReadAt(long long offset, char* into, std::size_t size, std::size_t& got) override {
    return file_->ReadAt(offset, into, size, got);
  }
  int Write(const char* data, std::size_t size) override { return file_->Write(data, size); }
  int Sync() override { return 0; }
  int Close() override { return file_->Close(); }
  int Size(long long& size) override { return file_->Size(size); }
  int Rewind() override { return file_->Rewind(); }
  int GiveName() override { return file_->GiveName(); }
  int Identity(common::FileIdentity& identity) override { return file_->Identity(identity); }

 private:
  std::unique_ptr<common::DiskFile> file_;
};

class UnsyncedDisk : public common::DiskWrapper {
 public:
  UnsyncedDisk() : DiskWrapper(realDisk) {}
  int SyncAll(std::string_view) override { return 0; }
  int SyncFolder(std::string_view) override { return 0; }
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<common::DiskFile>& file) override {
    return Unsynced(DiskWrapper::CreateNew(name, permissions, file), file);
  }
  int OpenWrite(std::string_view name, std::unique_ptr<common::DiskFile>& file) override {
    return Unsynced(DiskWrapper::OpenWrite(name, file), file);
  }

 private:
  static int Unsynced(int code, std::unique_ptr<common::DiskFile>& file) {
    if (code == 0) file = std::make_unique<UnsyncedFile>(std::move(file));
    return code;
  }
};

ino_t InodeOf(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  common::fuzzing::SetUpWorkFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string name(kNames[data[0] % std::size(kNames)]);
  const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
  common::fuzzing::ClearWorkFolder();
  common::fuzzing::WriteBytes(name, page);

  const ino_t before = InodeOf(name);
  try {
    static UnsyncedDisk disk;
    titlemend::FixPageTitle(name, disk);
  } catch (const common::IoError& e) {
    Check(common::fuzzing::ReadBytes(name) == page, "a refused page was changed", e.what());
    Check(FolderNames() == std::vector<std::string>{name}, "a refused page left a work file beside it", e.what());
    return 0;
  }
  const std::string result = common::fuzzing::ReadBytes(name);
  Check(result == Expected(page, titlemend::BaseName(name)), "the fixed page is not the rule's text", page);
  Check(titlemend::FixedPageText(result, titlemend::BaseName(name)) == result, "the fixed page fixes to another text",
        result);
  if (result == page) Check(InodeOf(name) == before, "a page that was right was written again", page);
  Check(result.empty() || result.ends_with("\r\n"), "the fixed page does not end with CR LF", result);
  Check(FolderNames() == std::vector<std::string>{name}, "the fix left a file beside the page", name);
  return 0;
}
