// The installer's one window: an offer to install the font, then a request
// to restart the computer.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string>

class TForm1 : public QWidget {
 public:
  // `fontsFolder` is where the font goes (ends with a separator).
  explicit TForm1(std::string fontsFolder, QWidget* parent = nullptr);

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
  std::string fontsFolder_;
};
