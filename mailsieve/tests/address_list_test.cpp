#include "address_list.h"
#include "collector_run.h"
#include "shared_address_table.h"
#include "huge_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/io_error.h"
#include "faulty_disk.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace mailsieve {
namespace {

using common::testing::FolderNames;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

using Names = std::vector<std::string>;

// The last line gets its CR LF too: {"a@b", "c@d"} gives "a@b\r\nc@d\r\n", and no lines give an
// empty text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

struct ListCase {
  const char* what;
  std::vector<std::string> found;  // in the order found
  // Its size is also the count that BuildAddressList must return.
  std::vector<std::string> list;   // the list file afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase; failures then show the label instead of raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class AddressListTest : public ::testing::TestWithParam<ListCase> {
 protected:
  // Made anew for each case, so the exact folder listing in the test sees nothing of the case
  // before.
  common::testing::TempFolder folder_;
};

// The list of the addresses `found`, in that order, written as a run writes
// it (on one thread); gives their number.
std::uint64_t ListOf(const std::vector<std::string>& found, std::string_view listFileName) {
  AddressTable table;
  for (const std::string& address : found) table.Add(address);
  return SortAndBuildAddressList(table, 1, listFileName, testDisk);
}

TEST_P(AddressListTest, SortsDropsDuplicatesAndCounts) {
  const ListCase& c = GetParam();
  const std::uint64_t count = ListOf(c.found, "LIST.lst");
  EXPECT_EQ(ReadBytes("LIST.lst"), Lines(c.list)) << c.what;
  EXPECT_EQ(count, c.list.size());
  EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, AddressListTest,
    ::testing::Values(
        ListCase{"worked example",
                 {"bob@r3.s4", "ann@p1.q2", "bob@r3.s4", "ann.b@p1.q2"},
                 {"ann.b@p1.q2", "ann@p1.q2", "bob@r3.s4"}},
        ListCase{"nothing found", {}, {}},
        ListCase{"an empty address is none", {"", "a@b", ""}, {"a@b"}},
        ListCase{"one address", {"ann@p1.q2"}, {"ann@p1.q2"}},
        ListCase{"the same address many times", {"a@b", "c@d", "a@b", "a@b", "c@d"}, {"a@b", "c@d"}},
        ListCase{"byte order, an address before a longer one it starts",
                 {"ann_b@p1.q2", "ann@p1.q2", "ann-b@p1.q2", "ann@p1.q", "ann@p1.q2x", "ann9@p1", "ann+b@p1"},
                 {"ann+b@p1", "ann-b@p1.q2", "ann9@p1", "ann@p1.q", "ann@p1.q2", "ann@p1.q2x", "ann_b@p1.q2"}}));

TEST(AddressListGrowth, ManyMoreThanTwoThousandAddresses) {
  common::testing::TempFolder folder;
  std::vector<std::string> found;
  std::set<std::string> distinct;
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    const std::string address = "u" + std::to_string((state >> 8) % 7000) + "@p" + std::to_string(i % 3) + ".q";
    found.push_back(address);
    distinct.insert(address);
  }
  const std::uint64_t count = ListOf(found, "LIST.lst");
  // std::set orders std::string bytewise with the shorter first, as the list does.
  EXPECT_EQ(ReadBytes("LIST.lst"), Lines({distinct.begin(), distinct.end()}));
  EXPECT_EQ(count, distinct.size());
}

// Every byte of an address counts in the tables' own hash: at every length
// an address takes, a change of any one of its bytes, to any other
// address character, changes the hash, and so does a byte more or less.
TEST(AddressHash, EveryByteAndTheLengthCount) {
  const std::string characters = "abz09-._+@";
  std::string base;
  for (std::size_t k = 0; k < 255; ++k) base += characters[(k * 7 + 3) % characters.size()];
  for (std::size_t length = 1; length <= 255; ++length) {
    const std::string address = base.substr(0, length);
    const std::uint64_t hash = address_text::HashOf(address);
    ASSERT_NE(address_text::HashOf(base.substr(0, length - 1)), hash) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char other : characters) {
        if (other == address[at]) continue;
        std::string changed = address;
        changed[at] = other;
        ASSERT_NE(address_text::HashOf(changed), hash) << "length " << length << ", byte " << at;
      }
    }
  }
}

