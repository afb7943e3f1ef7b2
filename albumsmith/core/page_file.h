// Writing one page of the album: a page that would get the very bytes it
// holds already is not written again, so that its times stay and a second
// run (and the upload after it) touches only what changed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/disk.h"
#include "common/replacement_file.h"
#include "common/text_file.h"

namespace albumsmith {

class PageFile {
 public:
  // A new page is written through common::ReplacementFile as a file
  // without a name, named once whole. The new text of an existing one is
  // kept in memory until Commit(), and written through a ReplacementFile
  // only when it differs from the page's bytes.
  PageFile(common::Disk& disk, std::string_view target);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  common::CheckedTextFile& Out() { return *out_; }

  // The part of Commit() that names nothing and may run on any thread: the
  // text of a new page written out into its file without a name; that of an
  // existing one compared with the page's bytes. Raises common::IoError;
  // the page is then as it was. Commit() then only puts it in place.
  void Finish();

  // The page is in place: replaced as common::ReplacementFile::Commit()
  // does when its text differs from what the file holds (or the file is
  // new); left untouched, its times and folder too, when it is the same.
  // Raises common::IoError; unless it succeeded, the page is as it was.
  void Commit();

  class MemoryDisk;

 private:
  common::Disk& disk_;
  std::string target_;
  std::optional<common::ReplacementFile> replacement_;  // a new page (or no plain file)
  std::unique_ptr<MemoryDisk> memory_;                  // the new text of an existing one
  std::unique_ptr<common::CheckedTextFile> ownOut_;
  common::CheckedTextFile* out_ = nullptr;
  bool finished_ = false;
  bool same_ = false;  // an existing page that holds the new text already
};

}  // namespace albumsmith
