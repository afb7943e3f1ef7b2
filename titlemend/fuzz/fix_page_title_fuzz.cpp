// The title fix of one page on arbitrary page bytes, against the rule read
// plainly: the page's lines (ended by CR LF, a lone CR or a lone LF) each
// become the title line when they hold "<title>", are dropped when they hold
// "</title>" alone, and are kept otherwise; every line written ends in CR LF.
// Afterwards the folder holds the page and nothing else. A page the fix
// refuses (with an I/O error) must be as it was.
//
// Input: byte 0 picks the page's name, the rest is the page.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "fix_page_title.h"
#include "fuzz_support.h"

namespace {

using common::fuzzing::Check;

// Names with several dots, none before the dot, and ones that the program's
// own work file could be mistaken for.
constexpr std::string_view kNames[] = {"index.htm", "news.2008.htm", ".htm", "Tmp.htm", "TMP.htm", "a b.HTM"};

std::string Expected(std::string_view page, std::string_view baseName) {
  const std::string titleLine = "<title>" + std::string(baseName) + "</title>";
  std::string out;
  std::size_t pos = 0;
  while (pos < page.size()) {
    std::size_t stop = page.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) stop = page.size();
    const std::string_view line = page.substr(pos, stop - pos);
    if (line.find("<title>") != std::string_view::npos) {
      out += titleLine + "\r\n";
    } else if (line.find("</title>") == std::string_view::npos) {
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

  try {
    titlemend::FixPageTitle(name);
  } catch (const common::IoError& e) {
    Check(common::fuzzing::ReadBytes(name) == page, "a refused page was changed", e.what());
    Check(FolderNames() == std::vector<std::string>{name}, "a refused page left a work file beside it", e.what());
    return 0;
  }
  const std::string result = common::fuzzing::ReadBytes(name);
  Check(result == Expected(page, titlemend::BaseName(name)), "the fixed page is not the rule's text", page);
  Check(result.empty() || result.ends_with("\r\n"), "the fixed page does not end with CR LF", result);
  Check(FolderNames() == std::vector<std::string>{name}, "the fix left a file beside the page", name);
  return 0;
}
