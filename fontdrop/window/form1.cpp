/*
 * Shows the offer to install the font and, once that has worked, the request to restart. All
 * controls exist from the start, and Button1Click switches between the two states by showing some
 * and hiding others. The font is copied through the disk given to the constructor, and the cache
 * refresh is a replaceable function.
 */
#include "form1.h"

#include "error_display.h"
#include "font_cache.h"
#include "font_install.h"
#include "form_setup.h"

TForm1::TForm1(common::Disk& disk, std::string fontsFolder, QWidget* parent)
    : QWidget(parent), disk_(disk), fontsFolder_(std::move(fontsFolder)) {
  setWindowTitle(QStringLiteral("Adresko_Setup"));
  setFont(common::ClassicFont(13));

  const auto label = [this](int left, int top, int width, int height, const char* text) {
    // The window is the parent, so Qt deletes the label along with it and the raw pointers kept in
    // the members need no delete.
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setGeometry(left, top, width, height);
    l->setFont(common::ClassicFont(32));
    return l;
  };
  const auto button = [this](int left, int top, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setGeometry(left, top, 160, 41);
    b->setFont(common::ClassicFont(32));
    return b;
  };
  Label1 = label(144, 208, 638, 37, "Click the button Setup to Install the Sofftware");
  Label2 = label(143, 288, 683, 37, "Click the button Calcel to exit without installation");
  Label3 = label(143, 368, 835, 37, "You must restart the Computer to the Software takes effect");
  Label3->setVisible(false);
  Button1 = button(992, 200, "Setup");
  Button2 = button(992, 280, "Cancel");
  Button3 = button(992, 360, "OK");
  Button3->setVisible(false);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  // The focus starts on the install button, which is also the one handed to SetUpForm for Enter.
  Button1->setFocus();

  common::ConnectClick(Button1, this, &TForm1::Button1Click);
  common::ConnectClick(Button2, this, &TForm1::Button2Click);
  common::ConnectClick(Button3, this, &TForm1::Button3Click);

  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 146},
                           .outerSize = {1305, 675},
                           .icon = QStringLiteral(":/icons/fontdrop.svg"),
                           .enterButton = Button1,
                           .escapeButton = Button2});
}

void TForm1::Button1Click() {
  // An error raised here skips the rest of the method, so the offer stays on screen for another
  // try. The outcome is not looked at: an existing font leads to the restart text just as a new
  // copy does.
  fontdrop::InstallFont(fontdrop::kFontFile, fontsFolder_, disk_);
  // A cache not refreshed only delays the font until the restart asked for
  // below: its result changes nothing here.
  refreshFontCache_(fontsFolder_);
  Label3->setVisible(true);
  Button3->setVisible(true);
  Button1->setVisible(false);
  Button2->setVisible(false);
}

void TForm1::Button2Click() { close(); }

void TForm1::Button3Click() { close(); }
