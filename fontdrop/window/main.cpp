#include "error_display.h"
#include "font_install.h"
#include "form1.h"

int main(int argc, char** argv) {
  common::GuardedApplication app(argc, argv);
  TForm1 form(fontdrop::UserFontsFolder());
  form.show();
  return app.exec();
}
