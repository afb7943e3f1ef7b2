#include "collector_run.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "address_list.h"
#include "extract_addresses.h"
#include "common/paths.h"
#include "common/replacement_file.h"
#include "common/shrinking_parts.h"
#include "names.h"
#include "utf16_text.h"

namespace mailsieve {

CollectorRun::CollectorRun(common::Disk& disk) : disk_(disk), input_(disk) {}

namespace {

// The slots that a big text's table starts with: room for a distinct
// address in every 4 KB of text (mail holds more, prose and documents far
// fewer), at most 2 MB of them. Grown from the fewest, the table of 400 MB
// of mail grew four times in its first 5 ms, each time stopping the other
// threads while one rehashed, and each new huge page of slots was cleared
// by the kernel meanwhile (0.2 ms, or 2 to 4 ms where the machine had given
// the memory back to its host): 1.4 ms of the run, or up to 13 ms. A text
// with fewer addresses pays for 2 MB of slots made (SmallPageAllocator).
std::size_t FirstSlots(std::uint64_t textSize) {
  constexpr std::uint64_t kMostFirstSlots = std::uint64_t{1} << 18;
  return static_cast<std::size_t>(std::min(kMostFirstSlots, textSize / 2048));
}

}  // namespace

std::vector<std::uint64_t> PlanParts(std::uint64_t textSize, std::size_t threads, std::uint64_t smallestPart) {
  threads = std::max<std::size_t>(threads, 1);
  smallestPart = std::max<std::uint64_t>(smallestPart, 1);
  std::vector<std::uint64_t> cutsNear;
  if (textSize / threads <= smallestPart) {
    for (std::size_t part = 1; part < threads; ++part) cutsNear.push_back(textSize / threads * part);
    return cutsNear;
  }
  return common::ShrinkingCuts(textSize, threads, smallestPart);
}

bool CollectorRun::OpenInput(std::string_view textFileName) {
  openError_ = input_.Open(textFileName);
  if (openError_ != 0) return false;
  textFileName_ = textFileName;
  listFileName_ = mailsieve::ListFileName(textFileName_);
  return true;
}

std::uint64_t CollectorRun::Collect(const ProgressSink& progress,
                                    const std::function<void(std::uint64_t count)>& listed) {
  // Work files of the list that a killed run left behind go first.
  std::string_view folder, name;
  common::SplitFolder(listFileName_, folder, name);
  common::RemoveLeftoverWorkFiles(disk_, folder, kWorkFileStem);
  input_.Rewind();
  // A "Unicode text" is read as the 8-bit text it holds, every other text as
  // its bytes; the progress counts the file's bytes either way.
  std::optional<Utf16Text> decoded;
  if (const auto order = Utf16Text::MarkedOrder(input_)) decoded.emplace(input_, input_.Size(), *order);
  PlacedSource& text = decoded ? static_cast<PlacedSource&>(*decoded) : input_;
  const std::uint64_t textSize = decoded ? decoded->Size() : input_.Size();
  const auto fileBytes = [&decoded](std::uint64_t bytes) { return decoded ? decoded->FileBytes(bytes) : bytes; };
  // Blocks of 1 MB: the next block is read on another thread while this one
  // is scanned, and each block handed over costs the two threads a few
  // system calls; 128 KB blocks took a tenth more processor time. A page
  // less, so that both buffers and the bytes kept before them take one huge
  // page.
  constexpr std::size_t kCollectBlock = (std::size_t{1} << 20) - 4096;
  // A big text's parts are read in blocks of 256 KB, each into its part's
  // one buffer, which stays in the processor's own cache from the kernel's
  // copy to the scan: with blocks of 1 MB, the run took a third longer
  // (measured, in eight parts).
  constexpr std::size_t kPartBlock = std::size_t{256} << 10;
  const std::size_t processorsFree = ProcessorsFree();
  const std::size_t threads = splitThreads_ != 0 ? splitThreads_ : std::min(kMostParts, processorsFree);
  if (textSize >= splitFrom_ && threads > 1) {
    // Each of several threads reads and scans parts of a big text: the
    // kernel's copy of the bytes costs as much as the scan, and one thread
    // reading for another leaves the scan waiting on it and on their
    // handovers. They add to one table (SharedAddressTable). Where it can
    // take no more, or where a Ctrl-Z ends the text in a part and a later
    // part has added addresses, which are none of the text's (a Ctrl-Z in a
    // big text is rare), this run says so, and FindTextAddressesInParts lets
    // the table go and scans the text again on one thread, into a table of
    // its own.
    std::optional<SharedAddressTable> shared(std::in_place, threads, nullptr, textSlices_, FirstSlots(textSize));
    AddressTable table;
    const std::vector<std::uint64_t> cutsNear = PlanParts(textSize, threads, smallestPart_);
    // Whether each part has added an address, read once the threads have
    // all ended.
    std::vector<char> addedIn(cutsNear.size() + 1, 0);
    SharedTableSink found{&*shared, table, addedIn};
    // Never fewer bytes told than before, when the text is read again.
    std::uint64_t told = 0;
    ProgressSink tell;
    if (progress) {
      tell = [&](std::uint64_t bytes) {
        if (fileBytes(bytes) > told) progress(told = fileBytes(bytes));
      };
    }
    // A thread that ends before the others leaves its processor free: it
    // makes the memory of the sort's entries ready meanwhile (PrepareAhead),
    // which the sort spent most of its spread on. A thread that ends before
    // it took a part has added nothing.
    std::atomic<std::size_t> reading{threads};
    const struct DropUntaken {
      ~DropUntaken() { DropPrepared(); }
    } dropUntaken;
    FindTextAddressesInParts(
        text, cutsNear, threads, found,
        [&](std::size_t thread) {
          shared->Leave(thread);
          if (reading.fetch_sub(1, std::memory_order_acq_rel) > 1 && shared->AddedAny(thread)) {
            PrepareAhead(SortMemoryBytes(shared->RoughSize()),
                         [&reading] { return reading.load(std::memory_order_acquire) > 0; });
          }
        },
        [&](std::size_t taken) {
          // The parts after the text's end added nothing, and the table
          // takes in the addresses still on their way.
          for (std::size_t part = taken; part < addedIn.size(); ++part) {
            if (addedIn[part] != 0) return false;
          }
          return shared->MoveInto(table);
        },
        [&] {
          shared.reset();
          found.table = nullptr;
        },
        tell, kPartBlock);
    // The parts' table, whose texts this one took, goes while the list is
    // synced.
    const std::uint64_t count =
        SortAndBuildAddressList(table, threads, listFileName_, disk_, [&shared] { shared.reset(); });
    if (listed) listed(count);
    return count;
  }
  // The table grows with the distinct addresses found. Sized from the
  // input's length, a big text with few addresses (as real documents are)
  // spread its lookups over 16 MB of slots, each a miss in every cache, where
  // its few thousand addresses fit in the processor's own cache; growing
  // (four times over while the table is small) costs a text full of
  // addresses no more than it saves.
  AddressTable table;
  ProgressSink tell = progress;
  if (decoded && progress) tell = [&](std::uint64_t bytes) { progress(fileBytes(bytes)); };
  // A text shorter than a block is read in a block of its own length (in
  // whole pages): both buffers of a full block take a huge page, which the
  // kernel clears at the first touch, 1.3 ms of the 4.4 ms that a run over a
  // one-line text took. A text that grows meanwhile takes more blocks.
  constexpr std::uint64_t kPage = 4096;
  const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(kCollectBlock, (textSize / kPage + 1) * kPage));
  FindTextAddresses(
      text, [&table](std::string_view address) { table.Add(address); }, tell, block, processorsFree > 1);
  const std::uint64_t count = SortAndBuildAddressList(table, threads, listFileName_, disk_);
  if (listed) listed(count);
  return count;
}

std::string DestinationSummary(std::string_view listFileName, std::uint64_t count) {
  std::string text = "Destination file is ";
  text += listFileName;
  text += ". There are ";
  text += std::to_string(count);
  text += " recipients.";
  return text;
}

std::string PasteHint(std::string_view listFileName) {
  std::string text = "Open ";
  text += listFileName;
  text += ". Copy-Paste its content into field To/CC/BCC to send your message!";
  return text;
}

CollectOutcome CollectTyped(common::Disk& disk, std::string_view typed, const ProgressSink& progress,
                            const std::function<void(const CollectOutcome& outcome)>& listed) {
  const std::string textFileName = mailsieve::TextFileName(typed);
  if (textFileName.empty()) throw InputNotOpened(common::kFileNotFound);
  CollectorRun run(disk);
  if (!run.OpenInput(textFileName)) throw InputNotOpened(run.OpenError());
  std::function<void(std::uint64_t)> tell;
  if (listed) tell = [&](std::uint64_t count) { listed({run.ListFileName(), count}); };
  const std::uint64_t count = run.Collect(progress, tell);
  return {run.ListFileName(), count};
}

}  // namespace mailsieve
