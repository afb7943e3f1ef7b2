#include "extract_addresses.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "byte_scan.h"
#include "common/io_error.h"
#include "cut_lines.h"
#include "memory_source.h"

#include "printable.h"
#include "find_addresses.h"
#include "split_fields.h"

namespace mailsieve {
namespace {

std::vector<std::string> Found(std::string_view line) {
  std::vector<std::string> found;
  FindAddresses(line, [&found](std::string_view address) { found.emplace_back(address); });
  return found;
}

struct LineCase {
  std::string line;
  std::vector<std::string> addresses;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << "line " << testing::Printable(c.line); }

class FindAddressesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FindAddressesTest, GrowsAndAcceptsAddresses) {
  EXPECT_EQ(Found(GetParam().line), GetParam().addresses) << GetParam().line;
}

const std::string L78(78, 'l');
const std::string L79(79, 'l');
const std::string R100(100, 'r');

INSTANTIATE_TEST_SUITE_P(
    Growth, FindAddressesTest,
    ::testing::Values(
        LineCase{"write to ann@p1.q2 or bob@r3.s4.", {"ann@p1.q2", "bob@r3.s4"}},
        LineCase{"no at sign here", {}},
        LineCase{"@", {}},
        LineCase{"a @ b, x,@;y", {}},
        LineCase{"ann@ and @p1.q2", {}},
        LineCase{"a@b", {"a@b"}},
        LineCase{"<ann@p1.q2> \"bob@r3.s4\" (carol@t5.u6)", {"ann@p1.q2", "bob@r3.s4", "carol@t5.u6"}},
        LineCase{"-ann_b@p1-q2_", {"-ann_b@p1-q2_"}},
        LineCase{"ab@cd@ef", {"ab@cd"}},
        LineCase{"ab@cd@ef gh@ij", {"ab@cd", "gh@ij"}},
        // Nothing on the left of an at sign: the search goes on at the at
        // sign that ended the address, not after it.
        LineCase{"@aloysb@al.com.au", {"aloysb@al.com.au"}},
        LineCase{"([aloysb](@aloysb@al.com.au)", {"aloysb@al.com.au"}},
        LineCase{"(@RobertPancoast77@gmail.com)", {"robertpancoast77@gmail.com"}},
        LineCase{"..@ann@p1.q2", {"ann@p1.q2"}},
        LineCase{"@@@ann@p1.q2", {"ann@p1.q2"}},
        LineCase{"@x@y@z", {"x@y"}},
        LineCase{"a@@b@c", {"b@c"}},
        LineCase{"  \xa0 \xa0" "ann@p1.q2", {"ann@p1.q2"}},
        LineCase{"\xe9" "ann@p1.q2\xe9", {"ann@p1.q2"}}));

INSTANTIATE_TEST_SUITE_P(
    CapitalsPlusAndFullStops, FindAddressesTest,
    ::testing::Values(
        LineCase{"Ann.Lee@P1.Q2", {"ann.lee@p1.q2"}},
        LineCase{"ann.Lee@p1.q2", {"ann.lee@p1.q2"}},
        LineCase{"ANN@P1.Q2", {"ann@p1.q2"}},
        LineCase{"ann+x@p1.q2", {"ann+x@p1.q2"}},
        LineCase{".ann@p1.q2", {"ann@p1.q2"}},
        LineCase{"see ...ann@p1.q2...", {"ann@p1.q2"}},
        LineCase{"...@p1.q2 and ann@...", {}},
        LineCase{"ann.@.p1", {"ann.@.p1"}}));

INSTANTIATE_TEST_SUITE_P(
    Capacity, FindAddressesTest,
    ::testing::Values(
        // 78 on the left: the at sign and one character fit.
        LineCase{L78 + "@rs", {L78 + "@r"}},
        // 79 or more on the left leave no room after the at sign, or push it out.
        LineCase{L79 + "@rs", {}},
        LineCase{L79 + "l@rs", {}},
        LineCase{"a@" + R100, {"a@" + std::string(78, 'r')}},
        // The search goes on after the long address.
        LineCase{"a@" + R100 + " b@c", {"a@" + std::string(78, 'r'), "b@c"}}));

// The addresses of a whole line: its fields (SplitFields), each searched.
std::vector<std::string> FoundInFields(std::string_view line) {
  std::vector<std::string> found;
  SplitFields(line, [&found](std::string_view field) {
    FindAddresses(field, [&found](std::string_view address) { found.emplace_back(address); });
  });
  return found;
}

class FindLineAddressesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FindLineAddressesTest, FindsWhatTheFieldsHold) {
  std::vector<std::string> found;
  FindLineAddresses(GetParam().line, [&found](std::string_view address) { found.emplace_back(address); });
  EXPECT_EQ(found, GetParam().addresses) << GetParam().line;
  EXPECT_EQ(found, FoundInFields(GetParam().line)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FindLineAddressesTest,
    ::testing::Values(
        LineCase{"Ann Lee, ann@p1.q2; bob@r3.s4", {"ann@p1.q2", "bob@r3.s4"}},
        LineCase{"no at sign: here", {}},
        // A field of an address of three characters and its separator is
        // too short; with anything more, or as the carry or the whole line,
        // it stays.
        LineCase{"a@b;c@d,e@f:g@h", {"g@h"}},
        LineCase{"x a@b;", {"a@b"}},
        LineCase{" a@b;", {"a@b"}},
        LineCase{"  a@b;", {"a@b"}},
        LineCase{"a@b.;", {"a@b"}},
        LineCase{"ab@c;", {"ab@c"}},
        LineCase{"x;a@b", {"a@b"}},
        LineCase{"a@b", {"a@b"}},
        LineCase{"a@b@c;d@e@f", {"a@b", "d@e"}},
        LineCase{"x a@b@c;", {"a@b"}},
        LineCase{"ab@cd@ef;gh@ij", {"ab@cd", "gh@ij"}},
        LineCase{"x;@a@b;@c@de", {"a@b", "c@de"}},
        LineCase{"x @a@b;", {"a@b"}},
        LineCase{L79 + "@rs, a@" + R100, {"a@" + std::string(78, 'r')}}));

// The addresses of a whole text, line by line: cut at every CR and LF, up to
// the first Ctrl-Z.
std::vector<std::string> FoundInLines(std::string_view text) {
  std::vector<std::string> found;
  std::string line;
  const auto lineEnds = [&] {
    FindLineAddresses(line, [&found](std::string_view address) { found.emplace_back(address); });
    line.clear();
  };
  for (const char c : text.substr(0, text.find('\x1a'))) {
    if (c == '\r' || c == '\n') {
      lineEnds();
    } else {
      line += c;
    }
  }
  lineEnds();
  return found;
}

std::vector<std::string> FoundInText(std::string_view text, std::size_t blockSize,
                                     std::vector<std::uint64_t>* told = nullptr, bool readAhead = true) {
  std::vector<std::string> found;
  MemorySource source(text);
  FindTextAddresses(
      source, [&found](std::string_view address) { found.emplace_back(address); },
      [told](std::uint64_t bytes) {
        if (told != nullptr) told->push_back(bytes);
      },
      blockSize, readAhead);
  return found;
}

struct TextCase {
  const char* what;
  std::string text;
  std::vector<std::string> addresses;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class FindTextAddressesTest : public ::testing::TestWithParam<TextCase> {};

// Every case at the smallest block, and with the block's edge moved over the
// first kilobyte and a half, so that it falls at every byte of an address and
// of the text around it; the blocks read ahead on a thread of their own and
// read in turn.
TEST_P(FindTextAddressesTest, FindsWhatTheLinesHoldWhereverTheBlocksEnd) {
  const TextCase& c = GetParam();
  EXPECT_EQ(FoundInLines(c.text), c.addresses);
  EXPECT_EQ(FoundInText(c.text, kBlockSize), c.addresses);
  for (const bool readAhead : {true, false}) {
    for (std::size_t pad = 0; pad < 600; ++pad) {
      const std::string text = std::string(pad, 'x') + "\n" + c.text;
      ASSERT_EQ(FoundInText(text, kSmallestBlock, nullptr, readAhead), c.addresses)
          << "after " << pad << " bytes, read ahead: " << readAhead;
    }
  }
}

const std::string kRun3000(3000, 'r');
const std::string kLead900(900, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, FindTextAddressesTest,
    ::testing::Values(
        TextCase{"lines of all three ends", "Ann, ann@p1.q2\r\nbob@r3.s4;\rcarol@t5.u6\n\nx", {"ann@p1.q2", "bob@r3.s4",
                                                                                       "carol@t5.u6"}},
        // A field of an address of three characters and its separator is
        // dropped at a line's start, whichever the line end before it.
        TextCase{"short fields at line starts", "a@b;\rc@d,\ne@f:\r\ng@h;x\ni@j", {"i@j"}},
        TextCase{"short field not at a line start", "x a@b;\ny\ta@c;", {"a@b", "a@c"}},
        TextCase{"an address at the very start and end", "a@b\r\nc@d", {"a@b", "c@d"}},
        TextCase{"the at sign that ends an address", "ab@cd@ef;gh@ij@@kl", {"ab@cd", "gh@ij"}},
        TextCase{"an address after an at sign with nothing on its left",
                 "see ([aloysb](@aloysb@al.com.au) and\r\n(@RobertPancoast77@gmail.com) @x@y@z",
                 {"aloysb@al.com.au", "robertpancoast77@gmail.com", "x@y"}},
        TextCase{"a run of at signs far longer than a block", std::string(3000, '@') + "ann@p1.q2 " +
                                                              std::string(3000, '@') + ".@" + kRun3000 + "@b",
                 {"ann@p1.q2"}},
        TextCase{"a run far longer than a block",
                 "lead " + kRun3000 + "@" + kRun3000 + "@x ann@p1.q2 " + kRun3000 + " y@z",
                 {"ann@p1.q2", "y@z"}},
        TextCase{"a long right part cut to 80", "ann@" + kRun3000 + ", b@c", {"ann@" + std::string(76, 'r'), "b@c"}},
        TextCase{"capitals folded, dots dropped", ".Ann.Lee@P1.Q2. x", {"ann.lee@p1.q2"}},
        // 78 characters on the left leave room for one on the right; 79 for none.
        TextCase{"the longest left part", "x " + std::string(78, 'L') + "@Rs t", {std::string(78, 'l') + "@r"}},
        TextCase{"a left part too long", "x " + std::string(79, 'L') + "@Rs t", {}},
        TextCase{"a long right part folded and cut", "Ab@" + std::string(100, 'R') + "\r\n",
                 {"ab@" + std::string(77, 'r')}},
        TextCase{"nothing after Ctrl-Z", "a@bc\x1a d@ef", {"a@bc"}},
        // After 900 bytes, so that the block's edge falls at every byte
        // around the Ctrl-Z: among the at signs looked at, among the bytes
        // kept for the next block, in an address's run.
        TextCase{"a Ctrl-Z wherever the block ends", kLead900 + " a@bc\x1a d@ef g@hi", {"a@bc"}},
        TextCase{"a Ctrl-Z ending an address's run", kLead900 + " ann@p1.q2\x1arest@x.y", {"ann@p1.q2"}},
        TextCase{"a Ctrl-Z ending a run longer than an address",
                 kLead900 + " ann@" + std::string(150, 'r') + "\x1a@b d@ef", {"ann@" + std::string(76, 'r')}},
        TextCase{"a Ctrl-Z right after an at sign", kLead900 + " b@c d@\x1a@ef", {"b@c"}},
        TextCase{"no at sign", "plain text\r\n", {}},
        TextCase{"empty", "", {}}));

std::vector<std::string> Distinct(std::vector<std::string> addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

// The distinct addresses of a run in parts cut near each of `cutsNear`, on
// `threads` threads (one a part where not given), those of the parts that
// the run says are not of the text dropped. Part k's sink takes rooms[k]
// distinct addresses where given, else a million; each part's addresses come
// on one thread, each thread number's on one thread, thread 0's on the
// caller's; the other parts' addresses are let go of only when a sink is
// full, and then not used.
std::vector<std::string> FoundInSeveralParts(PlacedSource& source, const std::vector<std::uint64_t>& cutsNear,
                                             const std::vector<std::size_t>& rooms = {},
                                             std::vector<std::uint64_t>* told = nullptr, std::size_t threads = 0) {
  const std::size_t most = cutsNear.size() + 1;
  if (threads == 0) threads = most;
  std::vector<std::vector<std::string>> found(most);
  std::vector<std::set<std::string>> distinct(most);
  std::vector<std::thread::id> partThreads(most);
  std::vector<std::thread::id> threadIds(threads);
  threadIds[0] = std::this_thread::get_id();
  // How often each thread was told to have ended; each is written by its
  // own thread only, or before the threads start.
  std::vector<int> ends(threads, 0);
  bool dropped = false;
  // A sink was full before the other parts were let go of: set by any part's
  // thread.
  std::atomic<bool> refused{false};
  const std::size_t taken = FindTextAddressesInParts(
      source, cutsNear, threads,
      [&](std::size_t thread, std::size_t part, std::string_view address) {
        EXPECT_LT(part, most);
        EXPECT_LT(thread, threads);
        if (partThreads[part] == std::thread::id()) partThreads[part] = std::this_thread::get_id();
        EXPECT_EQ(partThreads[part], std::this_thread::get_id()) << "part " << part;
        if (threadIds[thread] == std::thread::id()) threadIds[thread] = std::this_thread::get_id();
        EXPECT_EQ(threadIds[thread], std::this_thread::get_id()) << "thread " << thread;
        // After its end, only thread 0 takes addresses, into part 0, in the
        // scan again.
        EXPECT_TRUE(ends[thread] == 0 || (thread == 0 && part == 0 && dropped)) << "thread " << thread << " after its end";
        found[part].emplace_back(address);
        distinct[part].emplace(address);
        const bool room = distinct[part].size() < (part < rooms.size() ? rooms[part] : std::size_t{1000000});
        if (!room && !dropped) refused = true;
        return room;
      },
      [&](std::size_t thread) {
        EXPECT_LT(thread, threads);
        if (threadIds[thread] != std::thread::id()) {
          EXPECT_EQ(threadIds[thread], std::this_thread::get_id()) << "thread " << thread << " ended on another";
        }
        ++ends[thread];
      },
      [](std::size_t) { return true; },
      [&] {
        for (std::size_t thread = 0; thread < threads; ++thread) {
          EXPECT_EQ(ends[thread], 1) << "thread " << thread << " before the drop";
        }
        EXPECT_FALSE(dropped) << "let go of twice";
        dropped = true;
        for (std::size_t part = 1; part < most; ++part) found[part].clear();
      },
      [told](std::uint64_t bytes) {
        if (told != nullptr) told->push_back(bytes);
      },
      kSmallestBlock);
  EXPECT_GE(taken, 1u);
  EXPECT_LE(taken, most);
  for (std::size_t thread = 0; thread < threads; ++thread) EXPECT_EQ(ends[thread], 1) << "thread " << thread << " ended";
  EXPECT_TRUE(refused || !dropped);
  EXPECT_FALSE(dropped && taken > 1);
  std::vector<std::string> all;
  for (std::size_t part = 0; part < taken; ++part) all.insert(all.end(), found[part].begin(), found[part].end());
  return Distinct(std::move(all));
}

// The same in two parts cut near `splitAt`: the first part's sink takes
// `firstRoom` distinct addresses, the second's `room`.
std::vector<std::string> FoundInParts(PlacedSource& source, std::uint64_t splitAt,
                                      std::vector<std::uint64_t>* told = nullptr, std::size_t room = 1000000,
                                      std::size_t firstRoom = 1000000) {
  return FoundInSeveralParts(source, {splitAt}, {firstRoom, room}, told);
}

std::vector<std::string> FoundInParts(std::string_view text, std::uint64_t splitAt, std::size_t room = 1000000,
                                      std::size_t firstRoom = 1000000) {
  MemorySource source(text);
  return FoundInParts(source, splitAt, nullptr, room, firstRoom);
}

// Cut at every byte, and past the end, each text gives the same distinct
// addresses as the lines do.
TEST_P(FindTextAddressesTest, FindsTheSameInTwoPartsWhereverTheCutFalls) {
  const TextCase& c = GetParam();
  const std::vector<std::string> expected = Distinct(c.addresses);
  for (std::size_t splitAt = 0; splitAt <= c.text.size() + 1; ++splitAt) {
    ASSERT_EQ(FoundInParts(c.text, splitAt), expected) << "cut near " << splitAt;
  }
}

std::string Chain(int links) {
  std::string chain = "a";
  for (int i = 1; i < links; ++i) chain += "@" + std::string(1, static_cast<char>('b' + i % 20));
  return chain;
}

class FindTextAddressesInPartsTest : public ::testing::TestWithParam<TextCase> {};

// Texts whose middle holds what a cut could change, each cut near every byte
// of its middle and some bytes elsewhere, held to the lines' addresses (and,
// where `addresses` are given, those are the lines' too).
TEST_P(FindTextAddressesInPartsTest, EqualsTheLinesWhereverTheCutFalls) {
  const TextCase& c = GetParam();
  const std::vector<std::string> expected = Distinct(FoundInLines(c.text));
  if (!c.addresses.empty()) {
    EXPECT_EQ(expected, Distinct(c.addresses));
  }
  for (std::size_t splitAt = 0; splitAt <= c.text.size() + 1; ++splitAt) {
    // Every byte of the middle; in the plain text around it, some.
    const bool middle = splitAt + 1600 >= c.text.size() / 2 && splitAt <= c.text.size() / 2 + 1600;
    if (!middle && splitAt % 61 != 0) continue;
    ASSERT_EQ(FoundInParts(c.text, splitAt), expected) << "cut near " << splitAt;
    // A part whose sink fills up: all again on one thread.
    if (splitAt % 7 == 0) {
      for (const std::size_t room : {1, 4}) {
        ASSERT_EQ(FoundInParts(c.text, splitAt, room), expected) << "cut near " << splitAt << ", room " << room;
        ASSERT_EQ(FoundInParts(c.text, splitAt, 1000000, room), expected)
            << "cut near " << splitAt << ", first part's room " << room;
      }
    }
  }
}

// The same in three or four parts, the cuts near one another or far apart
// (two near the same place may find the same cut: the parts between are
// one), each part's sink full or not.
TEST_P(FindTextAddressesInPartsTest, EqualsTheLinesWhereverSeveralCutsFall) {
  const TextCase& c = GetParam();
  const std::vector<std::string> expected = Distinct(FoundInLines(c.text));
  for (std::size_t at = 0; at <= c.text.size() + 1; ++at) {
    const bool middle = at + 400 >= c.text.size() / 2 && at <= c.text.size() / 2 + 400;
    if (!middle && at % 61 != 0) continue;
    for (const std::uint64_t apart : {1, 40, 1700}) {
      MemorySource three(c.text);
      ASSERT_EQ(FoundInSeveralParts(three, {at, at + apart}), expected) << "cuts near " << at << ", " << apart << " apart";
      MemorySource four(c.text);
      ASSERT_EQ(FoundInSeveralParts(four, {at / 2, at, at + apart}), expected)
          << "cuts near " << at / 2 << ", " << at << " and " << apart << " on";
      // Four parts on two threads, each taking the next part as it ends one.
      MemorySource fourOnTwo(c.text);
      ASSERT_EQ(FoundInSeveralParts(fourOnTwo, {at / 2, at, at + apart}, {}, nullptr, 2), expected)
          << "on two threads, cuts near " << at / 2 << ", " << at << " and " << apart << " on";
    }
    if (at % 7 == 0) {
      for (std::size_t full = 0; full < 3; ++full) {
        std::vector<std::size_t> rooms(3, 1000000);
        rooms[full] = 2;
        MemorySource source(c.text);
        ASSERT_EQ(FoundInSeveralParts(source, {at, at + 40}, rooms), expected)
            << "cuts near " << at << ", part " << full << "'s room 2";
      }
    }
  }
}

const std::string kText1500 = [] {
  std::string text;
  for (int i = 0; text.size() < 1500; ++i) text += "Name " + std::to_string(i) + ", n" + std::to_string(i) + "@h.org;\r\n";
  return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Cuts, FindTextAddressesInPartsTest,
    ::testing::Values(
        // In a@b@c@..., the first, third, ... at signs are taken.
        TextCase{"chain of even length", "x " + Chain(40) + " y", {}},
        TextCase{"chain of odd length", "x " + Chain(41) + " y", {}},
        TextCase{"chains after a long lead", kText1500 + Chain(301) + ";" + Chain(300) + "\n" + kText1500, {}},
        TextCase{"one giant chain", Chain(2000), {}},
        TextCase{"long left parts", kText1500 + std::string(70, 'l') + "@r " + std::string(79, 'l') + "@r x@" +
                                        std::string(200, 'r') + "\n" + kText1500,
                 {}},
        TextCase{"short fields dropped between separators", kText1500 + "a@b;c@d,e@f:g@h;i@jk;x\na@b;\n" + kText1500,
                 {}},
        TextCase{"a run far longer than a block", kText1500 + std::string(3000, 'r') + "@" + std::string(3000, 'r') +
                                                      "@s@t, u@v " + kText1500,
                 {}},
        TextCase{"dots at the ends", kText1500 + "..a.@.b.. ..@.. .x@y. " + kText1500, {}},
        // The first Ctrl-Z ends the text: what follows counts nowhere.
        TextCase{"Ctrl-Z in the first half", "a@bc\x1a d@ef " + kText1500 + "late@one", {"a@bc"}},
        TextCase{"Ctrl-Z in the second half", kText1500 + "a@bc\x1a d@ef " + kText1500, {}},
        TextCase{"Ctrl-Z ending a chain", kText1500 + Chain(9) + "\x1a" + Chain(9), {}}));

// Gives `blocks` blocks of one line with an address each, then fails.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(int blocks) : blocks_(blocks) {}
  std::size_t Read(char* into, std::size_t size) override {
    if (blocks_-- == 0) throw common::IoError(common::kAccessDenied);
    const std::string line = "ann@p1.q2 " + std::string(kSmallestBlock - 11, 'x') + "\n";
    const std::size_t take = std::min(size, line.size());
    std::copy_n(line.data(), take, into);
    return take;
  }

 private:
  int blocks_;
};

// A failed read stops the search with its error, whichever block it comes
// in and whichever thread reads it; nothing waits on after it.
TEST(FindTextAddresses, ReadErrorReachesTheCaller) {
  for (const bool readAhead : {true, false}) {
    for (const int blocks : {0, 1, 2, 5}) {
      FailingSource source(blocks);
      int found = 0;
      try {
        FindTextAddresses(source, [&found](std::string_view) { ++found; }, {}, kSmallestBlock, readAhead);
        ADD_FAILURE() << "no error after " << blocks << " blocks";
      } catch (const common::IoError& error) {
        EXPECT_EQ(error.code(), common::kAccessDenied);
      }
      EXPECT_LE(found, blocks) << "read ahead: " << readAhead;
    }
  }
}

// A text in memory that fails to be read at and after `failAt`.
class FailingPlacedSource : public PlacedSource {
 public:
  FailingPlacedSource(std::string_view text, std::uint64_t failAt) : text_(text), size_(text.size()), failAt_(failAt) {}
  std::size_t Read(char* into, std::size_t size) override { return text_.Read(into, size); }
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    if (offset + size > failAt_ && offset < size_) throw common::IoError(common::kAccessDenied);
    return text_.ReadAt(offset, into, size);
  }