// Hashes under which different addresses meet in one slot's place with
// equal hashes: the table tells them apart by their text alone.
std::uint64_t AllAlike(std::string_view) { return 0x5A5A5A5A5A5A5A5Aull; }
// Addresses of equal length collide completely; the multiplier is odd, so different lengths still
// get different hashes.
std::uint64_t ByLength(std::string_view address) { return address.size() * 0x9E3779B97F4A7C15ull; }
// At most 16 different hashes: "a" (97) and "q" (113) both leave 1. The address must not be empty,
// because of back(), and the cast keeps bytes above 127 from counting as negative.
std::uint64_t SixteenPlaces(std::string_view address) {
  return static_cast<unsigned char>(address.back()) % 16 * 0x9E3779B97F4A7C15ull;
}

struct TableCase {
  const char* what;
  AddressTable::HashFunction hash;  // the table's own where null
  std::vector<std::string> found;   // in the order found, with repeats
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

// Sorts the caller's own table, then copies the texts out by index.
std::vector<std::string> Sorted(AddressTable& table) {
  table.Sort();
  std::vector<std::string> sorted;
  for (std::size_t i = 0; i < table.size(); ++i) sorted.emplace_back(table.at(i));
  return sorted;
}

class AddressTableTest : public ::testing::TestWithParam<TableCase> {};

std::vector<std::string> Expected(const TableCase& c) {
  const std::set<std::string> distinct(c.found.begin(), c.found.end());
  return {distinct.begin(), distinct.end()};
}

// Every distinct address once, in byte order (std::set orders std::string
// so), however the hashes fall, sorted on one thread or several.
TEST_P(AddressTableTest, KeepsEveryDistinctAddressOnce) {
  const TableCase& c = GetParam();
  for (const std::size_t threads : {1, 3}) {
    AddressTable table(0, c.hash);
    for (const std::string& address : c.found) table.Add(address);
    table.Sort(threads);
    std::vector<std::string> sorted;
    for (std::size_t i = 0; i < table.size(); ++i) sorted.emplace_back(table.at(i));
    EXPECT_EQ(sorted, Expected(c)) << threads << " threads";
  }
}

// Added by several threads at once into one table, each address once: the
// writers take turns through the addresses, or each takes all of them (most
// addresses then race to their slot), and they leave at different times
// while the others grow the table.
TEST_P(AddressTableTest, ThreadsAddingToOneTableKeepEveryDistinctAddressOnce) {
  const TableCase& c = GetParam();
  for (const std::size_t writers : {1, 3, 4}) {
    for (const bool eachAll : {false, true}) {
      SharedAddressTable shared(writers, c.hash);
      std::vector<std::thread> threads;
      for (std::size_t w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
          // Where each adds all, the last one adds a tenth of them only.
          const bool early = eachAll && writers > 1 && w + 1 == writers;
          const std::size_t end = early ? c.found.size() / 10 : c.found.size();
          for (std::size_t k = eachAll ? 0 : w; k < end; k += eachAll ? 1 : writers) {
            EXPECT_TRUE(shared.Add(w, c.found[k]));
          }
          shared.Leave(w);
        });
      }
      for (std::thread& thread : threads) thread.join();
      AddressTable table;
      ASSERT_TRUE(shared.MoveInto(table));
      EXPECT_EQ(Sorted(table), Expected(c)) << writers << " writers" << (eachAll ? ", each all" : "");
    }
  }
}

// Each length from 1 to 255 twice, beside the same with its last byte, or its
// first, changed.
std::vector<std::string> EveryLength() {
  std::vector<std::string> found;
  for (std::size_t n = 1; n <= 255; ++n) {
    std::string address;
    // Length 1 gives "b" and length 2 gives "cj". Only small letters arise, so the "." and the
    // byte E0 put in below always make a different address.
    for (std::size_t k = 0; k < n; ++k) address += static_cast<char>('a' + (k * 7 + n) % 26);
    std::string last = address, first = address;
    last.back() = '.';
    // A byte above 127 sorts after the letters only when bytes are compared as unsigned, as
    // std::string does.
    first.front() = '\xE0';
    found.insert(found.end(), {address, last, address, first});
  }
  return found;
}

