// The file side of one collection run: the test open of the input file, which
// stays open for as long as the run object lives, and the four passes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_file.h"

namespace mailsieve {

class CollectorRun {
 public:
  explicit CollectorRun(common::Disk& disk = common::SystemDisk());

  // Opens the input file `textFileName` for reading as a test. On success the
  // file stays open (others, and this run, may then only read it) until this
  // object is destroyed, and the list file's name is fixed. False when the
  // file cannot be opened; then nothing has been created.
  bool OpenInput(std::string_view textFileName);

  // Runs the passes in order on the opened input: CutLines, SplitFields,
  // ExtractAddresses and BuildAddressList; gives the number of addresses in
  // the list file. Raises common::IoError when a file step fails; the run
  // stops there and what was written so far stays.
  std::uint32_t Collect();

  const std::string& TextFileName() const { return textFileName_; }
  const std::string& ListFileName() const { return listFileName_; }

 private:
  common::Disk& disk_;
  std::string textFileName_;
  std::string listFileName_;
  common::CheckedTextFile input_;        // held open from the test on
  common::CheckedTextFile addressFile_;  // "Phu.txt", from pass 3 into pass 4
};

}  // namespace mailsieve