 private:
  MemorySource text_;
  std::uint64_t size_;
  std::uint64_t failAt_;
};

// A failed read in either part reaches the caller, once the other thread is
// stopped; a read past a Ctrl-Z of the first part is none of the text's, and
// its failure is not the run's.
TEST(FindTextAddressesInParts, ReadErrorOfEitherPartReachesTheCaller) {
  std::string text;
  for (int i = 0; text.size() < 20 * kSmallestBlock; ++i) text += "n" + std::to_string(i) + "@h.org, ";
  const std::uint64_t half = text.size() / 2;
  for (const std::uint64_t failAt : {std::uint64_t{0}, std::uint64_t{100}, half - 3000, half + 10, half + 5000,
                                     text.size() - 10}) {
    FailingPlacedSource source(text, failAt);
    EXPECT_THROW(FoundInParts(source, half), common::IoError) << "failing at " << failAt;
  }
  const std::string ended = "a@bc\x1a" + text;
  FailingPlacedSource source(ended, ended.size() - 10);
  EXPECT_EQ(FoundInParts(source, ended.size() / 2), (std::vector<std::string>{"a@bc"}));
}

// In four parts, a failed read of any part reaches the caller; one in the
// last part, after a Ctrl-Z in the second, is none of the text's, nor are
// the addresses after the Ctrl-Z.
TEST(FindTextAddressesInParts, ReadErrorOfAPartBeforeAnyCtrlZReachesTheCaller) {
  std::string text;
  for (int i = 0; text.size() < 40 * kSmallestBlock; ++i) text += "n" + std::to_string(i) + "@h.org, ";
  const std::uint64_t quarter = text.size() / 4;
  const std::vector<std::uint64_t> cuts = {quarter, 2 * quarter, 3 * quarter};
  // The source fails every read that reaches `failAt`: each of these is
  // past the few kilobytes where the cut before it is looked for and before
  // those of the next one, so that a part's own read fails first.
  // On four threads, and on fewer, each taking the next part as it ends one.
  for (const std::size_t threads : {4, 2, 1}) {
    for (const std::uint64_t failAt : {std::uint64_t{100}, quarter + 5000, 2 * quarter + 5000, text.size() - 10}) {
      FailingPlacedSource source(text, failAt);
      EXPECT_THROW(FoundInSeveralParts(source, cuts, {}, nullptr, threads), common::IoError)
          << "failing at " << failAt << " on " << threads << " threads";
    }
    std::string ended = text;
    ended.insert(quarter + quarter / 2, "\x1a");
    std::vector<std::string> expected = Distinct(FoundInLines(ended.substr(0, ended.find('\x1a'))));
    for (const std::uint64_t failAt : {3 * quarter + 5000, ended.size() - 10}) {
      FailingPlacedSource source(ended, failAt);
      EXPECT_EQ(FoundInSeveralParts(source, cuts, {}, nullptr, threads), expected)
          << "failing at " << failAt << " on " << threads << " threads";
    }
  }
}

// A text in many parts on fewer threads than parts, each thread taking the
// next part as it ends one, gives the lines' addresses: also where a Ctrl-Z
// ends the text in a middle part (the later parts' addresses, some of them
// found nowhere else, are none of the text's), and where a middle part's sink
// is full (the text read again on one thread); with each part's read told
// once.
TEST(FindTextAddressesInParts, ManyPartsOnFewThreadsGiveTheLines) {
  std::string text;
  for (int i = 0; text.size() < 60 * kSmallestBlock; ++i) text += "n" + std::to_string(i % 500) + "@h.org, ";
  std::string ended = text;
  ended.insert(text.size() / 2 + 7, "\x1a");
  ended += "only@after.the.end ";
  std::vector<std::uint64_t> cuts;
  for (std::size_t k = 1; k < 12; ++k) cuts.push_back(text.size() * k / 12);
  const std::vector<std::string> all = Distinct(FoundInLines(text));
  const std::vector<std::string> beforeCtrlZ = Distinct(FoundInLines(ended.substr(0, ended.find('\x1a'))));
  for (const std::size_t threads : {1, 2, 3, 12}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    MemorySource plain(text);
    std::vector<std::uint64_t> told;
    EXPECT_EQ(FoundInSeveralParts(plain, cuts, {}, &told, threads), all);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), text.size());
    MemorySource withCtrlZ(ended);
    EXPECT_EQ(FoundInSeveralParts(withCtrlZ, cuts, {}, nullptr, threads), beforeCtrlZ);
    std::vector<std::size_t> rooms(cuts.size() + 1, 1000000);
    rooms[7] = 3;
    MemorySource full(text);
    EXPECT_EQ(FoundInSeveralParts(full, cuts, rooms, nullptr, threads), all);
  }
}

