// Shared by the fuzz targets: a private working folder for targets that work
// on files, and a check that stops the run with a message when an expected
// property does not hold (the fuzzer then keeps the input that broke it).
#pragma once

#include <string>
#include <string_view>

namespace common::fuzzing {

// Makes a fresh folder under the system's temporary folder for the targets'
// files; it is removed when the process ends normally. Call once, from
// LLVMFuzzerInitialize with its arguments. The fuzzer reads and writes its
// corpus and crash inputs by the paths it was given and, with -fork, starts
// itself again by them: the paths among the arguments are made absolute, and
// crash inputs go to the folder it was started in unless told otherwise.
void SetUpWorkFolder(int* argc, char*** argv);

// Makes that folder the working folder (the first time) and empties it:
// files and folders, whatever their permissions. Call for each input before
// the code under test touches a file.
void ClearWorkFolder();

// Paths below use '/' and are relative to the working folder.
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// The check itself: prints what failed and `detail` (every byte outside
// printable ASCII as \xHH), and aborts.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});
inline void Check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

}  // namespace common::fuzzing
