#include "address_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/io_error.h"
#include "common/paths.h"
#include "common/text_file.h"
#include "function_ref.h"

namespace mailsieve {

namespace {

// Bytes from..from+7 of `text` as a big-endian number, zero where it has ended.
std::uint64_t BigEndianBytes(std::string_view text, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t k = from; k < from + 8; ++k) {
    value = value << 8 | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
  }
  return value;
}

}  // namespace

bool AddressTable::Equal(const Entry& entry, std::string_view address) const {
  return entry.length == address.size() && std::memcmp(text_.data() + entry.offset, address.data(), address.size()) == 0;
}

void AddressTable::Grow() {
  std::vector<std::uint64_t> slots(std::max<std::size_t>(1024, slots_.size() * 2), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = i + 1;
  }
  slots_ = std::move(slots);
}

void AddressTable::Add(std::string_view address) {
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::uint64_t hash = std::hash<std::string_view>{}(address);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    if (entry.hash == hash && Equal(entry, address)) return;
  }
  slots_[slot] = entries_.size() + 1;
  entries_.push_back({BigEndianBytes(address, 0), BigEndianBytes(address, 8), text_.size(), hash,
                      static_cast<std::uint32_t>(address.size())});
  text_.append(address);
}

std::string_view AddressTable::at(std::size_t index) const {
  const Entry& e = entries_[index];
  return std::string_view(text_).substr(e.offset, e.length);
}

void AddressTable::Sort() {
  const char* const text = text_.data();
  // Different leading numbers order two addresses as their bytes do: a zero
  // pad stands where the shorter one has ended, and it comes first. Equal ones
  // leave the rest of the text to compare.
  std::sort(entries_.begin(), entries_.end(), [text](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::uint32_t n = std::min(a.length, b.length);
    const int c = n > 16 ? std::memcmp(text + a.offset + 16, text + b.offset + 16, n - 16) : 0;
    return c != 0 ? c < 0 : a.length < b.length;
  });
  slots_.clear();  // the order of the entries has changed: no more lookups
  slots_.shrink_to_fit();
}

namespace {

// Creates a new, empty work file beside `target` under a hidden name of this
// program's own, never taking an existing entry; gives its name.
std::string CreateWorkFile(std::string_view target) {
  static std::atomic<unsigned> serial{0};
  std::string_view folder, name;
  common::SplitFolder(target, folder, name);
  for (int attempt = 0;; ++attempt) {
    std::string work(folder);
    work += ".mailsieve-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".lst";
    const std::string native = common::NativePath(work);
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      common::NotePathAdded(native);
      return work;
    }
    if (errno != EEXIST || attempt == 100) {
      throw common::IoError(errno == ENOENT ? common::kPathNotFound : common::CodeFromErrno(errno, true));
    }
  }
}

// Puts a new file in place of `target`: `write` fills a work file, which is
// flushed to disk, given the permission bits of the file it replaces and
// renamed over it. On a failure the work file is removed and the error
// raised again; `target` is untouched.
void ReplaceWithNewFile(std::string_view target, FunctionRef<void(common::CheckedTextFile&)> write) {
  const std::string workName = CreateWorkFile(target);
  const std::string workNative = common::NativePath(workName);
  common::CheckedTextFile work(workName);
  try {
    work.Rewrite();
    write(work);
    work.Close();
    const int fd = ::open(workNative.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      const int code = common::CodeFromErrno(errno, true);
      if (fd >= 0) ::close(fd);
      throw common::IoError(code);
    }
    ::close(fd);
    struct stat st {};
    if (::stat(common::NativePath(target).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
      ::chmod(workNative.c_str(), st.st_mode & 07777);
    }
    work.ReplaceFile(target);
  } catch (...) {
    // An open work file is closed quietly when `work` goes.
    if (::unlink(workNative.c_str()) == 0) common::NotePathRemoved(workNative);
    throw;
  }
}

}  // namespace

std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName) {
  ReplaceWithNewFile(listFileName, [&sorted](common::CheckedTextFile& list) {
    for (std::size_t i = 0; i < sorted.size(); ++i) list.WriteLn(sorted.at(i));
  });
  return sorted.size();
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

}  // namespace mailsieve