// The bytes read, as told, grow to the text's length, the cut's byte counted
// once; never fewer than before when the second part's sink fills up and the
// text is read again.
TEST(FindTextAddressesInParts, ToldTheBytesOfBothParts) {
  std::string text;
  for (int i = 0; text.size() < 50 * kSmallestBlock; ++i) text += "n" + std::to_string(i) + "@h.org, ";
  for (const std::size_t room : {std::size_t{100}, std::size_t{1000000}}) {
    MemorySource source(text);
    std::vector<std::uint64_t> told;
    FoundInParts(source, text.size() / 2, &told, room);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << "room " << room;
    EXPECT_EQ(told.back(), text.size()) << "room " << room;
    // In four parts, each cut's byte counted once.
    MemorySource four(text);
    told.clear();
    FoundInSeveralParts(four, {text.size() / 4, text.size() / 2, text.size() / 4 * 3}, {1000000, 1000000, room}, &told);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << "four parts, room " << room;
    EXPECT_EQ(told.back(), text.size()) << "four parts, room " << room;
  }
}

// The caller may stop at any address (here by raising): the block being
// read ahead meanwhile is let go of, and the search ends.
TEST(FindTextAddresses, StopsWhenTheCallerRaises) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "a" + std::to_string(i) + "@p1.q2 " + std::string(300, 'x') + "\n";
  for (const int stopAt : {1, 3, 50}) {
    MemorySource source(text);
    int found = 0;
    EXPECT_THROW(FindTextAddresses(
                     source,
                     [&found, stopAt](std::string_view) {
                       if (++found == stopAt) throw std::runtime_error("stop");
                     },
                     {}, kSmallestBlock),
                 std::runtime_error);
    EXPECT_EQ(found, stopAt);
  }
}

