/*
 * Fills in the start record with fontdrop's name and help text, leaving commands and makeWindow
 * empty.
 */
#include "commands.h"

namespace fontdrop {

common::ProgramStart Start() {
  return {.name = "fontdrop",
          .description = "Installs the font VNARIAL.TTF of the folder for the user.",
          .commands = {},
          .folderDialogCaption = "fontdrop: choose the folder that holds VNARIAL.TTF",
          .makeWindow = {}};
}

}  // namespace fontdrop
