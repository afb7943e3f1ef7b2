// Test support: runs a program as a script would, with no display to open.
#pragma once

#include <QString>
#include <QStringList>

namespace common::testing {

struct ProgramOutput {
  int exitCode = -1;  // -1 when the program crashed or did not end
  QString out;
  QString err;
};

// Runs `program` in `folder` (the current one when empty) with DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, and waits for it to end.
ProgramOutput RunWithoutDisplay(const QString& program, const QStringList& arguments, const QString& folder = {});

}  // namespace common::testing
