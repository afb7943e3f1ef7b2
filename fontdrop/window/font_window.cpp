/*
 * Builds the installer's window and takes it from the offer to the restart request. The
 * constructor creates both sets of controls at once and hides the restart text and OK; a
 * successful setup swaps them, so the window's state lies in the visibility of its controls alone.
 * Cancel and OK simply close it.
 */
#include "font_window.h"

#include "error_display.h"
#include "font_cache.h"
#include "font_install.h"
#include "form_controls.h"
#include "form_setup.h"

FontWindow::FontWindow(common::Disk& disk, std::string fontsFolder, QWidget* parent)
    : QWidget(parent), disk_(disk), fontsFolder_(std::move(fontsFolder)) {
  setWindowTitle(QStringLiteral("Adresko_Setup"));
  setFont(common::ClassicFont(13));

  common::ControlFactory make(this, {.font = common::ClassicFont(32)});
  const auto label = [&](const QRect& place, const QString& text) {
    return make.Label({.place = place, .caption = text});
  };
  const auto button = [&](int top, const QString& text) {
    // The buttons share one column and one size, and differ in their top edge, 80 design pixels
    // apart: 200, 280 and 360.
    return make.Button({.place = {992, top, 160, 41}, .caption = text});
  };
  setupHintLabel = label({144, 208, 638, 37}, QStringLiteral("Click the button Setup to Install the Sofftware"));
  cancelHintLabel = label({143, 288, 683, 37}, QStringLiteral("Click the button Calcel to exit without installation"));
  restartLabel = label({143, 368, 835, 37}, QStringLiteral("You must restart the Computer to the Software takes effect"));
  restartLabel->setVisible(false);
  setupButton = button(200, QStringLiteral("Setup"));
  cancelButton = button(280, QStringLiteral("Cancel"));
  okButton = button(360, QStringLiteral("OK"));
  okButton->setVisible(false);
  setTabOrder(setupButton, cancelButton);
  setTabOrder(cancelButton, okButton);
  setupButton->setFocus();

  common::ConnectClick(setupButton, this, &FontWindow::setupClicked);
  common::ConnectClick(cancelButton, this, &FontWindow::cancelClicked);
  common::ConnectClick(okButton, this, &FontWindow::okClicked);

  // The two key buttons are passed as pointers, so this call has to come after they are created.
  common::SetUpForm(this, {.designDpi = 120,
                           .position = {192, 146},
                           .outerSize = {1305, 675},
                           .icon = QStringLiteral(":/icons/fontdrop.svg"),
                           .enterButton = setupButton,
                           .escapeButton = cancelButton});
}

void FontWindow::setupClicked() {
  // When the font can't be installed this raises an error, which leaves the method before the
  // refresh and before a control changes: the offer stays. A font already there returns normally
  // and is treated like a fresh copy.
  fontdrop::InstallFont(fontdrop::kFontFile, fontsFolder_, disk_);
  // A cache not refreshed only delays the font until the restart asked for
  // below: its result changes nothing here.
  refreshFontCache_(fontsFolder_);
  restartLabel->setVisible(true);
  okButton->setVisible(true);
  setupButton->setVisible(false);
  cancelButton->setVisible(false);
}

void FontWindow::cancelClicked() { close(); }

void FontWindow::okClicked() { close(); }