// Addresses of 40 bytes, and of the lengths from 16 to 32 that most
// addresses have, that differ from one another in one byte, at every place.
std::vector<std::string> OneByteApart() {
  std::vector<std::string> found;
  for (const std::size_t length : {40, 16, 17, 24, 31, 32}) {
    const std::string base = std::string("nguyen.van.an.1234@congty-abc.com.vn.xyz").substr(40 - length);
    found.push_back(base);
    for (std::size_t k = 0; k < length; ++k) {
      for (const char c : {'0', '_', 'q'}) {
        std::string address = base;
        address[k] = c;
        found.push_back(address);
        found.push_back(base);
      }
    }
  }
  return found;
}

// `count` distinct addresses of `length` characters (at least 8), each
// `times` times, the repeats spread out.
std::vector<std::string> Many(std::size_t count, std::size_t length, int times) {
  std::vector<std::string> found;
  for (int t = 0; t < times; ++t) {
    for (std::size_t i = 0; i < count; ++i) {
      // 7919 shares no factor with the counts used here, so each round visits every k once. With a
      // count of 3,000 the first round starts at 0, 1919 and the second at 2729, 1648.
      const std::size_t k = (i * 7919 + static_cast<std::size_t>(t) * 104729) % count;
      std::string address = "u" + std::to_string(k) + "@";
      // The subtraction is unsigned: a `length` below that of the "u...@" part would wrap to a
      // huge size. For k = 27 and length 9 the address is "u27@bbbbb".
      address += std::string(length - address.size(), static_cast<char>('a' + k % 26));
      found.push_back(address);
    }
  }
  return found;
}

// Thousands with the same first two bytes that differ first in a byte of
// the 3rd to the 8th, then of the 9th to the 16th, then after the 16th (or
// end there), with bytes above 127 among them: the sort's groups of many.
std::vector<std::string> AlikeAtTheStart() {
  const std::string bytes = "0a\x7F\x80\xF0";
  std::vector<std::string> found;
  for (std::size_t i = 0; i < 6000; ++i) {
    std::string address = "ab" + std::string(14, 'c');
    address[2 + i % 6] = bytes[i % 5];
    address[8 + i / 6 % 8] = bytes[i / 48 % 5];
    if (i % 7 != 0) address += std::to_string(i % 250) + "@x";
    found.push_back(address);
    found.push_back(address);
  }
  return found;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, AddressTableTest,
    ::testing::Values(
        TableCase{"every length, all hashes equal", AllAlike, EveryLength()},
        TableCase{"every length, hashed by length", ByLength, EveryLength()},
        TableCase{"every length, own hash", nullptr, EveryLength()},
        TableCase{"one byte apart, all hashes equal", AllAlike, OneByteApart()},
        // Their texts fill several chunks of 2 MB, each ending where the
        // next text would not fit.
        TableCase{"20,000 of 255 characters", nullptr, Many(20000, 255, 2)},
        TableCase{"9,000 of 250 characters, 16 places", SixteenPlaces, Many(9000, 250, 1)},
        // 4,096 slots at first, grown to 16,384, 65,536 and 131,072.
        TableCase{"the table grows three times", nullptr, Many(40000, 12, 3)},
        TableCase{"the table grows with long runs of slots", SixteenPlaces, Many(3000, 9, 2)},
        TableCase{"thousands alike in their first bytes", nullptr, AlikeAtTheStart()},
        // Enough that the sort first spreads them by their first two bytes:
        // one-byte addresses, and bytes above 127, among thousands.
        TableCase{"every length among 5,000 more", nullptr, [] {
                    std::vector<std::string> found = Many(5000, 10, 1);
                    const std::vector<std::string> lengths = EveryLength();
                    found.insert(found.begin() + 2500, lengths.begin(), lengths.end());
                    return found;
                  }()}));

