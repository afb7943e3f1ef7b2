#include "fix_page_title.h"

#include "common/replacement_file.h"
#include "common/text_file.h"

namespace titlemend {

namespace {

constexpr std::string_view kOpenTag = "<title>";
constexpr std::string_view kCloseTag = "</title>";

// Pages are read with every usual line end ending a line and without an
// end-of-file byte, so that no part of a page can be lost in the rewrite.
constexpr common::LineRules kPageRules{.lfEndsLine = true, .ctrlZEndsFile = false};

}  // namespace

std::string BaseName(std::string_view pageName) {
  const auto dot = pageName.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(pageName.substr(0, dot));
}

void FixPageTitle(std::string_view pageName, common::Disk& disk) {
  std::string titleLine(kOpenTag);
  titleLine += BaseName(pageName);
  titleLine += kCloseTag;

  common::CheckedTextFile page(disk, pageName, kPageRules);
  page.Reset();
  common::ReplacementFile replacement(disk, pageName, kWorkStem);
  common::CheckedTextFile& work = replacement.Out();
  while (!page.Eof()) {
    const std::string line = page.ReadLine();
    if (line.find(kOpenTag) != std::string::npos) {
      work.WriteLn(titleLine);
    } else if (line.find(kCloseTag) == std::string::npos) {
      work.WriteLn(line);
    }
  }
  page.Close();
  // One rename: the page is never missing. It refuses a read-only page (5)
  // and a page that is still open elsewhere in the program (32).
  replacement.Commit();
}

}  // namespace titlemend
