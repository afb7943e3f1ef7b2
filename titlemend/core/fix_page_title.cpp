#include "fix_page_title.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_scan.h"
#include "common/io_error.h"
#include "common/text_file.h"

namespace titlemend {

// Names of tags are compared as views: their sizes first, a byte compare
// only where they agree (most tags are none of those that matter).
using namespace std::string_view_literals;

namespace {

constexpr std::string_view kLineEnd = "\r\n";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A blank of a line: what may stand beside a title that is alone on its line.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// What separates the parts of a tag: blanks, a form feed and line ends.
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n'; }

// The first of `a`, `b` and `c` in [p, end), or `end`; eight bytes at a time,
// since most bytes of a page are none of them.
template <char... kStops>
const char* FindAny(const char* p, const char* const end) {
  if constexpr (common::scan::kWordScan) {
    for (; end - p >= 8; p += 8) {
      const std::uint64_t word = common::scan::Load(p);
      const std::uint64_t hits = (common::scan::Matches(word, static_cast<unsigned char>(kStops)) | ...);
      if (hits != 0) return p + common::scan::FirstHit(hits);
    }
  }
  while (p < end && ((*p != kStops) && ...)) ++p;
  return p;
}

}  // namespace

// Two steps: the line ends of the page are made CR LF, and the text so made
// goes through a small tokenizer of the page's markup, which copies every
// byte except the title elements it finds (and the lines of lone closing
// tags), holding back only what can't be told yet.
struct TitleFixer::Machine {
  explicit Machine(std::string_view baseName) : title("<title>" + std::string(baseName) + "</title>") {}

  // --- Line ends -----------------------------------------------------------
  bool pendingCr = false;  // the piece ended in a CR: its LF may follow
  bool anyByte = false;
  bool lastWasLineEnd = false;
  std::string lines;  // the piece at hand with its line ends made CR LF

  void MakeLines(std::string_view piece) {
    lines.clear();
    const char* p = piece.data();
    const char* const end = p + piece.size();
    if (p < end) anyByte = true;
    while (p < end) {
      if (pendingCr) {
        pendingCr = false;
        lines.append(kLineEnd);
        if (*p == '\n') {
          ++p;
          continue;
        }
        changed = true;  // a CR alone
      }
      const char* q = FindAny<'\r', '\n'>(p, end);
      lines.append(p, static_cast<std::size_t>(q - p));
      if (q == end) break;
      if (*q == '\r') {
        pendingCr = true;
      } else {
        lines.append(kLineEnd);
        changed = true;  // an LF alone
      }
      p = q + 1;
    }
    if (!piece.empty()) lastWasLineEnd = piece.back() == '\r' || piece.back() == '\n';
  }

  void EndLines() {
    lines.clear();
    if (pendingCr) {
      pendingCr = false;
      lines.append(kLineEnd);
      changed = true;
    } else if (anyByte && !lastWasLineEnd) {
      lines.append(kLineEnd);  // the last line gains its line end
      changed = true;
    }
  }

  // --- Markup --------------------------------------------------------------
  enum class S {
    Data, TagOpen, EndTagOpen, TagName,
    BeforeAttrName, AttrName, AfterAttrName, BeforeAttrValue, AttrValueDq, AttrValueSq, AttrValueUnq,
    AfterAttrValueQ, SelfClosing,
    MarkupDecl, CommentStart, CommentStartDash, Comment, CommentDash, CommentEnd, CommentEndBang, Bogus,
    CData, CDataBracket, CDataEnd,
    RawText, RawLt, RawEndName,
    TitleContent, TitleLt, TitleEndName, TitleEndSpace, AfterTitle,
    StraySpace, StrayAfter,
  };
  // What the tag at hand is, for what comes after its ">".
  enum class Tag { Other, End, Raw, Foreign, EndForeign, Title };

  const std::string title;  // the title line's element
  bool changed = false;

  S state = S::Data;
  Tag tag = Tag::Other;
  int foreign = 0;        // depth of inline SVG and MathML
  bool lineBlank = true;  // only blanks so far on this line
  bool aloneBefore = false;  // the tag at hand has only blanks before it on its line
  bool noHold = false;    // titles are taken as open at their first line end
  bool skipLf = false;    // the LF of a dropped line's CR LF is due

