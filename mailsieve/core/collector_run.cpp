#include "collector_run.h"

#include <algorithm>

#include "address_list.h"
#include "extract_addresses.h"
#include "common/paths.h"
#include "common/replacement_file.h"
#include "names.h"

namespace mailsieve {

CollectorRun::CollectorRun(common::Disk& disk) : disk_(disk), input_(disk) {}

bool CollectorRun::OpenInput(std::string_view textFileName) {
  openError_ = input_.Open(textFileName);
  if (openError_ != 0) return false;
  textFileName_ = textFileName;
  listFileName_ = mailsieve::ListFileName(textFileName_);
  return true;
}

std::uint64_t CollectorRun::Collect(const ProgressSink& progress) {
  // Work files of the list that a killed run left behind go first.
  std::string_view folder, name;
  common::SplitFolder(listFileName_, folder, name);
  common::RemoveLeftoverWorkFiles(disk_, folder, kWorkFileStem);
  input_.Rewind();
  // Room for an address in each kilobyte of the input, up to 131,072 (4 MB of
  // slots): a text full of addresses then fills the table without regrowing
  // it, and a small one does not pay for a big table.
  AddressTable table(static_cast<std::size_t>(std::min<std::uint64_t>(input_.Size() / 1024, 1u << 17)));
  // Blocks of 128 KB: the kernel copies each into the buffer and the scan
  // reads it back while it is still in the processor's second-level cache.
  constexpr std::size_t kCollectBlock = std::size_t{128} << 10;
  FindTextAddresses(input_, [&table](std::string_view address) { table.Add(address); }, progress, kCollectBlock);
  table.Sort();
  return BuildAddressList(table, listFileName_, disk_);
}

CollectOutcome CollectTyped(common::Disk& disk, std::string_view typed, const ProgressSink& progress) {
  const std::string textFileName = mailsieve::TextFileName(typed);
  if (textFileName.empty()) throw InputNotOpened(common::kFileNotFound);
  CollectorRun run(disk);
  if (!run.OpenInput(textFileName)) throw InputNotOpened(run.OpenError());
  const std::uint64_t count = run.Collect(progress);
  return {run.ListFileName(), count};
}

}  // namespace mailsieve