// Each way of finding the at signs that this processor runs finds the first
// one, at every place in texts of every length up to a few vectors, from
// every alignment, and reads no byte past the text's end (the sanitized
// build checks that).
// Those that also stop at a Ctrl-Z find whichever of the two comes first;
// the others pass over a Ctrl-Z.
TEST(FindAtSign, EveryFinderFindsTheFirstAtSign) {
  struct Finder {
    const char* name;
    scan::AtSignFinder find;
    bool orEnd;
  };
  std::vector<Finder> finders = {{"16 bytes", scan::FindAtSign, false}, {"16 bytes or end", scan::FindAtSignOrEnd, true}};
#if defined(MAILSIEVE_WIDE_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("avx2")) {
    finders.push_back({"32 bytes", scan::FindAtSignAvx2, false});
    finders.push_back({"32 bytes or end", scan::FindAtSignOrEndAvx2, true});
  }
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("avx512bw")) {
    finders.push_back({"64 bytes", scan::FindAtSignAvx512, false});
    finders.push_back({"64 bytes or end", scan::FindAtSignOrEndAvx512, true});
  }
#endif
  for (const auto& [name, find, orEnd] : finders) {
    for (const char first : {'@', '\x1a'}) {
      for (std::size_t length = 0; length <= 600; length += length < 300 ? 1 : 37) {
        for (std::size_t offset = 0; offset < 64; offset += 7) {
          for (std::size_t at = 0; at <= length; at += at < 140 || at + 140 > length ? 1 : 13) {
            // Exactly the text on the heap: a read past its end is caught.
            std::vector<char> text(offset + length, 'x');
            if (at < length) text[offset + at] = first;
            if (at + 1 < length) text[offset + length - 1] = '@';  // a later one is passed over
            const char* begin = text.data() + offset;
            const bool found = first == '@' || orEnd;
            const std::size_t expected = found ? at : at + 1 < length ? length - 1 : length;
            ASSERT_EQ(find(begin, begin + length) - begin, static_cast<std::ptrdiff_t>(expected))
                << name << ", length " << length << ", offset " << offset << ", first " << int{first};
          }
        }
      }
    }
  }
}

