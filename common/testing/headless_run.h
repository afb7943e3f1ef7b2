// Test support: runs a program as a script would, with no display to open.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace common::testing {

struct ProgramOutput {
  int exitCode = -1;  // -1 when the program crashed or did not end
  QString out;
  QString err;
};

// Runs `program` in `folder` (the current one when empty) with DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, and waits for it to end.
ProgramOutput RunWithoutDisplay(const QString& program, const QStringList& arguments, const QString& folder = {});

// What a program wrote, byte for byte, and how it ended.
struct ProgramBytes {
  int exitCode = -1;  // -1 when the program crashed or did not start; -2: rights not dropped,
                      // or the program out of reach without them
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string outputFile;      // standard output goes to this file ("/dev/full") when given
  bool withoutRoot = false;    // run as "nobody" when the tests run as root
};

// Runs `program` in the working folder with `arguments` passed as the bytes
// given (no text encoding on the way), without a display, and waits for it.
ProgramBytes RunWithBytes(const std::string& program, const std::vector<std::string>& arguments,
                          const RunOptions& options = {});

}  // namespace common::testing
