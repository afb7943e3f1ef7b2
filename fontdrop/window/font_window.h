// The installer's one window: an offer to install the font, then a request
// to restart the computer.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <utility>

#include "common/disk.h"
#include "font_cache.h"

class FontWindow : public QWidget {
 public:
  // `fontsFolder` is where the font goes (ends with a separator); the font
  // is copied there through `disk`.
  FontWindow(common::Disk& disk, std::string fontsFolder, QWidget* parent = nullptr);
  // What "Setup" calls to refresh the font cache (RefreshFontCache unless
  // set): a test puts a fake in its place.
  void SetFontCacheRefresh(fontdrop::FontCacheRefresh refresh) { refreshFontCache_ = std::move(refresh); }

  void setupClicked();   // Button1Click: "Setup"
  void cancelClicked();  // Button2Click: "Cancel"
  void okClicked();      // Button3Click: "OK"

  QLabel* setupHintLabel;      // Label1: how to install
  QLabel* cancelHintLabel;     // Label2: how to leave without installing
  QLabel* restartLabel;        // Label3: shown once the font is installed
  QPushButton* setupButton;    // Button1
  QPushButton* cancelButton;   // Button2
  QPushButton* okButton;       // Button3: shown once the font is installed

 private:
  common::Disk& disk_;
  std::string fontsFolder_;
  fontdrop::FontCacheRefresh refreshFontCache_ = fontdrop::RefreshFontCache;
};