// A table whose texts may fill one slice of 256 KB takes addresses until
// they do, then none more, and hands none over; a writer that added none
// tells so.
TEST(SharedAddressTable, TakesNoMoreOnceItsTextsFillTheirRoom) {
  SharedAddressTable shared(2, nullptr, 1);
  // Each text takes 256 bytes with its length: a slice holds 1,024.
  const std::vector<std::string> found = Many(2000, 255, 1);
  std::size_t taken = 0;
  while (taken < found.size() && shared.Add(0, found[taken])) ++taken;
  EXPECT_GE(taken, 1024u);
  EXPECT_LT(taken, 1100u);
  EXPECT_FALSE(shared.Add(0, "a@b"));
  EXPECT_TRUE(shared.AddedAny(0));
  EXPECT_FALSE(shared.AddedAny(1));
  shared.Leave(0);
  shared.Leave(1);
  AddressTable table;
  table.Add("kept@here");
  EXPECT_FALSE(shared.MoveInto(table));
  EXPECT_EQ(Sorted(table), (std::vector<std::string>{"kept@here"}));
}

// An array on unwritten memory holds zeros once ZeroUnwritten has cleared
// it, from the heap (small) or mapped for itself (a huge page's worth), even
// where a huge page let go of was written all over before, or the heap's
// block was.
TEST(UnwrittenMemory, HoldsZerosOnceCleared) {
  void* dirty = AllocateHuge(std::size_t{2} << 20);
  std::memset(dirty, 0xA5, std::size_t{2} << 20);
  FreeHuge(dirty, std::size_t{2} << 20);
  void* small = ::operator new(4096, std::align_val_t{64});
  std::memset(small, 0xA5, 4096);
  ::operator delete(small, std::align_val_t{64});
  for (const std::size_t count : {std::size_t{512}, std::size_t{4096}, std::size_t{1} << 18, std::size_t{3} << 18}) {
    std::vector<std::uint64_t, SmallPageAllocator<std::uint64_t>> slots(count);
    ZeroUnwritten(slots.data(), count * sizeof(std::uint64_t));
    EXPECT_EQ(std::count(slots.begin(), slots.end(), std::uint64_t{0}), static_cast<std::ptrdiff_t>(count)) << count;
    // Made with a value, it holds that value.
    std::vector<std::uint64_t, SmallPageAllocator<std::uint64_t>> filled(count, 7);
    EXPECT_EQ(std::count(filled.begin(), filled.end(), std::uint64_t{7}), static_cast<std::ptrdiff_t>(count)) << count;
  }
}

// A table made at a big text's size (its slots mapped for themselves), after
// a huge page written all over was let go of, keeps every distinct address
// once, on two threads, and grows from there.
TEST(SharedAddressTable, AtABigTextsSizeKeepsEveryDistinctAddressOnce) {
  void* dirty = AllocateHuge(std::size_t{2} << 20);
  std::memset(dirty, 0xFF, std::size_t{2} << 20);
  FreeHuge(dirty, std::size_t{2} << 20);
  for (const std::size_t slots : {std::size_t{1} << 17, std::size_t{1} << 18}) {
    const std::vector<std::string> found = Many(90000, 12, 2);
    SharedAddressTable shared(2, nullptr, SharedAddressTable::kMostSlices, slots);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < 2; ++w) {
      threads.emplace_back([&, w] {
        for (std::size_t k = w; k < found.size(); k += 2) EXPECT_TRUE(shared.Add(w, found[k]));
        shared.Leave(w);
      });
    }
    for (std::thread& thread : threads) thread.join();
    AddressTable table;
    ASSERT_TRUE(shared.MoveInto(table));
    const std::set<std::string> distinct(found.begin(), found.end());
    EXPECT_EQ(Sorted(table), std::vector<std::string>(distinct.begin(), distinct.end())) << slots << " slots";
  }
}

TEST(AddressListFailure, ListInAMissingFolder) {
  common::testing::TempFolder folder;
  try {
    ListOf({"b@c", "a@b"}, "NOFOLDER\\LIST.lst");
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kPathNotFound);
  }
  EXPECT_EQ(FolderNames(), Names{});
}