  std::string blanks;  // a line's leading blanks, held back (only where a title may follow)
  std::string head;    // the start of a tag that may be a title's, held back
  std::string after;   // blanks after a title or a lone closing tag, held back
  std::string name;    // the tag's name in lower case, its first 9 letters
  std::string md;      // what follows "<!" so far
  std::string rawName; // the element whose raw text is at hand
  std::size_t matched = 0;  // of an end tag's name in raw text or title

  // The title element at hand.
  bool titleNoHold = false;
  bool firstLineDone = false;
  std::string rest;         // its text after its first line, held back
  std::size_t textAt = 0;   // where in `rest` its text began (npos: not yet)
  std::size_t same = 0;     // how many of its bytes equal the title line's element
  bool differs = false;

  std::string* out = nullptr;
  const char* from = nullptr;  // start of the bytes being copied

  // Copies the bytes before `p`; `p` itself is not copied.
  // (Appended by pointer and size: a pair of pointers goes through a
  // general replace, which costs more at every tag of a page.)
  void Cut(const char* p) {
    out->append(from, static_cast<std::size_t>(p - from));
    from = p + 1;
  }
  void Release() {
    if (!blanks.empty()) out->append(blanks);
    if (!head.empty()) out->append(head);
    blanks.clear();
    head.clear();
  }

  void TitleStarts() {
    differs = false;
    same = 0;
    firstLineDone = false;
    rest.clear();
    textAt = std::string::npos;
    titleNoHold = noHold;
    Compare(head);
    head.clear();
    if (!aloneBefore) blanks.clear();
    tag = Tag::Title;
  }
  void Compare(std::string_view bytes) {
    if (differs) return;
    if (same + bytes.size() <= title.size() && title.compare(same, bytes.size(), bytes) == 0) {
      same += bytes.size();
    } else {
      differs = true;
    }
  }
  bool ElementSame() const { return !differs && same == title.size(); }

  // The byte at `p` is one of the title element's: gone, unless the title
  // turns out open. False when the title was just taken as open, so that the
  // byte is to be read again in the state that follows.
  bool TitleByte(const char* p) {
    if (*p == '\r' && !firstLineDone) {
      if (titleNoHold) {
        TitleOpen();
        return false;
      }
      firstLineDone = true;
    }
    if (firstLineDone) {
      if (rest.size() >= TitleFixer::kHeldLimit) {
        TitleOpen();
        return false;
      }
      rest.push_back(*p);
    }
    Compare(std::string_view(p, 1));
    Cut(p);
    return true;
  }

  // The title at hand is left open: it loses the rest of its first line, and
  // its later lines are read again as the page's. A title that starts there
  // is taken as open too, except, at the end of the page, in what its opening
  // tag held (a closing tag may stand there, in a quoted value): its text
  // held none, or the title would have ended.
  void TitleOpen(bool atEnd = false) {
    out->append(title);
    blanks.clear();
    changed = true;
    state = S::Data;
    tag = Tag::Other;
    if (rest.empty()) return;
    std::string again;
    again.swap(rest);
    const bool wasNoHold = noHold;
    const char* const wasFrom = from;
    const std::size_t tagPart = atEnd ? std::min(textAt, again.size()) : 0;
    noHold = false;
    Process(again.data(), again.data() + tagPart);
    noHold = true;
    Process(again.data() + tagPart, again.data() + again.size());
    noHold = wasNoHold;
    from = wasFrom;
  }

  void TitleEnds() {
    rest.clear();
    if (aloneBefore) {
      state = S::AfterTitle;
      after.clear();
      return;
    }
    out->append(title);
    if (!ElementSame()) changed = true;
    state = S::Data;
  }

  // After a tag's ">".
  void TagEnds(bool selfClosing) {
    state = S::Data;
    switch (tag) {
      case Tag::Title:
        state = S::TitleContent;
        textAt = rest.size();
        break;
      case Tag::Raw: state = S::RawText; break;
      case Tag::Foreign: if (!selfClosing) ++foreign; break;
      case Tag::EndForeign: if (foreign > 0) --foreign; break;
      case Tag::Other: case Tag::End: break;
    }
    tag = Tag::Other;
  }

  // The tag's name ended before `c` (not read yet).
  void NameEnds(char c, bool end) {
    const bool html = foreign == 0;
    if (html && !end && name == "title"sv) {
      TitleStarts();
      state = S::BeforeAttrName;
      return;
    }
    if (html && end && name == "title"sv && aloneBefore && !head.empty() && c != '/') {
      state = S::StraySpace;
      return;
    }
    Release();
    const bool svg = name == "svg"sv || name == "math"sv;
    if (end) {
      tag = svg && !html ? Tag::EndForeign : Tag::End;
    } else if (html && (name == "script"sv || name == "style"sv || name == "textarea"sv)) {
      tag = Tag::Raw;
      rawName = name;
    } else {
      tag = svg ? Tag::Foreign : Tag::Other;
    }
    state = S::BeforeAttrName;
  }

