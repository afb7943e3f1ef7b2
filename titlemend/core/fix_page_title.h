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

// Fixes the title of one page fed in pieces, as a browser finds the title:
//  - A title element starts at "<title" in any ASCII case followed by a
//    blank, a line end, "/" or ">" (attributes allowed) and ends at the next
//    "</title" followed by blanks or line ends and ">"; its tags may span
//    lines. Titles inside comments, <script>, <style>, <textarea>, inline
//    <svg> and <math> are not the page's title and stay, as do tags' quoted
//    attribute values.
//  - Each title element of the page is replaced, whatever lines it spans, by
//    "<title>" + baseName + "</title>"; every other byte stays. Where only
//    blanks stand before it on its first line and after it on its last line,
//    those lines together become exactly that title line.
//  - A closing tag with no title open stays, unless its line holds nothing
//    but it and blanks: then the line is dropped.
//  - A title left open to the end of the page loses only the rest of its
//    first line; the lines after it stay.
//  - CR LF, a lone CR and a lone LF each end a line, and every line ends in
//    CR LF afterwards (a last line without a line end gains one). Ctrl-Z is
//    an ordinary byte.
// A blank is a space or a tab (in a tag, a form feed too). The fixed text of
// a page is its own fixed text again.
//
// Memory stays bounded whatever the page: besides the piece at hand the fixer
// holds back at most kHeldLimit bytes three times over (a line's leading
// blanks, the lines of an open title, the blanks after its end). A title whose
// end does not come within kHeldLimit bytes after its first line is taken as
// left open, and so is every title that starts within those bytes; blanks
// before or after a title (or a lone closing tag) longer than kHeldLimit make
// it a title that does not stand alone.
class TitleFixer {
 public:
  static constexpr std::size_t kHeldLimit = std::size_t{16} << 10;

  explicit TitleFixer(std::string_view baseName);
  ~TitleFixer();
  TitleFixer(const TitleFixer&) = delete;
  TitleFixer& operator=(const TitleFixer&) = delete;

  // Takes the next piece of the page and appends to `out` the new text as
  // far as it is settled.
  void Feed(std::string_view piece, std::string& out);
  // The end of the page: appends the rest of the new text.
  void Finish(std::string& out);
  // Whether the fixer has changed anything so far. While it is false,
  // everything given out so far is the page's own first bytes; false after
  // Finish() means the new text is the page itself.
  bool changed() const;

 private:
  struct Machine;
  std::unique_ptr<Machine> machine_;
};

// The new text of the page whose bytes are `page` and whose base name is
// `baseName`, as TitleFixer gives it.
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
// Add() reads a page in blocks and works out its new text (TitleFixer), so
// that a page of any size takes a few blocks of memory. A page whose new text
// equals its bytes is left alone: no work file, its times kept. Otherwise the
// new text goes into a new work file beside the page, made when the first
// change is seen: the page's bytes before it are copied from the page. When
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
  std::string block_;  // a block of the page at hand, kept for its memory
  std::string text_;   // the new text of that block
};

// Rewrites the page `pageName` of the working folder as PageBatch does, as a
// batch of its own. Raises common::IoError; the page then keeps its old text
// and no work file stays.
void FixPageTitle(std::string_view pageName, common::Disk& disk);

}  // namespace titlemend
