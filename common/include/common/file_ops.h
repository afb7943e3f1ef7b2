// File and folder operations by name. Each returns 0 on success or the error
// code (2, 3, 5, 32, 183, ...); the caller decides whether to look at it.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Copies a regular file's bytes and permission bits; refuses an existing
// target, a folder as source and a missing source.
int CopyFileNoReplace(std::string_view source, std::string_view target);

// Renames a file or folder; refuses an existing target without a race.
int MoveNoReplace(std::string_view source, std::string_view target);

// Deletes a file; refuses a folder (5), a read-only file (5) and a file that
// this process holds open (32).
int DeleteFileByName(std::string_view name);

// Creates a folder; an existing one gives 183, a missing parent 3.
int CreateFolder(std::string_view name);
// The same, raising IoError on failure.
void CreateFolderChecked(std::string_view name);

// Removes an empty folder.
int RemoveFolder(std::string_view name);

// True when the file has no write permission bit at all.
bool IsReadOnly(const std::string& nativePath);

}  // namespace common
