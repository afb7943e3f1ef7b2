#include "collector_run.h"

#include "address_list.h"
#include "cut_lines.h"
#include "extract_addresses.h"
#include "names.h"
#include "split_fields.h"

namespace mailsieve {

CollectorRun::CollectorRun(common::Disk& disk)
    : disk_(disk), input_(disk, std::string_view{}, kInputLineRules), addressFile_(disk, kAddressFile) {}

bool CollectorRun::OpenInput(std::string_view textFileName) {
  input_.Assign(textFileName);
  input_.SetChecked(false);
  input_.Reset();
  const bool opened = input_.TakeError() == 0;
  input_.SetChecked(true);
  if (!opened) return false;
  textFileName_ = textFileName;
  listFileName_ = mailsieve::ListFileName(textFileName_);
  return true;
}

std::uint32_t CollectorRun::Collect() {
  CutLines(textFileName_, disk_);
  SplitFields(disk_);
  ExtractAddresses(addressFile_, disk_);
  return BuildAddressList(addressFile_, listFileName_, disk_);
}

}  // namespace mailsieve