  bool endTag = false;  // the tag whose name is read is an end tag

  void Process(const char* p, const char* const end) {
    from = p;
    while (p < end) {
      const char c = *p;
      if (skipLf) {
        skipLf = false;
        if (c == '\n') {
          Cut(p);
          lineBlank = true;
          ++p;
          continue;
        }
      }
      const bool blankBefore = lineBlank;
      if (c == '\n') {
        lineBlank = true;
      } else if (!IsBlank(c) && c != '\r') {
        lineBlank = false;
      }
      switch (state) {
        case S::Data: {
          if (!blankBefore && c != '<' && c != '\r' && c != '\n') {
            p = FindAny<'<', '\r', '\n'>(p + 1, end);
            continue;
          }
          if (c == '<') {
            aloneBefore = blankBefore && foreign == 0;
            // A tag whose name starts with a letter other than t is no
            // title's, opening or closing: nothing of it is held back, and
            // the blanks before it go out now, where its release would have
            // put them.
            const auto otherLetter = [](char n) { return IsLetter(n) && Lower(n) != 't'; };
            if (foreign == 0 && ((p + 1 < end && otherLetter(p[1])) ||
                                 (p + 2 < end && p[1] == '/' && otherLetter(p[2])))) {
              Cut(p);
              out->append(blanks);
              blanks.clear();
              head.clear();
              from = p;
            } else if (foreign == 0) {
              Cut(p);
              head.clear();
              head.push_back('<');
            }
            state = S::TagOpen;
          } else if (blankBefore && IsBlank(c) && foreign == 0) {
            Cut(p);
            blanks.push_back(c);
            if (blanks.size() > TitleFixer::kHeldLimit) {
              out->append(blanks);
              blanks.clear();
              lineBlank = false;
            }
          } else if (!blanks.empty()) {
            out->append(blanks);
            blanks.clear();
          }
          ++p;
          continue;
        }
        case S::TagOpen:
          if (IsLetter(c)) {
            endTag = false;
            name.clear();
            name.push_back(Lower(c));
            state = S::TagName;
          } else if (c == '/') {
            state = S::EndTagOpen;
          } else {
            Release();
            state = c == '!' ? S::MarkupDecl : c == '?' ? S::Bogus : S::Data;
            if (c == '!') md.clear();
            if (state == S::Data) continue;  // a "<" of the text
            ++p;
            continue;
          }
          break;
        case S::EndTagOpen:
          if (IsLetter(c)) {
            endTag = true;
            name.clear();
            name.push_back(Lower(c));
            state = S::TagName;
            if (!aloneBefore) Release();  // a lone closing tag only matters alone on its line
          } else {
            Release();
            if (c == '>') {
              state = S::Data;
              ++p;
            } else {
              state = S::Bogus;
            }
            continue;
          }
          break;
        case S::TagName:
          if (IsTagSpace(c) || c == '/' || c == '>') {
            NameEnds(c, endTag);
            continue;
          }
          if (name.size() < 9) name.push_back(Lower(c));
          else name = "-";  // longer than any name that matters
          if (!head.empty() && (name.size() > 5 || !std::equal(name.begin(), name.end(), "title"))) {
            Release();
            ++p;
            continue;
          }
          break;
        case S::StraySpace:
          if (c == '>') {
            state = S::StrayAfter;
            after.clear();
          } else if (!IsTagSpace(c) || head.size() > TitleFixer::kHeldLimit) {
            Release();  // an end tag with more in it: it stays
            tag = Tag::End;
            state = S::BeforeAttrName;
            continue;
          }
          break;
        case S::StrayAfter:
          if (c == '\r') {
            // Nothing but the closing tag and blanks: the line goes.
            blanks.clear();
            head.clear();
            after.clear();
            changed = true;
            skipLf = true;
            state = S::Data;
            Cut(p);
            ++p;
            continue;
          }
          if (IsBlank(c) && after.size() <= TitleFixer::kHeldLimit) {
            Cut(p);
            after.push_back(c);
            ++p;
            continue;
          }
          Release();
          out->append(after);
          after.clear();
          state = S::Data;
          continue;
        case S::AfterTitle:
          if (IsBlank(c) && after.size() <= TitleFixer::kHeldLimit) {
            Cut(p);
            after.push_back(c);
            ++p;
            continue;
          }
          if (c == '\r') {
            // Alone on its lines: those lines become the title line.
            if (!ElementSame() || !blanks.empty() || !after.empty()) changed = true;
            out->append(title);
          } else {
            if (!ElementSame()) changed = true;
            out->append(blanks).append(title).append(after);
          }
          blanks.clear();
          after.clear();
          state = S::Data;
          continue;
        case S::BeforeAttrName: case S::AttrName: case S::AfterAttrName: case S::BeforeAttrValue:
        case S::AttrValueDq: case S::AttrValueSq: case S::AttrValueUnq: case S::AfterAttrValueQ:
        case S::SelfClosing: {
          S next = state;
          bool consume = true;
          bool ends = false;
          bool selfClosing = false;
          switch (state) {
            case S::BeforeAttrName:
              if (c == '/') next = S::SelfClosing;
              else if (c == '>') ends = true;
              else if (!IsTagSpace(c)) next = S::AttrName;
              break;
            case S::AttrName:
              if (IsTagSpace(c)) next = S::AfterAttrName;
              else if (c == '/') next = S::SelfClosing;
              else if (c == '=') next = S::BeforeAttrValue;
              else if (c == '>') ends = true;
              break;
            case S::AfterAttrName:
              if (c == '/') next = S::SelfClosing;
              else if (c == '=') next = S::BeforeAttrValue;
              else if (c == '>') ends = true;
              else if (!IsTagSpace(c)) next = S::AttrName;
              break;
            case S::BeforeAttrValue:
              if (c == '"') next = S::AttrValueDq;
              else if (c == '\'') next = S::AttrValueSq;
              else if (c == '>') ends = true;
              else if (!IsTagSpace(c)) next = S::AttrValueUnq;
              break;
            case S::AttrValueDq:
              if (c == '"') next = S::AfterAttrValueQ;
              break;
            case S::AttrValueSq:
              if (c == '\'') next = S::AfterAttrValueQ;
              break;
            case S::AttrValueUnq:
              if (IsTagSpace(c)) next = S::BeforeAttrName;
              else if (c == '>') ends = true;
              break;
            case S::AfterAttrValueQ:
              if (IsTagSpace(c)) next = S::BeforeAttrName;
              else if (c == '/') next = S::SelfClosing;
              else if (c == '>') ends = true;
              else { next = S::BeforeAttrName; consume = false; }
              break;
            default:  // SelfClosing
              if (c == '>') { ends = true; selfClosing = true; }
              else { next = S::BeforeAttrName; consume = false; }
              break;
          }
          if (!consume) {
            state = next;
            continue;
          }
          if (tag == Tag::Title && !TitleByte(p)) continue;
          if (ends) TagEnds(selfClosing);
          else state = next;
          ++p;
          continue;
        }
        case S::MarkupDecl:
          md.push_back(c);
          if (md == "--") {
            state = S::CommentStart;
          } else if (md == "-" || (foreign > 0 && std::string_view("[CDATA[").starts_with(md))) {
            if (md == "[CDATA[") state = S::CData;
          } else {
            state = S::Bogus;
            continue;
          }
          break;
        case S::CommentStart:
        case S::CommentStartDash:
          if (c == '-') {
            state = state == S::CommentStart ? S::CommentStartDash : S::CommentEnd;
          } else if (c == '>') {
            state = S::Data;
          } else {
            state = S::Comment;
            continue;
          }
          break;
        case S::Comment:
          if (c != '-') {
            if (!blankBefore) {
              p = FindAny<'-', '\n'>(p + 1, end);
              continue;
            }
          } else {
            state = S::CommentDash;
          }
          break;
        case S::CommentDash:
          if (c != '-') {
            state = S::Comment;
            continue;
          }
          state = S::CommentEnd;
          break;
        case S::CommentEnd:
          if (c == '>') state = S::Data;
          else if (c == '!') state = S::CommentEndBang;
          else if (c != '-') { state = S::Comment; continue; }
          break;
        case S::CommentEndBang:
          if (c == '>') state = S::Data;
          else if (c == '-') state = S::CommentDash;
          else { state = S::Comment; continue; }
          break;
        case S::Bogus:
          if (c == '>') state = S::Data;
          break;
        case S::CData:
          if (c == ']') state = S::CDataBracket;
          break;
        case S::CDataBracket:
          if (c != ']') { state = S::CData; continue; }
          state = S::CDataEnd;
          break;
        case S::CDataEnd:
          if (c == '>') state = S::Data;
          else if (c != ']') { state = S::CData; continue; }
          break;
        case S::RawText:
          if (c == '<') {
            state = S::RawLt;
          } else if (!blankBefore) {
            p = FindAny<'<', '\n'>(p + 1, end);
            continue;
          }
          break;
        case S::RawLt:
          if (c != '/') { state = S::RawText; continue; }
          state = S::RawEndName;
          matched = 0;
          break;
        case S::RawEndName:
          if (matched < rawName.size()) {
            if (Lower(c) != rawName[matched]) { state = S::RawText; continue; }
            ++matched;
            break;
          }
          if (IsTagSpace(c) || c == '/' || c == '>') {
            tag = Tag::End;
            state = S::BeforeAttrName;
          } else {
            state = S::RawText;
          }
          continue;
        case S::TitleContent:
        case S::TitleLt:
        case S::TitleEndName:
        case S::TitleEndSpace: {
          S next = S::TitleContent;
          bool closes = false;
          if (state == S::TitleContent) {
            if (c == '<') next = S::TitleLt;
          } else if (state == S::TitleLt) {
            if (c != '/') { state = S::TitleContent; continue; }
            next = S::TitleEndName;
            matched = 0;
          } else if (state == S::TitleEndName && matched < 5) {
            if (Lower(c) != "title"[matched]) { state = S::TitleContent; continue; }
            ++matched;
            next = S::TitleEndName;
          } else if (IsTagSpace(c)) {
            next = S::TitleEndSpace;
          } else if (c == '>') {
            closes = true;
          } else {
            state = S::TitleContent;
            continue;
          }
          if (!TitleByte(p)) continue;
          state = next;
          if (closes) TitleEnds();
          ++p;
          continue;
        }
      }
      // The byte was read; while a tag that may be a title's is held back,
      // it is held with it.
      if (!head.empty()) {
        Cut(p);
        head.push_back(c);
      }
      ++p;
    }
    out->append(from, static_cast<std::size_t>(end - from));
    from = end;
  }

