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

class TForm1 : public QWidget {
 public:
  // `fontsFolder` is where the font goes (ends with a separator). Every file
  // step of the window goes through `disk`, which outlives it.
  TForm1(common::Disk& disk, std::string fontsFolder, QWidget* parent = nullptr);
  // What "Setup" calls to refresh the font cache (RefreshFontCache unless
  // set): a test puts a fake in its place.
  void SetFontCacheRefresh(fontdrop::FontCacheRefresh refresh) { refreshFontCache_ = std::move(refresh); }

  void Button1Click();  // "Setup"
  void Button2Click();  // "Cancel"
  void Button3Click();  // "OK"

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

 private:
  common::Disk& disk_;
  std::string fontsFolder_;
  fontdrop::FontCacheRefresh refreshFontCache_ = fontdrop::RefreshFontCache;
};
