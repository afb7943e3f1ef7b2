// The names of work files, beside the file they are written for: "." + stem
// + "-" + eight random letters and digits + ".tmp". ReplacementFile and
// CopyFile make them, RemoveLeftoverWorkFiles clears those left behind.
#pragma once

#include <string>
#include <string_view>

namespace common::detail {

// How often a new work file is tried under another name when an entry has
// the one drawn.
inline constexpr int kWorkNameAttempts = 16;

// "." + stem + "-".
std::string WorkNamePrefix(std::string_view stem);
// The name of a new work file for `stem` in `folder` ("" or ending in a
// separator), with letters drawn anew at each call.
std::string NewWorkName(std::string_view folder, std::string_view stem);
// The wildcard of the work files of `stem`.
std::string WorkNameMask(std::string_view stem);

}  // namespace common::detail
