#include "address_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

// The real disk of these tests, as a program has one.
common::RealDisk testDisk;

}  // namespace

namespace mailsieve {
namespace {

using common::testing::FolderNames;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

using Names = std::vector<std::string>;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

struct ListCase {
  const char* what;
  std::vector<std::string> found;  // in the order found
  std::vector<std::string> list;   // the list file afterwards
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class BuildAddressListTest : public ::testing::TestWithParam<ListCase> {
 protected:
  common::testing::TempFolder folder_;
};

AddressTable SortedTable(const std::vector<std::string>& found) {
  AddressTable table;
  for (const std::string& address : found) table.Add(address);
  table.Sort();
  return table;
}

TEST_P(BuildAddressListTest, SortsDropsDuplicatesAndCounts) {
  const ListCase& c = GetParam();
  const std::uint64_t count = BuildAddressList(SortedTable(c.found), "LIST.lst", testDisk);
  EXPECT_EQ(ReadBytes("LIST.lst"), Lines(c.list)) << c.what;
  EXPECT_EQ(count, c.list.size());
  EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BuildAddressListTest,
    ::testing::Values(
        ListCase{"worked example",
                 {"bob@r3.s4", "ann@p1.q2", "bob@r3.s4", "ann.b@p1.q2"},
                 {"ann.b@p1.q2", "ann@p1.q2", "bob@r3.s4"}},
        ListCase{"nothing found", {}, {}},
        ListCase{"one address", {"ann@p1.q2"}, {"ann@p1.q2"}},
        ListCase{"the same address many times", {"a@b", "c@d", "a@b", "a@b", "c@d"}, {"a@b", "c@d"}},
        ListCase{"byte order, an address before a longer one it starts",
                 {"ann_b@p1.q2", "ann@p1.q2", "ann-b@p1.q2", "ann@p1.q", "ann@p1.q2x", "ann9@p1", "ann+b@p1"},
                 {"ann+b@p1", "ann-b@p1.q2", "ann9@p1", "ann@p1.q", "ann@p1.q2", "ann@p1.q2x", "ann_b@p1.q2"}}));

TEST(BuildAddressListGrowth, ManyMoreThanTwoThousandAddresses) {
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
  const std::uint64_t count = BuildAddressList(SortedTable(found), "LIST.lst", testDisk);
  // std::set orders std::string bytewise with the shorter first, as the list does.
  EXPECT_EQ(ReadBytes("LIST.lst"), Lines({distinct.begin(), distinct.end()}));
  EXPECT_EQ(count, distinct.size());
}

TEST(BuildAddressListFailure, ListInAMissingFolder) {
  common::testing::TempFolder folder;
  try {
    BuildAddressList(SortedTable({"b@c", "a@b"}), "NOFOLDER\\LIST.lst", testDisk);
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kPathNotFound);
  }
  EXPECT_EQ(FolderNames(), Names{});
}

TEST(BuildAddressListReplace, NewListTakesThePlaceAndPermissionsOfTheEarlierOne) {
  common::testing::TempFolder folder;
  WriteBytes("LIST.lst", "old@list\r\n");
  ASSERT_EQ(chmod("LIST.lst", 0640), 0);
  EXPECT_EQ(BuildAddressList(SortedTable({"b@c", "a@b"}), "LIST.lst", testDisk), 2u);
  EXPECT_EQ(ReadBytes("LIST.lst"), "a@b\r\nb@c\r\n");
  struct stat st {};
  ASSERT_EQ(stat("LIST.lst", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
}

TEST(BuildAddressListFailure, ReadOnlyListStaysAsItWas) {
  common::testing::TempFolder folder;
  WriteBytes("LIST.lst", "old@list\r\n");
  common::testing::SetReadOnly("LIST.lst", true);
  try {
    BuildAddressList(SortedTable({"a@b"}), "LIST.lst", testDisk);
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kAccessDenied);
  }
  EXPECT_EQ(ReadBytes("LIST.lst"), "old@list\r\n");
  EXPECT_EQ(FolderNames(), (Names{"LIST.lst"}));
}

struct TextCase {
  std::string list;
  std::uint64_t count;
  std::string summary;
  std::string hint;
};

TEST(FinalTextsTest, SummaryAndHint) {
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