TEST(AddressListReplace, NewListTakesThePlaceAndPermissionsOfTheEarlierOne) {
  common::testing::TempFolder folder;
  WriteBytes("LIST.lst", "old@list\r\n");
  ASSERT_EQ(chmod("LIST.lst", 0640), 0);
  EXPECT_EQ(ListOf({"b@c", "a@b"}, "LIST.lst"), 2u);
  EXPECT_EQ(ReadBytes("LIST.lst"), "a@b\r\nb@c\r\n");
  struct stat st {};
  ASSERT_EQ(stat("LIST.lst", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
}

TEST(AddressListFailure, ReadOnlyListStaysAsItWas) {
  common::testing::TempFolder folder;
  WriteBytes("LIST.lst", "old@list\r\n");
  common::testing::SetReadOnly("LIST.lst", true);
  try {
    ListOf({"a@b"}, "LIST.lst");
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kAccessDenied);
  }
  EXPECT_EQ(ReadBytes("LIST.lst"), "old@list\r\n");
  EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
}

// Thousands alike in their first 20 bytes, with bytes above 127 among
// them, some the start of others: the sort's groups of many, in which both
// leading numbers tie and the texts decide.
std::vector<std::string> AlikeBeyondSixteenBytes(std::size_t count) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < count; ++i) {
    std::string stem = "nguyen.van.an.1234.x" + std::to_string(i * 7919 % count);
    if (i % 13 == 0) stem[17] = '\xE0';
    found.push_back(stem + "@q2.vn");
    if (i % 10 == 0) found.push_back(stem);
    if (i % 7 == 0) found.push_back(stem + "@q2.vn.x");
    if (i % 5 == 0) found.push_back(stem + "@q2.vn");
  }
  return found;
}

struct SortAndListCase {
  const char* what;
  std::vector<std::string> found;  // in the order found, with repeats
};

void PrintTo(const SortAndListCase& c, std::ostream* os) { *os << c.what; }

class SortAndAddressListTest : public ::testing::TestWithParam<SortAndListCase> {
 protected:
  // The distinct addresses in byte order (std::set orders std::string so),
  // one a line.
  std::string ExpectedList() const {
    const std::set<std::string> distinct(GetParam().found.begin(), GetParam().found.end());
    return Lines({distinct.begin(), distinct.end()});
  }
  // A table of the addresses, added on one thread, or by two at once into
  // a shared table of slices of 256 KB (whose texts then lie in many runs).
  AddressTable Table(bool shared) const {
    const std::vector<std::string>& found = GetParam().found;
    AddressTable table;
    if (!shared) {
      for (const std::string& address : found) table.Add(address);
      return table;
    }
    SharedAddressTable parts(2);
    std::thread other([&] {
      for (std::size_t k = 1; k < found.size(); k += 2) EXPECT_TRUE(parts.Add(1, found[k]));
      parts.Leave(1);
    });
    for (std::size_t k = 0; k < found.size(); k += 2) EXPECT_TRUE(parts.Add(0, found[k]));
    parts.Leave(0);
    other.join();
    EXPECT_TRUE(parts.MoveInto(table));
    return table;
  }
};

// The list written while the sort goes on holds the same lines, in the same
// order, whatever the number of threads, replacing an earlier list.
TEST_P(SortAndAddressListTest, SameListOnAnyNumberOfThreads) {
  const std::string expected = ExpectedList();
  const auto lines = static_cast<std::uint64_t>(std::count(expected.begin(), expected.end(), '\n'));
  for (const bool shared : {false, true}) {
    for (const std::size_t threads : {1, 2, 3, 4}) {
      common::testing::TempFolder folder;
      WriteBytes("LIST.lst", "old@list\r\n");
      AddressTable table = Table(shared);
      EXPECT_EQ(SortAndBuildAddressList(table, threads, "LIST.lst", testDisk), lines);
      EXPECT_EQ(ReadBytes("LIST.lst"), expected) << threads << " threads" << (shared ? ", shared table" : "");
      EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
    }
  }
}

