// Rewrites web pages so that each one's title matches its file name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"
#include "common/replacement_file.h"

namespace titlemend {

// The stem of the work files' names (common::ReplacementFile): each page is
// written to a new hidden file beside it, which matches no "*.htm".
inline constexpr std::string_view kWorkStem = "titlemend";

// The page name up to its first dot; empty when the name begins with a dot
// or has none.
std::string BaseName(std::string_view pageName);

// The new text of a page whose bytes are `page` and whose base name is
// `baseName`. CR LF, a lone CR and a lone LF each end a line; Ctrl-Z is an
// ordinary byte; every line written ends in CR LF. The tags "<title>" and
// "</title>" are found in any ASCII case.
//  - A line holding an opening tag becomes the title line
//    "<title>" + baseName + "</title>"; only the old title goes: the text
//    before the opening tag stays in front of it on the same line, and the
//    text after the first closing tag that follows the opening tag stays
//    behind it, each unless it is only blanks and tabs.
//  - A line holding a closing tag but no opening tag keeps the text after
//    its last closing tag, unless that is only blanks and tabs; then the
//    line is dropped.
//  - Every other line is copied.
// The result of a page is its own result again.
std::string FixedPageText(std::string_view page, std::string_view baseName);

// A batch of pages is committed once it holds this many pages or bytes of
// new text.
struct BatchLimits {
  std::size_t pages = 128;
  std::size_t bytes = std::size_t{16} << 20;
};

// Rewrites pages in batches, so that the new text of all the pages of a
// batch is brought onto the disk at once rather than page by page.
//
// Add() reads a page and works out its new text (FixedPageText). A page whose
// new text equals its bytes is left alone: no work file, its times kept.
// Otherwise the new text goes into a new work file beside the page. When
// the batch is full (BatchLimits), or on Commit(), the work files are
// brought onto the disk with one sync of the file system and then each takes
// its page's place in one rename,
// keeping the page's permission bits, owner and, for a page that is a link,
// the link. So a page is always either its old text or the whole new one,
// and the new text is on the disk before it takes the page's name.
//
// Every failure raises common::IoError. A failure in Add() first commits the
// pages added before (their errors give way to the first one), and the page
// at hand keeps its old text. A failure in a commit leaves the pages not yet
// renamed with their old text. No work file outlives its batch.
class PageBatch {
 public:
  explicit PageBatch(common::Disk& disk, BatchLimits limits = {});
  ~PageBatch();  // work files not committed are deleted
  PageBatch(const PageBatch&) = delete;
  PageBatch& operator=(const PageBatch&) = delete;

  // `pageName` gives the title; the page is read and replaced at `path`
  // (default: `pageName`), such as the exact address of a listed entry.
  void Add(std::string_view pageName, std::string_view path = {});
  void Commit();

  // Pages rewritten so far (renamed into place).
  std::size_t rewritten() const { return rewritten_; }

 private:
  void CommitPending();

  common::Disk& disk_;
  BatchLimits limits_;
  std::vector<std::unique_ptr<common::ReplacementFile>> pending_;
  std::size_t pendingBytes_ = 0;
  std::size_t rewritten_ = 0;
  std::string page_;  // the bytes of the page at hand, kept for its memory
};

// Rewrites the page `pageName` of the working folder as PageBatch does, as a
// batch of its own. Raises common::IoError; the page then keeps its old text
// and no work file stays.
void FixPageTitle(std::string_view pageName, common::Disk& disk);

}  // namespace titlemend
