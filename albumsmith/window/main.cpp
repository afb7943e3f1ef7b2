#include "error_display.h"
#include "form1.h"

int main(int argc, char** argv) {
  common::GuardedApplication app(argc, argv);
  TForm1 form;
  form.show();
  return app.exec();
}
