// The whole collection run over a generated text of about 100 MB holding
// 500,000 addresses, 100,000 of them distinct.
//
//   mailsieve_collector_bench                      runs the benchmark
//   mailsieve_collector_bench --generate F [MB]    writes the text (100 MB, or
//                                                  MB) to F, 5,000 addresses
//                                                  a MB, 100,000 distinct
//   mailsieve_collector_bench --sprinkle P F MB    writes MB of the prose of
//                                                  file P, repeated, to F with
//                                                  an address every 1,000 bytes
//   mailsieve_collector_bench --collect NAME       what typing NAME and "OK"
//                                                  does, in the current
//                                                  folder; prints the summary
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "address_list.h"
#include "collector_run.h"
#include "shared_address_table.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

// The 500,000 occurrences of the 100 MB text use each address five times.
constexpr std::size_t kDistinct = 100'000;
constexpr std::size_t kOccurrencesPerMB = 5'000;
// The mean length of a piece of prose between two addresses in Sprinkle, where the lengths vary
// from half of this to one and a half times it.
constexpr std::size_t kProsePerAddress = 1'000;
constexpr std::size_t kFillerPerAddress = 171;  // brings the text to about 100 MB

// A small fixed pseudo-random sequence, so that every run writes the same text.
class Sequence {
 public:
  // An xorshift step. None of the three lines can turn a nonzero state into zero, and a zero state
  // would yield zeros for ever, so the start value must not be zero.
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives a number from 0 to n - 1; n must not be zero.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

const std::vector<std::string_view> kFirst = {"anh", "binh", "chau", "dung", "giang", "hoa", "hung", "khanh",
                                              "lan", "linh", "minh", "nam", "ngoc", "phuong", "quang", "son",
                                              "thao", "trang", "tuan", "vy"};
const std::vector<std::string_view> kLast = {"nguyen", "tran", "le", "pham", "hoang", "phan", "vu", "dang",
                                             "bui", "do", "ho", "ngo", "duong", "ly"};
const std::vector<std::string_view> kJoin = {".", "_", "-", "+"};
const std::vector<std::string_view> kDomains = {"p1mail.vn", "congty-abc.com.vn", "truong.edu.vn", "q2.org",
                                                "hanoi.gov.vn", "example.com", "mail.r3.s4.net", "t5.u6"};
// No word here and no name below holds an '@', so the addresses in the generated text are just
// those put in on purpose. The dots, slashes, brackets and bytes above 127 give the scan ordinary
// text to pass over.
const std::vector<std::string_view> kWords = {
    "xin", "chao", "cac", "ban", "thu", "moi", "hop", "lop", "nam", "nay", "gui", "den", "dia", "chi",
    "email", "cua", "toi", "la", "va", "cho", "tat", "ca", "danh", "sach", "le", "hoi", "truong", "v.v",
    "Thong", "bao:", "Kinh", "gui,", "ngay", "12/5;", "(xem", "tep)", "so", "dien", "thoai", "\xb6nh",
    "\xae\xe3", "Mr.", "Ms.", "and", "the", "meeting", "on", "Monday,", "re:", "--"};
const std::vector<std::string_view> kNames = {"Ann Lee", "Bob Ray", "Tran Van A", "Le Thi B", "Carol Day"};

std::string Address(std::size_t i) {
  const std::size_t f = kFirst.size(), j = kJoin.size(), l = kLast.size();
  std::string address(kFirst[i % f]);
  address += kJoin[(i / f) % j];
  address += kLast[(i / (f * j)) % l];
  address += std::to_string(i / (f * j * l));
  address += '@';
  address += kDomains[i % kDomains.size()];
  return address;
}

// Some occurrences are written with capitals, which the collector folds.
std::string Spelled(std::string address, Sequence& sequence) {
  // About half of the occurrences keep their small letters. Case 0 relies on the address starting
  // with a small letter, as all the first names do; case 1 puts the whole domain in capitals.
  switch (sequence.Below(4)) {
    case 0:
      address[0] = static_cast<char>(address[0] - 'a' + 'A');
      break;
    case 1:
      for (std::size_t k = address.find('@'); k < address.size(); ++k) {
        if (address[k] >= 'a' && address[k] <= 'z') address[k] = static_cast<char>(address[k] - 'a' + 'A');
      }
      break;
    default:
      break;
  }
  return address;
}

// Writes the text in one pass: first the order of the addresses is fixed, then each one follows a
// stretch of filler words in one of six surroundings. All choices come from one Sequence, so
// adding or removing a single draw changes everything after it.
void Generate(const std::string& path, std::size_t megabytes = 100) {
  const std::size_t kOccurrences = kOccurrencesPerMB * megabytes;
  Sequence sequence;
  std::vector<std::uint32_t> order(kOccurrences);
  // Deals the indices out evenly before the shuffle. A text under 20 MB has fewer than 100,000
  // occurrences and so holds fewer distinct addresses: 1 MB uses just the first 5,000.
  for (std::size_t k = 0; k < kOccurrences; ++k) order[k] = static_cast<std::uint32_t>(k % kDistinct);
  // A Fisher-Yates shuffle from the end. Below(k + 1) may return k itself, which leaves that entry
  // where it is.
  for (std::size_t k = kOccurrences - 1; k > 0; --k) std::swap(order[k], order[sequence.Below(k + 1)]);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string text;
  text.reserve(1 << 20);
  std::size_t lineLength = 0;
  // Lines of 60 to 110 characters, now and then a long paragraph on one line.
  std::size_t lineLimit = 80;
  const auto endLine = [&] {
    // One line end in three is a bare line feed, the others are CR LF, so the collector meets both
    // kinds.
    text += (sequence.Below(3) == 0) ? "\n" : "\r\n";
    lineLength = 0;
    lineLimit = sequence.Below(20) == 0 ? 600 : 60 + sequence.Below(50);
  };
  const auto put = [&](std::string_view piece) {
    // A piece that would pass the limit starts a new line. On an empty line it is put down
    // whatever its length, so pieces are never split.
    if (lineLength > 0 && lineLength + piece.size() > lineLimit) endLine();
    if (lineLength > 0) {
      text += ' ';
      ++lineLength;
    }
    text += piece;
    lineLength += piece.size();
  };
  for (std::size_t k = 0; k < kOccurrences; ++k) {
    std::size_t filler = 0;
    // Asks for 85 to 255 bytes of filler, about 170 on average. With an address and its
    // punctuation that makes about 200 bytes, and 5,000 times 200 is the 1 MB that
    // kOccurrencesPerMB counts on.
    const std::size_t want = kFillerPerAddress / 2 + sequence.Below(kFillerPerAddress);
    while (filler < want) {
      const std::string_view word = kWords[sequence.Below(kWords.size())];
      put(word);
      filler += word.size() + 1;
    }
    const std::string address = Spelled(Address(order[k]), sequence);
    switch (sequence.Below(6)) {
      case 0:
        put(address);
        break;
      case 1:
        put("<" + address + ">");
        break;
      case 2:  // a "name, address" line
        // Ending the line before and after gives the pair a line of its own. Name and address take
        // at most 45 characters with the space, so even the shortest limit of 60 does not part
        // them.
        endLine();
        put(std::string(kNames[sequence.Below(kNames.size())]) + ",");
        put(address);
        endLine();
        break;
      case 3:
        put("mailto:" + address + ";");
        break;
      case 4:
        put("(" + address + ")");
        break;
      default:
        put("\"" + address + "\",");
        break;
    }
    // Writes out while 4,096 bytes of the reserved megabyte are still free. One round adds far
    // less than that, so the buffer does not have to grow.
    if (text.size() > (1 << 20) - 4096) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  text += "\r\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The prose of `prosePath` repeated to `megabytes`, with one of the distinct
// addresses (in turn, some with capitals) after a word every 1,000 bytes or so.
void Sprinkle(const std::string& prosePath, const std::string& path, std::size_t megabytes) {
  std::ifstream in(prosePath, std::ios::binary);
  const std::string prose((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened reads as empty and is turned away here as well.
  if (prose.size() < 4096) throw std::runtime_error("too little prose in " + prosePath);
  Sequence sequence;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::size_t total = megabytes * 1'000'000;
  std::size_t written = 0, from = 0, next = 0;
  std::string text;
  // The target counts the bytes already written and those still waiting in the buffer. It is
  // checked between rounds, so the result may pass it by the last piece and its address.
  while (written + text.size() < total) {
    // Takes 500 to 1,499 bytes, cut off at the end of the prose; the loop below then lengthens the
    // piece to the end of its word.
    std::size_t to = std::min(prose.size(), from + kProsePerAddress / 2 + sequence.Below(kProsePerAddress));
    while (to < prose.size() && prose[to] != ' ' && prose[to] != '\n') ++to;  // after a word
    text.append(prose, from, to - from);
    // The next piece starts at the blank or line feed the last one stopped at; once the prose is
    // used up it starts over.
    from = to >= prose.size() ? 0 : to;
    text += ' ';
    text += Spelled(Address(next++ % kDistinct), sequence);
    if (text.size() > (1 << 20)) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      written += text.size();
      text.clear();
    }
  }
  text += "\r\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::uint64_t Collect(const std::string& typed) { return mailsieve::CollectTyped(realDisk, typed).count; }

// A folder holding the generated text, made once for all benchmark runs.
class BenchFolder {
 public:
  BenchFolder() {
    // mkdtemp writes the chosen name over the six X's, so it needs a string it may change.
    std::string templ = (std::filesystem::temp_directory_path() / "mailsieve-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    Generate(path_ + "/MAIL.TXT");
  }
  ~BenchFolder() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_CollectWholeRun(benchmark::State& state) {
  // Being static, the folder is made when the benchmark is first entered and removed at program
  // exit. Generating the text thus stays outside the timed loop.
  static BenchFolder folder;
  const auto previous = std::filesystem::current_path();
  // The collector works on a name in the current folder, so the benchmark moves there and goes
  // back once the loop is done.
  std::filesystem::current_path(folder.path());
  std::uint64_t count = 0;
  for (auto _ : state) {
    count = Collect("MAIL");
    benchmark::DoNotOptimize(count);
  }
  std::filesystem::current_path(previous);
  const auto size = std::filesystem::file_size(folder.path() + "/MAIL.TXT");
  state.counters["addresses"] = static_cast<double>(count);
  state.counters["input_MB"] = static_cast<double>(size) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CollectWholeRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// The table alone, over the addresses of a 400 MB text (2,000,000, as the
// scan hands them on: small letters), in the order they stand there.
void BM_TableOfManyAddresses(benchmark::State& state) {
  // Built once and kept for later runs of this function. The addresses lie end to end in one
  // string, so the timed loop hands out views without allocating; at up to 33 bytes each,
  // 2,000,000 of them stay well within the 32-bit end positions.
  static const auto addresses = [] {
    constexpr std::size_t kOccurrences = kOccurrencesPerMB * 400;
    Sequence sequence;
    std::vector<std::uint32_t> order(kOccurrences);
    for (std::size_t k = 0; k < kOccurrences; ++k) order[k] = static_cast<std::uint32_t>(k % kDistinct);
    for (std::size_t k = kOccurrences - 1; k > 0; --k) std::swap(order[k], order[sequence.Below(k + 1)]);
    std::pair<std::string, std::vector<std::uint32_t>> all;  // the texts, and where each ends
    for (const std::uint32_t i : order) {
      all.first += Address(i);
      all.second.push_back(static_cast<std::uint32_t>(all.first.size()));
    }
    return all;
  }();
  std::size_t count = 0;
  for (auto _ : state) {
    // A new table for each iteration, so that filling it from empty is part of what is timed, as
    // is the sort.
    mailsieve::AddressTable table;
    std::uint32_t from = 0;
    for (const std::uint32_t to : addresses.second) {
      table.Add(std::string_view(addresses.first).substr(from, to - from));
      from = to;
    }
    table.Sort();
    count = table.size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["distinct"] = static_cast<double>(count);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses.second.size()));
}
BENCHMARK(BM_TableOfManyAddresses)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The shared table alone, on two threads (two writers, as a big text's two
// parts), over the 2,000,000 addresses of a 400 MB text: with argument 0
// each thread adds its half of them in the order they stand there (the
// dense text); with 1 each adds the 100,000 distinct addresses in turn, ten
// times over, both in the same order (the prose, whose two parts meet the
// addresses in the same order). Only the adding is timed.
void BM_SharedTableOnTwoThreads(benchmark::State& state) {
  // The texts one after another, and where each ends (as a text's block
  // holds them, in few cache lines).
  using Texts = std::pair<std::string, std::vector<std::uint32_t>>;
  const auto textsOf = [](const std::vector<std::uint32_t>& order) {
    Texts all;
    for (const std::uint32_t i : order) {
      all.first += Address(i);
      all.second.push_back(static_cast<std::uint32_t>(all.first.size()));
    }
    return all;
  };
  static const Texts addresses = [&] {
    constexpr std::size_t kOccurrences = kOccurrencesPerMB * 400;
    Sequence sequence;
    std::vector<std::uint32_t> order(kOccurrences);
    for (std::size_t k = 0; k < kOccurrences; ++k) order[k] = static_cast<std::uint32_t>(k % kDistinct);
    for (std::size_t k = kOccurrences - 1; k > 0; --k) std::swap(order[k], order[sequence.Below(k + 1)]);
    return textsOf(order);
  }();
  static const Texts inTurn = [&] {
    std::vector<std::uint32_t> order(addresses.second.size() / 2);
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k % kDistinct);
    return textsOf(order);
  }();
  const auto at = [](const Texts& texts, std::size_t k) {
    const std::uint32_t from = k == 0 ? 0 : texts.second[k - 1];
    return std::string_view(texts.first).substr(from, texts.second[k] - from);
  };
  const bool sameOrder = state.range(0) == 1;
  const std::size_t half = addresses.second.size() / 2;
  std::size_t count = 0;
  for (auto _ : state) {
    mailsieve::SharedAddressTable shared(2);
    const auto add = [&](std::size_t writer) {
      for (std::size_t k = 0; k < half; ++k) {
        shared.Add(writer, sameOrder ? at(inTurn, k) : at(addresses, writer * half + k));
      }
      shared.Leave(writer);
    };
    std::thread other(add, 1);
    add(0);
    other.join();
    // (What the table holds is checked, untimed.)
    state.PauseTiming();
    mailsieve::AddressTable table;
    if (!shared.MoveInto(table)) state.SkipWithError("the table is full");
    table.Sort();
    count = table.size();
    benchmark::DoNotOptimize(count);
    state.ResumeTiming();
  }
  state.counters["distinct"] = static_cast<double>(count);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * half));
}
BENCHMARK(BM_SharedTableOnTwoThreads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

// Picks one of the three file modes by the first argument and the number of arguments; whatever
// matches none of them goes on to the benchmark library. In args the program name is left out, so
// args[1] is argv[2]. An exception in a mode, such as a size that is no number, is printed and
// gives exit code 1.
int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 2 && args[0] == "--generate") {
      Generate(argv[2], args.size() > 2 ? std::stoul(argv[3]) : 100);
      return 0;
    }
    if (args.size() == 4 && args[0] == "--sprinkle") {
      Sprinkle(argv[2], argv[3], std::stoul(argv[4]));
      return 0;
    }
    if (args.size() == 2 && args[0] == "--collect") {
      const mailsieve::CollectOutcome outcome = mailsieve::CollectTyped(realDisk, args[1]);
      std::cout << mailsieve::DestinationSummary(outcome.listFileName, outcome.count) << "\n";
      return 0;
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
