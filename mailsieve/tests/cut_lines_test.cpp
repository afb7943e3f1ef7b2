#include "cut_lines.h"
#include "memory_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "extract_addresses.h"
#include "find_addresses.h"
#include "split_fields.h"

namespace mailsieve {
namespace {

using namespace std::string_literals;

std::vector<std::string> Lines(std::string_view text, std::size_t blockSize = kBlockSize) {
  std::vector<std::string> lines;
  MemorySource source(text);
  CutLines(source, [&lines](std::string_view line) { lines.emplace_back(line); }, {}, blockSize);
  return lines;
}

struct CutCase {
  const char* what;
  std::string input;
  std::vector<std::string> lines;  // handed on
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class CutLinesTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLinesTest, HandsOnEveryLineWithAnAtSignWhole) {
  const CutCase& c = GetParam();
  EXPECT_EQ(Lines(c.input), c.lines) << c.what;
  // Read in the smallest blocks, the lines are the same.
  EXPECT_EQ(Lines(c.input, kSmallestBlock), c.lines) << c.what;
}

const std::string kLong(1000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Inputs, CutLinesTest,
    ::testing::Values(
        CutCase{"empty input", "", {}},
        CutCase{"CR LF lines, last one without line end", "o@ne\r\nt@wo", {"o@ne", "t@wo"}},
        CutCase{"lines ended by LF alone", "o@ne\nt@wo\n", {"o@ne", "t@wo"}},
        CutCase{"lines ended by CR alone", "o@ne\rt@wo\r", {"o@ne", "t@wo"}},
        CutCase{"lines without an at sign are passed over", "one\r\n\r\n\nx@y\r\ntwo\r\n@", {"x@y", "@"}},
        CutCase{"a long line is not cut", kLong + "@\r\n" + std::string(81, 'y') + "@",
                {kLong + "@", std::string(81, 'y') + "@"}},
        CutCase{"Ctrl-Z ends the text", "o@ne\r\ntw@\x1ao@\r\nthree@", {"o@ne", "tw@"}},
        CutCase{"other bytes pass unchanged", "a\tb\xa0\xff@,;\0z"s, {"a\tb\xa0\xff@,;\0z"s}}));

// The addresses of a text, line by line as the passes see them.
std::set<std::string> Addresses(const std::vector<std::string>& lines) {
  std::set<std::string> found;
  for (const std::string& line : lines) {
    SplitFields(line, [&found](std::string_view field) {
      FindAddresses(field, [&found](std::string_view address) { found.emplace(address); });
    });
  }
  return found;
}

// The same text with its lines whole, cut only at CR, LF and the first Ctrl-Z.
std::vector<std::string> WholeLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Lines far longer than a block are handed on in pieces; the pieces hold the
// addresses the whole lines hold: long runs of address characters and at
// signs, separators and spaces next to short addresses, at every offset
// against the block's edge.
TEST(CutLinesPieces, YieldTheAddressesOfWholeLines) {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&state](std::size_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % n);
  };
  const std::vector<std::string> pieces = {"a", "Bc", "x.", "@", "@", "a@b", ",", ";", ":", " ", "  ", "\xa0", "(",
                                           "-_+", "..", "9", "q@r,", ",s@t,", "\r\n", "\x1a"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t length = 200 + next(6000);
    const bool runsOnly = round % 3 == 0;  // no byte that is not an address character or at sign
    while (text.size() < length) {
      const std::string& piece = pieces[next(pieces.size() - (round % 5 == 0 ? 0 : 2))];
      if (runsOnly && piece.find_first_not_of("aBcx.@b-_+9q") != std::string::npos) continue;
      const std::size_t times = next(8) == 0 ? 1 + next(200) : 1;
      for (std::size_t k = 0; k < times; ++k) text += piece;
    }
    const std::set<std::string> whole = Addresses(WholeLines(text));
    EXPECT_EQ(Addresses(Lines(text, kSmallestBlock)), whole) << "round " << round;
    EXPECT_EQ(Addresses(Lines(text, kSmallestBlock + 1 + next(700))), whole) << "round " << round;
  }
}

// A line of 300 KiB of address characters and at signs only is handed on in
// pieces of at most a block.
TEST(CutLinesPieces, LongRunInPiecesOfABlock) {
  std::string text;
  for (int k = 0; k < 20000; ++k) text += k % 7 == 0 ? "ann@p1.q2@" : "ab@cd.e@f";
  std::size_t longest = 0;
  std::size_t count = 0;
  MemorySource source(text);
  CutLines(
      source,
      [&](std::string_view line) {
        longest = std::max(longest, line.size());
        ++count;
      },
      {}, kSmallestBlock);
  EXPECT_LE(longest, kSmallestBlock);
  EXPECT_GT(count, 100u);
  EXPECT_EQ(Addresses(Lines(text, kSmallestBlock)), Addresses({text}));
}

// Runs where the search goes on at the at sign that ended an address with
// nothing on its left: at signs alone, and full stops between them.
TEST(CutLinesPieces, RunsOfAtSignsInPiecesOfABlock) {
  std::string dots;
  for (int k = 0; k < 30000; ++k) dots += k % 5 == 0 ? "..@x" : ".@";
  for (const std::string& text : {std::string(300000, '@') + "ann@p1.q2", dots + "@ann@p1.q2"}) {
    std::size_t longest = 0;
    std::vector<std::string> lines;
    MemorySource source(text);
    CutLines(
        source,
        [&](std::string_view line) {
          longest = std::max(longest, line.size());
          lines.emplace_back(line);
        },
        {}, kSmallestBlock);
    EXPECT_LE(longest, kSmallestBlock);
    EXPECT_GT(lines.size(), 50u);
    EXPECT_EQ(Addresses(lines), Addresses({text}));
    EXPECT_EQ(Addresses({text}).count("ann@p1.q2"), 1u);
  }
}

TEST(CutLinesProgress, ToldTheBytesReadAfterEachBlock) {
  const std::string text(3 * kSmallestBlock + 10, 'x');
  MemorySource source(text);
  std::vector<std::uint64_t> told;
  CutLines(source, [](std::string_view) {}, [&told](std::uint64_t bytes) { told.push_back(bytes); }, kSmallestBlock);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), text.size());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GE(told.size(), 4u);
}

class FailingSource : public ByteSource {
 public:
  std::size_t Read(char* into, std::size_t size) override {
    if (calls_++ > 0) throw common::IoError(common::kAccessDenied);
    const std::size_t n = std::min<std::size_t>(size, 5);
    std::memcpy(into, "a@b\r\n", n);
    return n;
  }

 private:
  int calls_ = 0;
};

TEST(CutLinesFailure, ReadErrorIsRaised) {
  FailingSource source;
  try {
    CutLines(source, [](std::string_view) {});
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kAccessDenied);
  }
}

}  // namespace
}  // namespace mailsieve
