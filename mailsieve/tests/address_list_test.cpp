#include "address_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "test_support.h"

namespace mailsieve {
namespace {

using common::testing::FileExists;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

struct ListCase {
  const char* what;
  std::vector<std::string> found;  // "Phu.txt" as pass 3 wrote it
  std::vector<std::string> list;   // the list file afterwards
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class BuildAddressListTest : public ::testing::TestWithParam<ListCase> {
 protected:
  common::testing::TempFolder folder_;
};

TEST_P(BuildAddressListTest, SortsDropsDuplicatesAndCounts) {
  const ListCase& c = GetParam();
  WriteBytes("Phu.txt", Lines(c.found));
  common::CheckedTextFile addressFile("Phu.txt");
  const std::uint32_t count = BuildAddressList(addressFile, "LIST.lst");
  EXPECT_EQ(ReadBytes("LIST.lst"), Lines(c.list)) << c.what;
  EXPECT_EQ(count, c.list.size());
  EXPECT_FALSE(FileExists("Phu.txt"));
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
  WriteBytes("Phu.txt", Lines(found));
  common::CheckedTextFile addressFile("Phu.txt");
  const std::uint32_t count = BuildAddressList(addressFile, "LIST.lst");
  // std::set orders std::string bytewise with the shorter first, as the list does.
  EXPECT_EQ(ReadBytes("LIST.lst"), Lines({distinct.begin(), distinct.end()}));
  EXPECT_EQ(count, distinct.size());
}

TEST(BuildAddressListFailure, ListThatCannotBeCreatedLeavesSortedAddresses) {
  common::testing::TempFolder folder;
  WriteBytes("Phu.txt", Lines({"b@c", "a@b", "b@c"}));
  common::CheckedTextFile addressFile("Phu.txt");
  try {
    BuildAddressList(addressFile, "NOFOLDER\\LIST.lst");
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kPathNotFound);
  }
  EXPECT_EQ(ReadBytes("Phu.txt"), Lines({"a@b", "b@c", "b@c"}));
}

struct TextCase {
  std::string list;
  std::uint32_t count;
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