// Whichever step fails while the lines are written and the other threads
// still sort, the error passes on, the earlier list is as it was and no
// work file stays; after a crash at any step the list is the earlier one
// or the whole new one.
TEST_P(SortAndAddressListTest, AFailureOrACrashMidwayLosesNothing) {
  const std::string expected = ExpectedList();
  const std::string earlier = "old@list\r\n";
  const auto prepare = [&] { WriteBytes("LIST.lst", earlier); };
  const auto run = [&](common::Disk& disk) {
    AddressTable table = Table(false);
    SortAndBuildAddressList(table, 3, "LIST.lst", disk);
  };
  common::testing::SweepFailingSteps(prepare, run, [&](const common::testing::FaultyRun& failed) {
    EXPECT_EQ(FolderNames(), (Names{"LIST.lst"})) << failed.context;
    EXPECT_EQ(ReadBytes("LIST.lst"), failed.code == 0 ? expected : earlier) << failed.context;
  });
  common::testing::SweepCrashes(prepare, run, [&](const common::testing::FaultyRun& crashed) {
    const std::string list = ReadBytes("LIST.lst");
    EXPECT_TRUE(list == earlier || list == expected) << crashed.context;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SortAndAddressListTest,
    ::testing::Values(SortAndListCase{"a few, one the start of another", {"b@c", "a@b", "a@b.c", "a@b"}},
                      SortAndListCase{"every length", EveryLength()},
                      // Enough to be sorted on four threads, the list some 2 MB.
                      SortAndListCase{"some 75,000 alike in their first 20 bytes", AlikeBeyondSixteenBytes(60000)}));

// A block made ready ahead goes to the first array that fits in it, once,
// and is let go of with that array; one too small for the array asked for
// is let go of at once.
TEST(PreparedMemory, GoesToOneArrayThatFitsAndWithIt) {
  PrepareAhead(SortMemoryBytes(1000), [] { return true; });
  void* block = TakePrepared(1000 * sizeof(SortedAddress));
  if (block == nullptr) GTEST_SKIP() << "nothing is prepared under AddressSanitizer";
  std::memset(block, 'x', 1000 * sizeof(SortedAddress));
  EXPECT_EQ(TakePrepared(1), nullptr);
  EXPECT_TRUE(FreePrepared(block));
  EXPECT_FALSE(FreePrepared(block));

  // Stopped at once, the block is there all the same, its pages untouched.
  PrepareAhead(std::size_t{64} << 10, [] { return false; });
  EXPECT_EQ(TakePrepared(std::size_t{1} << 20), nullptr);
  EXPECT_EQ(TakePrepared(1), nullptr);

  // The sort's entries take it, and give it back when they go.
  PrepareAhead(SortMemoryBytes(5000), [] { return true; });
  {
    SortedAddresses entries;
    entries.resize(5000);
    EXPECT_EQ(TakePrepared(1), nullptr);
  }
  PrepareAhead(4096, [] { return true; });
  void* next = TakePrepared(4096);
  EXPECT_NE(next, nullptr);
  EXPECT_TRUE(FreePrepared(next));
  DropPrepared();
}

struct TextCase {
  std::string list;
  std::uint64_t count;
  std::string summary;
  std::string hint;
};

// The wording doesn't change with the count: a single address still gives "1 recipients".
TEST(FinalTextsTest, SummaryAndHint) {
  // 76 + 4 = 80 characters, which both texts must carry uncut.
  const std::string long80 = std::string(76, 'N') + ".lst";
  const TextCase cases[] = {
      {"LIST.lst", 3, "Destination file is LIST.lst. There are 3 recipients.",
       "Open LIST.lst. Copy-Paste its content into field To/CC/BCC to send your message!"},
      {"LIST.lst", 0, "Destination file is LIST.lst. There are 0 recipients.",
       "Open LIST.lst. Copy-Paste its content into field To/CC/BCC to send your message!"},
      {"DOCS\\MAIL.lst", 1, "Destination file is DOCS\\MAIL.lst. There are 1 recipients.",
       "Open DOCS\\MAIL.lst. Copy-Paste its content into field To/CC/BCC to send your message!"},
      {long80, 4294967295u, "Destination file is " + long80 + ". There are 4294967295 recipients.",
       "Open " + long80 + ". Copy-Paste its content into field To/CC/BCC to send your message!"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(DestinationSummary(c.list, c.count), c.summary);
    EXPECT_EQ(PasteHint(c.list), c.hint);
  }
}

}  // namespace
}  // namespace mailsieve