// Each way of finding the run of address characters around an at sign that
// this processor runs finds its ends, byte by byte as AddressCharacter
// tells them, and folds the bytes an address keeps: parts on either side
// of every length from none to past what an address holds, ended by each
// kind of byte an address cannot hold (a byte from 128 on among them) or by
// the end of what is read.
TEST(FoldRunAround, FindsAndFoldsTheRunAsTheRulesSay) {
  using Fold = scan::RunAround (*)(const char*, std::size_t, std::size_t, char*);
  std::vector<std::pair<const char*, Fold>> folds = {{"16 bytes", scan::FoldRunAround}};
#if defined(MAILSIEVE_WIDE_SCAN)
  if (scan::WideRunsAround()) folds.push_back({"64 bytes", scan::FoldRunAroundWide});
#endif
  const std::string characters = "aZ09-._+QmX";
  constexpr std::size_t kBefore = 96;  // what the scan keeps before an at sign
  for (const auto& [name, fold] : folds) {
    for (const char stop : {' ', '@', ',', '\n', '\0', '\x1a', '\x80', '\xc1', '\xff', 'E'}) {
      for (std::size_t onLeft = 0; onLeft <= 84; ++onLeft) {
        for (std::size_t onRight = 0; onRight <= 84; onRight += onRight < 20 || onRight > 60 ? 1 : 7) {
          // 'E' stands for the end of what is read, just after the run.
          const bool atEnd = stop == 'E';
          std::string text(kBefore - std::min(onLeft, kBefore - 1) - 1, 'x');
          text += atEnd ? ';' : stop;
          for (std::size_t k = 0; k < std::min(onLeft, kBefore - 1); ++k) text += characters[(k * 7) % characters.size()];
          const std::size_t at = text.size();
          text += '@';
          for (std::size_t k = 0; k < onRight; ++k) text += characters[(k * 5 + 3) % characters.size()];
          const std::size_t end = atEnd ? text.size() : text.size() + 1;
          if (!atEnd) text += stop;
          text += "ab@cd";
          text.resize(std::max(text.size(), end) + 16, 'y');

          std::size_t left = at;
          while (left > at - 79 && AddressCharacter(text[left - 1]) != 0) --left;
          std::size_t right = at + 1;
          while (right < end && AddressCharacter(text[right]) != 0) ++right;
          char folded[192];
          char* const atSign = folded + 96;
          const scan::RunAround run = fold(text.data(), at, end, atSign);
          const std::string where = std::string(name) + ", " + std::to_string(onLeft) + " on the left, " +
                                    std::to_string(onRight) + " on the right, stop " + std::to_string(int{stop});
          ASSERT_EQ(run.left, left) << where;
          ASSERT_EQ(run.right, right) << where;
          if (at - left > 78) continue;
          std::string expected;
          const std::size_t rightPart = std::min(right - at - 1, 79 - (at - left));
          for (std::size_t k = left; k < at + 1 + rightPart; ++k) expected += k == at ? '@' : AddressCharacter(text[k]);
          *atSign = '@';
          ASSERT_EQ(std::string(atSign - (at - left), expected.size()), expected) << where;
        }
      }
    }
  }
}

// A process held to some of the machine's processors (taskset, a
// container's share) reads a text on no more threads than it may run on.
TEST(ProcessorsFree, CountsOnlyTheProcessorsTheProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> processors;
  for (int p = 0; p < CPU_SETSIZE; ++p) {
    if (CPU_ISSET(p, &all)) processors.push_back(p);
  }
  struct Restored {
    cpu_set_t& all;
    ~Restored() { sched_setaffinity(0, sizeof all, &all); }
  } restored{all};
  for (const std::size_t held : {std::size_t{1}, std::size_t{2}}) {
    if (processors.size() < held) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t k = 0; k < held; ++k) CPU_SET(processors[k], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(ProcessorsAllowed(), held);
    const std::size_t threads = ProcessorsFree();
    EXPECT_GE(threads, 1u);
    EXPECT_LE(threads, held);
  }
}

TEST(FindTextAddresses, ProgressCountsTheBytesRead) {
  const std::string text(5000, 'x');
  std::vector<std::uint64_t> told;
  FoundInText(text, kSmallestBlock, &told);
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), text.size());
}

}  // namespace
}  // namespace mailsieve
