// Shared by the fuzz targets: a private working folder for targets that work
// on files, and a check that stops the run with a message when an expected
// property does not hold (the fuzzer then keeps the input that broke it).
#pragma once

#include <string>
#include <string_view>

namespace common::fuzzing {

// Makes a fresh folder under the system's temporary folder the working folder
// for the rest of the process; it is removed when the process ends normally.
// Call once, from LLVMFuzzerInitialize with its arguments: the fuzzer reads
// and writes its corpus and crash inputs after that call, so the paths among
// the arguments are made absolute first, and crash inputs go to the folder
// the fuzzer was started in unless told otherwise.
void EnterWorkFolder(int* argc, char*** argv);

// Empties the working folder (files and folders, whatever their permissions),
// leaving the folder itself.
void ClearWorkFolder();

// Paths below use '/' and are relative to the working folder.
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// The check itself: prints what failed, with `detail` made readable, and aborts.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});
inline void Check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

// `bytes` with every byte outside printable ASCII written as \xHH.
std::string Escaped(std::string_view bytes);

}  // namespace common::fuzzing
