// Rewrites web pages so that each one's title matches its file name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace titlemend
