// A "Unicode text" (UTF-16 with its byte-order mark) gives the list that the
// same text saved as plain text gives, on one thread and in parts, wherever
// the blocks end; the progress counts the file's bytes.
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "collector_run.h"
#include "common/real_disk.h"
#include "extract_addresses.h"
#include "memory_source.h"
#include "test_support.h"

namespace mailsieve {
namespace {

common::RealDisk testDisk;

using common::testing::ReadBytes;
using common::testing::WriteBytes;
using namespace std::string_literals;

// The file a word processor saves: the mark, then each 16-bit unit with its
// low byte first (FF FE) or its high byte first (FE FF).
std::string Utf16File(std::u16string_view text, bool lowFirst) {
  std::string file = lowFirst ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    file += lowFirst ? low : high;
    file += lowFirst ? high : low;
  }
  return file;
}

struct Utf16Case {
  const char* what;
  std::string file;
  std::string list;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.what; }

class Utf16CollectTest : public ::testing::TestWithParam<Utf16Case> {};

// The run reads the file as it would be read by the window or the command:
// its list and count, on one thread and in two and three parts.
TEST_P(Utf16CollectTest, GivesThePlainTextsList) {
  const Utf16Case& c = GetParam();
  for (const std::size_t parts : {0, 2, 3}) {
    SCOPED_TRACE(parts == 0 ? std::string("on one thread") : "in " + std::to_string(parts) + " parts");
    common::testing::TempFolder folder;
    WriteBytes("mail.txt", c.file);
    CollectorRun run(testDisk);
    if (parts != 0) run.SplitFrom(1, parts);
    ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
    std::uint64_t told = 0;
    const std::uint64_t count = run.Collect([&told](std::uint64_t bytes) { told = bytes; });
    EXPECT_EQ(ReadBytes("MAIL.lst"), c.list);
    EXPECT_EQ(count, static_cast<std::uint64_t>(std::count(c.list.begin(), c.list.end(), '\n')));
    if (c.file.find("\x1a\0"s) == std::string::npos) {
      EXPECT_EQ(told, c.file.size());
    }
    EXPECT_EQ(ReadBytes("mail.txt"), c.file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16CollectTest,
    ::testing::Values(
        Utf16Case{"low byte first", Utf16File(u"Ann <Ann@P1.q2>, bob@r3.s4\r\n", true), "ann@p1.q2\r\nbob@r3.s4\r\n"},
        Utf16Case{"high byte first", Utf16File(u"Ann <Ann@P1.q2>, bob@r3.s4\r\n", false), "ann@p1.q2\r\nbob@r3.s4\r\n"},
        // Characters of 256 and more are no address characters, whatever
        // their low byte: U+0140 is no at sign, U+0161 no "a", U+0100 no NUL.
        Utf16Case{"characters above 255",
                  Utf16File(u"Tr\u1ea7n ann\u0100bob@p1.q2 x\u0140p1 y@\u0161b \u0110\u1ed7:c@d.e", true),
                  "bob@p1.q2\r\nc@d.e\r\n"},
        Utf16Case{"characters below 256 are those bytes",
                  Utf16File(u"caf\u00e9 ann@p1.q2\u00a0\u00ff bob@r3.s4", false), "ann@p1.q2\r\nbob@r3.s4\r\n"},
        Utf16Case{"surrogates, paired and lone",
                  Utf16File(u"ann@p1.q2\U0001F600bob@r3.s4\xd800" u"carol@t5.u6\xdc00" u"dan@v7", true),
                  "ann@p1.q2\r\nbob@r3.s4\r\ncarol@t5.u6\r\ndan@v7\r\n"},
        Utf16Case{"an odd last byte is a character of its own", Utf16File(u"x ann@p1", true) + "q",
                  "ann@p1\r\n"},
        Utf16Case{"an odd last byte after the mark alone", "\xFF\xFE" "a", ""},
        Utf16Case{"the mark alone", "\xFE\xFF", ""},
        Utf16Case{"Ctrl-Z ends the text", Utf16File(u"ann@p1.q2\x1a bob@r3.s4", true), "ann@p1.q2\r\n"},
        Utf16Case{"no mark: the bytes as they are", "a\0n\0n\0@\0p\0" "1\0"s, ""},
        Utf16Case{"a mark of the other kind only begins a text of bytes", "\xFF\xFD" "ann@p1.q2", "ann@p1.q2\r\n"}));

// Many addresses, some far into the text: the UTF-16 file (either order) and
// the plain one give the same list, on one thread and in up to eight parts,
// and the progress ends at the file's size without going back.
TEST(Utf16Collect, ABigTextGivesThePlainTextsListInParts) {
  std::u16string text;
  std::string plain;
  for (int i = 0; plain.size() < 3'000'000; ++i) {
    const std::string line = "Nguoi " + std::to_string(i) + " <N" + std::to_string(i % 1999) + "@Host" +
                             std::to_string(i % 17) + ".vn>; x@y@z" + std::to_string(i % 5) + "\r\n";
    plain += line;
    text += u"Ng\u01b0\u1eddi ";
    text.append(line.begin() + 6, line.end());
  }
  std::string expected;
  {
    common::testing::TempFolder folder;
    WriteBytes("mail.txt", plain);
    CollectorRun run(testDisk);
    ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
    run.Collect();
    expected = ReadBytes("MAIL.lst");
  }
  ASSERT_GT(expected.size(), 10000u);
  for (const bool lowFirst : {true, false}) {
    const std::string file = Utf16File(text, lowFirst);
    for (const std::size_t parts : {0, 2, 8}) {
      SCOPED_TRACE("low byte first: " + std::to_string(lowFirst) + ", parts: " + std::to_string(parts));
      common::testing::TempFolder folder;
      WriteBytes("mail.txt", file);
      CollectorRun run(testDisk);
      if (parts != 0) run.SplitFrom(1, parts);
      ASSERT_TRUE(run.OpenInput("MAIL.TXT"));
      std::uint64_t told = 0;
      bool back = false;
      run.Collect([&](std::uint64_t bytes) {
        back = back || bytes < told;
        told = bytes;
      });
      EXPECT_EQ(ReadBytes("MAIL.lst"), expected);
      EXPECT_EQ(told, file.size());
      EXPECT_FALSE(back);
    }
  }
}

// Read in the smallest blocks, with the blocks' edge moved over every byte of
// the address, and in parts cut anywhere: the address is found once.
TEST(Utf16Text, AnAddressAcrossABlocksEdge) {
  for (std::size_t pad = 0; pad < 1100; pad += 3) {
    std::u16string text(pad, u'\u1ea1');
    text += u" Ann.Lee@P1.q2 ";
    const std::string file = Utf16File(text, pad % 2 == 0);
    MemorySource raw(file);
    Utf16Text decoded(raw, file.size(), pad % 2 == 0 ? Utf16Text::Order::kLittleEnd : Utf16Text::Order::kBigEnd);
    std::vector<std::string> found;
    FindTextAddresses(
        decoded, [&found](std::string_view address) { found.emplace_back(address); }, {}, kSmallestBlock,
        pad % 4 == 0);
    ASSERT_EQ(found, std::vector<std::string>{"ann.lee@p1.q2"}) << "after " << pad;
  }
}

// Any piece of the text read at any place gives the bytes of that piece.
TEST(Utf16Text, ReadsAnyPieceAtAnyPlace) {
  const std::string file = Utf16File(u"a@b\u0101c", true) + "d";
  MemorySource raw(file);
  Utf16Text decoded(raw, file.size(), Utf16Text::Order::kLittleEnd);
  const std::string whole = "a@b?c?";
  EXPECT_EQ(decoded.Size(), whole.size());
  for (std::size_t from = 0; from <= whole.size() + 1; ++from) {
    for (std::size_t size = 1; size <= 8; ++size) {
      // Read until the piece is whole or the text ends.
      std::string got(size, '\0');
      std::size_t done = 0;
      while (done < size) {
        const std::size_t more = decoded.ReadAt(from + done, got.data() + done, size - done);
        if (more == 0) break;
        done += more;
      }
      got.resize(done);
      EXPECT_EQ(got, from < whole.size() ? whole.substr(from, size) : "") << from << ", " << size;
    }
  }
}

}  // namespace
}  // namespace mailsieve
