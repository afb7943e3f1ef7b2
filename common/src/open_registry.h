// The files that this process holds open through CheckedTextFile, so that the
// sharing rule (others may only read an open file) holds inside the process.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace common::detail {

enum class OpenMode { Read, Write };

// True when the file at `nativePath` is open in this process (any mode).
bool IsOpenInProcess(const std::string& nativePath);
// The same for a file whose device and inode numbers the caller has read.
bool IsOpenInProcess(dev_t dev, ino_t ino);
// True when it is open for writing.
bool IsOpenForWriting(const std::string& nativePath);
void RegisterOpen(dev_t dev, ino_t ino, OpenMode mode);
void UnregisterOpen(dev_t dev, ino_t ino, OpenMode mode);

// The error code for a name that does not exist: 3 when a folder of its path
// is missing, 2 when only the file itself is.
int MissingCode(const std::string& nativePath);

// The error code of a failed call on `nativePath`: MissingCode for ENOENT.
int ErrnoCode(int err, const std::string& nativePath);

// A file without any write permission bit is read-only, also for root.
inline bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

}  // namespace common::detail
