#include "form1.h"
#include "program_start.h"

int main(int argc, char** argv) {
  return common::RunProgram(argc, argv,
                            {.name = QStringLiteral("albumsmith"),
                             .description = QStringLiteral("Builds a web photo album from the pictures in images/."),
                             .commands = {},
                             .makeWindow = [] { return std::make_unique<TForm1>(); }});
}
