#include "commands.h"

namespace fontdrop {

common::ProgramStart Start() {
  return {.name = QStringLiteral("fontdrop"),
          .description = QStringLiteral("Installs the font VNARIAL.TTF of the folder for the user."),
          .commands = {},
          .folderDialogCaption = QStringLiteral("fontdrop: choose the folder that holds VNARIAL.TTF"),
          .makeWindow = {}};
}

}  // namespace fontdrop
