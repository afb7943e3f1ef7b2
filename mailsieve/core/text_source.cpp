/*
 * Turns reads that may come back short into whole text blocks. ReadTextBlock pulls from a
 * ByteSource, either an open InputFile in sequence or a PartSource that keeps its own position
 * over ReadAt. A read of 0 bytes is the end throughout.
 */
#include "text_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/io_error.h"

namespace mailsieve {

std::size_t PartSource::Read(char* into, std::size_t size) {
  if (next_ >= to_) return 0;
  // With 150 bytes left and a size of 100, the reads ask for 100, then 50.
  const std::size_t got = source_.ReadAt(next_, into, static_cast<std::size_t>(std::min<std::uint64_t>(size, to_ - next_)));
  next_ += got;
  return got;
}

TextBlock ReadTextBlock(ByteSource& source, char* into, std::size_t room, bool findEnd) {
  constexpr char kCtrlZ = 26;
  TextBlock block;
  // A source that ends exactly at `room` leaves `ended` false; the next call then reads 0 and sets
  // it.
  while (block.read < room) {
    const std::size_t got = source.Read(into + block.read, room - block.read);
    if (got == 0) {
      block.ended = true;
      break;
    }
    block.read += got;
  }
  block.text = block.read;
  if (!findEnd) return block;
  if (const void* ctrlZ = std::memchr(into, kCtrlZ, block.read)) {
    // For "ab", Ctrl-Z, "cd": read 5, text 2.
    block.text = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - into);
    block.ended = true;
  }
  return block;
}

int InputFile::Open(std::string_view name) {
  Close();
  long long size = 0;
  int code = disk_.OpenRead(name, file_);
  if (code == 0) code = file_->Size(size);
  // A file whose size can't be told is closed again, so IsOpen holds only after success.
  if (code != 0) {
    Close();
    return code;
  }
  size_ = static_cast<std::uint64_t>(size);
  name_ = name;
  return 0;
}

void InputFile::Rewind() {
  if (file_ == nullptr) return;
  common::Checked(file_->Rewind(), name_);
}

std::size_t InputFile::Read(char* into, std::size_t size) {
  if (file_ == nullptr) throw common::IoError(common::kFileNotOpen);
  std::size_t got = 0;
  common::Checked(file_->Read(into, size, got), name_);
  return got;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (file_ == nullptr) throw common::IoError(common::kFileNotOpen);
  std::size_t got = 0;
  common::Checked(file_->ReadAt(static_cast<long long>(offset), into, size, got), name_);
  return got;
}

}  // namespace mailsieve
