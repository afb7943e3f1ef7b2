// Where the text comes from: the user's file (or the text it holds), read
// block by block, and the parts of it that threads read at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/disk.h"

namespace mailsieve {

// Where the text comes from, block by block.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `into`; gives 0 only at the end. Raises
  // common::IoError when reading fails.
  virtual std::size_t Read(char* into, std::size_t size) = 0;
};

// A source that can also be read at any place, by several threads at once.
class PlacedSource : public ByteSource {
 public:
  // Reads up to `size` bytes from `offset` on into `into`, without moving
  // where Read reads next; gives 0 only at or past the end. Raises
  // common::IoError when reading fails.
  virtual std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) = 0;
};

// The bytes of `source` from `from` up to `to` (or its end), read with
// ReadAt: a source of their own for one thread.
class PartSource : public ByteSource {
 public:
  PartSource(PlacedSource& source, std::uint64_t from, std::uint64_t to) : source_(source), next_(from), to_(to) {}
  std::size_t Read(char* into, std::size_t size) override;

 private:
  PlacedSource& source_;
  std::uint64_t next_;
  std::uint64_t to_;
};

// The user's text file, read through the disk. Only a regular file is
// opened, and nothing waits on the way: a named pipe, a socket or a device is
// refused at once.
class InputFile : public PlacedSource {
 public:
  explicit InputFile(common::Disk& disk) : disk_(disk) {}

  // Opens `name` (a typed name) for reading from its start; 0, or the error
  // code: 5 ("File access denied") for a folder or anything else that is not
  // a regular file.
  int Open(std::string_view name);
  void Close() { file_.reset(); }
  bool IsOpen() const { return file_ != nullptr; }
  // The file's size when it was opened, as the open file told it.
  std::uint64_t Size() const { return size_; }
  // Reads from the start again, through the same open file. Raises
  // common::IoError when that fails.
  void Rewind();
  std::size_t Read(char* into, std::size_t size) override;
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  common::Disk& disk_;
  std::unique_ptr<common::DiskFile> file_;
  std::uint64_t size_ = 0;
  std::string name_;  // as typed: what a failure to read it names
};

// One block of the text, as ReadTextBlock reads it.
struct TextBlock {
  std::size_t read = 0;  // the bytes read into the block
  std::size_t text = 0;  // of those, the ones before a Ctrl-Z (26), the text's end mark
  bool ended = false;    // the text ends within the block: the source's end or a Ctrl-Z
};

// Reads `source` into the `room` bytes at `into` until they are full or the
// source ends; without `findEnd`, a Ctrl-Z is left for the caller to find
// (the block's text is all it read).
TextBlock ReadTextBlock(ByteSource& source, char* into, std::size_t room, bool findEnd = true);

// Told the number of bytes read so far after each block.
using ProgressSink = std::function<void(std::uint64_t bytesRead)>;

// The blocks the text is read in; a test may give a smaller one (at least
// kSmallestBlock).
inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;
inline constexpr std::size_t kSmallestBlock = 1024;

}  // namespace mailsieve
