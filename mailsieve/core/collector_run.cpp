#include "collector_run.h"

#include "address_list.h"
#include "cut_lines.h"
#include "extract_addresses.h"
#include "names.h"
#include "split_fields.h"

namespace mailsieve {

CollectorRun::CollectorRun() : input_(std::string_view{}, kInputLineRules), addressFile_(kAddressFile) {}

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
  CutLines(textFileName_);
  SplitFields();
  ExtractAddresses(addressFile_);
  return BuildAddressList(addressFile_, listFileName_);
}

}  // namespace mailsieve