  bool InTitle() const {
    switch (state) {
      case S::TitleContent: case S::TitleLt: case S::TitleEndName: case S::TitleEndSpace:
        return true;
      case S::BeforeAttrName: case S::AttrName: case S::AfterAttrName: case S::BeforeAttrValue:
      case S::AttrValueDq: case S::AttrValueSq: case S::AttrValueUnq: case S::AfterAttrValueQ:
      case S::SelfClosing:
        return tag == Tag::Title;
      default:
        return false;
    }
  }

  // The end of the page.
  void End() {
    // A title open here: what its later lines hold is read again, and a title
    // that starts there may be open too.
    while (InTitle()) TitleOpen(/*atEnd=*/true);
    if (state == S::AfterTitle) {
      if (!ElementSame() || !blanks.empty() || !after.empty()) changed = true;
      out->append(title);
      blanks.clear();
      after.clear();
    }
    state = S::Data;
    Release();
    out->append(after);
    after.clear();
  }
};

TitleFixer::TitleFixer(std::string_view baseName) : machine_(std::make_unique<Machine>(baseName)) {}

TitleFixer::~TitleFixer() = default;

void TitleFixer::Feed(std::string_view piece, std::string& out) {
  Machine& m = *machine_;
  m.MakeLines(piece);
  m.out = &out;
  m.Process(m.lines.data(), m.lines.data() + m.lines.size());
}

void TitleFixer::Finish(std::string& out) {
  Machine& m = *machine_;
  m.EndLines();
  m.out = &out;
  m.Process(m.lines.data(), m.lines.data() + m.lines.size());
  m.End();
}

bool TitleFixer::changed() const { return machine_->changed; }

std::string BaseName(std::string_view pageName) {
  const auto dot = pageName.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(pageName.substr(0, dot));
}

std::string FixedPageText(std::string_view page, std::string_view baseName) {
  std::string out;
  out.reserve(page.size() + baseName.size() + 64);
  TitleFixer fixer(baseName);
  fixer.Feed(page, out);
  fixer.Finish(out);
  return out;
}

}  // namespace titlemend
